// The interpreter's settings, as tavin gives them to it.
//
// The original host's programs and routines are NAME.CMD. The interpreter
// takes a name ending in one of its known suffixes as complete and tries
// the others after it; ".CMD" is added to them, so that
// CALL 'D:\LIB\UTIL.CMD' and CALL UTIL find UTIL.CMD. The interpreter
// reads the list at start-up and again at each lookup of a routine, each
// time by the name it holds as a constant; only those reads see ".CMD".
// A program's own VALUE('REGINA_SUFFIXES', , 'ENVIRONMENT') hands the
// interpreter a name of the program's, and sees the environment as it is,
// as do the program's commands.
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
      !tavin::CalledByInterpreter(__builtin_return_address(0)) ||
      !tavin::InterpreterConstant(name)) {
    return value;
  }
  try {
    return const_cast<char*>(Suffixes(value));
  } catch (...) {
    return value;
  }
}
