/*
 * Gives a function checked access to its argument strings and writes its result into the string
 * the interpreter supplied. The size of that buffer, taken at entry, bounds the copies made into
 * it; only ResultLong can put another block in its place.
 */
#include "frame/call.h"

#include <cstring>

#include "frame/text.h"
#include "host/dos.h"

namespace tavin {

bool Call::Given(ULONG position) const {
  return position >= 1 && position <= argc_ && argv_[position - 1].strptr != nullptr;
}

bool Call::NonEmpty(ULONG position) const {
  return position >= 1 && position <= argc_ && argv_[position - 1].strlength != 0;
}

bool Call::Require(ULONG position, const char* what) const {
  if (Required(position)) return true;
  // Required has failed, so an argument that is given can only be empty.
  return Refuse("%s (argument %u) is %s", what, position, Given(position) ? "empty" : "omitted");
}

const char* Call::Text(ULONG position) const {
  return Given(position) ? argv_[position - 1].strptr : "";
}

ULONG Call::Length(ULONG position) const {
  return Given(position) ? static_cast<ULONG>(argv_[position - 1].strlength) : 0;
}

void Call::ResultText(const char* text) {
  ResultBytes(text, static_cast<ULONG>(std::strlen(text)));
}

void Call::ResultBytes(const void* bytes, ULONG length) {
  // Longer results are cut without notice: 300 bytes into a 256-byte buffer keep the first 256.
  if (length > capacity_) length = capacity_;
  // Allows a source that overlaps the result buffer.
  std::memmove(result_->strptr, bytes, length);
  result_->strlength = length;
}

void Call::ResultCode(LONG code) {
  char text[12];
  ResultBytes(text, static_cast<ULONG>(NumberText(code, text)));
}

void Call::ResultLong(const void* bytes, ULONG length) {
  if (length <= capacity_) {
    ResultBytes(bytes, length);
    return;
  }
  void* block = nullptr;
  if (DosAllocMem(&block, length, PAG_COMMIT | PAG_WRITE) != NO_ERROR) {
    ResultText("2");
    return;
  }
  std::memcpy(block, bytes, length);
  result_->strptr = static_cast<char*>(block);
  result_->strlength = length;
}

}  // namespace tavin
