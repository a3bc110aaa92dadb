// The interpreter's settings, as tavin gives them to it.
//
// The original host's programs and routines are NAME.CMD. The interpreter
// takes a name ending in one of its known suffixes as complete and tries
// the others after it; ".CMD" is added to them, so that
// CALL 'D:\LIB\UTIL.CMD' and CALL UTIL find UTIL.CMD. Only the
// interpreter's own lookups see this: the environment the program and its
// commands get is left as it is.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "tavin/interpreter_calls.h"

namespace {

constexpr const char* kSuffixSetting = "REGINA_SUFFIXES";
constexpr const char* kHostSuffix = ".CMD";

const char* Suffixes(const char* own) {
  static const std::string suffixes = [own] {
    std::string value = own != nullptr ? own : "";
    if (!value.empty()) value += ' ';
    return value + kHostSuffix;
  }();
  return suffixes.c_str();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) char* getenv(const char* name) noexcept {
  auto* next = TAVIN_NEXT(getenv);
  char* value = next(name);
  if (strcmp(name, kSuffixSetting) != 0 ||
      !tavin::CalledByInterpreter(__builtin_return_address(0))) {
    return value;
  }
  try {
    return const_cast<char*>(Suffixes(value));
  } catch (...) {
    return value;
  }
}
