#include "frame/stem.h"

#include <cstring>

#include "frame/text.h"
#include "host/rexx.h"

namespace tavin {
namespace {
// Room behind the stem for the largest index and its zero byte.
constexpr size_t kIndexRoom = 10 + 1;
}  // namespace

bool PrepareStem(StemOutput& stem, const char* text, ULONG length,
                 size_t capacity) {
  if (capacity > kMaxStemBuffer) capacity = kMaxStemBuffer;
  if (std::memchr(text, '\0', length) != nullptr) return false;
  bool dotted = length > 0 && text[length - 1] == '.';
  size_t stem_length = static_cast<size_t>(length) + (dotted ? 0 : 1);
  if (stem_length + kIndexRoom > capacity) return false;
  std::memcpy(stem.name, text, length);
  UppercaseBytes(stem.name, length);
  stem.name[length] = '.';
  stem.name[stem_length] = '\0';
  stem.capacity = capacity;
  stem.stem_length = static_cast<ULONG>(stem_length);
  stem.count = 0;
  return true;
}

bool SetStemItem(StemOutput& stem, const char* value, ULONG length,
                 bool trim) {
  ++stem.count;
  size_t digits = NumberText(stem.count, stem.name + stem.stem_length);
  if (trim && length > 0 && value[length - 1] == '\n') --length;
  return SetVariable(stem.name, static_cast<ULONG>(stem.stem_length + digits),
                     value, length);
}

bool SetStemCount(StemOutput& stem) {
  stem.name[stem.stem_length] = '0';
  stem.name[stem.stem_length + 1] = '\0';
  char value[12];
  size_t digits = NumberText(stem.count, value);
  return SetVariable(stem.name, stem.stem_length + 1, value,
                     static_cast<ULONG>(digits));
}

bool SetVariable(const char* name, ULONG name_length, const char* value,
                 ULONG value_length) {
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
  return RexxVariablePool(&request) != RXSHV_BADN;
}

}  // namespace tavin
