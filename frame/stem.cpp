#include "frame/stem.h"

#include <cstring>

#include "frame/diagnose.h"
#include "frame/text.h"
#include "host/rexx.h"

namespace tavin {
namespace {
// Room behind the stem for the largest index and its zero byte.
constexpr size_t kIndexRoom = 10 + 1;
}  // namespace

bool PrepareStem(StemOutput& stem, const char* text, ULONG length, size_t capacity) {
  if (capacity > kMaxStemBuffer) capacity = kMaxStemBuffer;
  if (std::memchr(text, '\0', length) != nullptr) {
    return Refuse("the stem name holds a zero byte");
  }
  bool dotted = length > 0 && text[length - 1] == '.';
  size_t stem_length = static_cast<size_t>(length) + (dotted ? 0 : 1);
  if (stem_length + kIndexRoom > capacity) {
    return Refuse("the stem name '%.40s...' is longer than %zu bytes", text,
                  capacity - kIndexRoom - 1);
  }
  std::memcpy(stem.name, text, length);
  UppercaseBytes(stem.name, length);
  stem.name[length] = '.';
  stem.name[stem_length] = '\0';
  stem.capacity = capacity;
  stem.stem_length = static_cast<ULONG>(stem_length);
  stem.count = 0;
  stem.index_digits = 0;
  return true;
}

namespace {

// Counts the index behind the stem on by one, in its digits: a list of a
// million elements is numbered without a division per element.
void NextIndex(StemOutput& stem) {
  ++stem.count;
  char* digits = stem.name + stem.stem_length;
  ULONG at = stem.index_digits;
  while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
  if (at > 0) {
    ++digits[at - 1];
  } else {  // 9...9 (or no digit yet) becomes 10...0, one digit longer
    digits[stem.index_digits] = '0';
    digits[0] = '1';
    ++stem.index_digits;
  }
  digits[stem.index_digits] = '\0';
}

}  // namespace

bool SetStemItem(StemOutput& stem, const char* value, ULONG length, bool trim) {
  NextIndex(stem);
  if (trim && length > 0 && value[length - 1] == '\n') --length;
  return SetVariable(stem.name, stem.stem_length + stem.index_digits, value, length);
}

bool StemBatch::Add(const char* value, ULONG length, bool trim) {
  NextIndex(stem_);
  if (trim && length > 0 && value[length - 1] == '\n') --length;
  const size_t name_length = stem_.stem_length + stem_.index_digits;
  if (name_length + length > sizeof bytes_) {  // too long to copy: on its own
    if (!Flush()) return false;
    return SetVariable(stem_.name, static_cast<ULONG>(name_length), value, length);
  }
  if (waiting_ == kStemBatch || used_ + name_length + length > sizeof bytes_) {
    if (!Flush()) return false;
  }
  char* name = bytes_ + used_;
  std::memcpy(name, stem_.name, name_length);
  char* copy = name + name_length;
  std::memcpy(copy, value, length);
  used_ += name_length + length;
  SHVBLOCK& request = requests_[waiting_];
  request.shvnext = nullptr;
  if (waiting_ > 0) requests_[waiting_ - 1].shvnext = &request;
  request.shvname.strlength = name_length;
  request.shvname.strptr = name;
  request.shvvalue.strlength = length;
  request.shvvalue.strptr = copy;
  request.shvnamelen = name_length;
  request.shvvaluelen = length;
  request.shvcode = RXSHV_SET;
  request.shvret = 0;
  ++waiting_;
  return true;
}

bool StemBatch::HasRoomFor(ULONG length) const {
  // The next index may have one digit more than the last.
  const size_t name_length = stem_.stem_length + stem_.index_digits + 1;
  return waiting_ < kStemBatch && used_ + name_length + length <= sizeof bytes_;
}

bool StemBatch::Flush() {
  if (waiting_ == 0) return true;
  RexxVariablePool(requests_);
  bool refused = false;
  for (size_t i = 0; i < waiting_; ++i) {
    if ((requests_[i].shvret & RXSHV_BADN) && !refused) {
      refused = true;
      const SHVBLOCK& request = requests_[i];
      const size_t length = request.shvname.strlength;
      const int shown = static_cast<int>(length < 60 ? length : 60);
      Refuse("the interpreter refused the variable name '%.*s'", shown, request.shvname.strptr);
    }
  }
  waiting_ = 0;
  used_ = 0;
  return !refused;
}

bool SetStemCount(StemOutput& stem) {
  // Element 0's name is put together apart, so that the index digits in
  // `stem.name` stay as they are for any element set after the count.
  char name[kMaxStemBuffer];
  std::memcpy(name, stem.name, stem.stem_length);
  name[stem.stem_length] = '0';
  name[stem.stem_length + 1] = '\0';
  char value[12];
  size_t digits = NumberText(stem.count, value);
  return SetVariable(name, stem.stem_length + 1, value, static_cast<ULONG>(digits));
}

bool SetVariable(const char* name, ULONG name_length, const char* value, ULONG value_length) {
  SHVBLOCK request{};
  request.shvnext = nullptr;
  request.shvname.strlength = name_length;
  request.shvname.strptr = const_cast<char*>(name);
  request.shvvalue.strlength = value_length;
  request.shvvalue.strptr = const_cast<char*>(value);
  request.shvnamelen = name_length;
  request.shvvaluelen = value_length;
  request.shvcode = RXSHV_SET;
  request.shvret = 0;
  if (RexxVariablePool(&request) != RXSHV_BADN) return true;
  return Refuse("the interpreter refused the variable name '%.*s'",
                static_cast<int>(name_length < 60 ? name_length : 60), name);
}

}  // namespace tavin
