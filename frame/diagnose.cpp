#include "frame/diagnose.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/call.h"

namespace tavin {
namespace {

// Long enough for any rule and the start of the text that broke it.
constexpr size_t kReasonSize = 240;

struct Reason {
  bool noted = false;
  char text[kReasonSize];
};

thread_local Reason reason;

void Note(const char* format, va_list arguments) {
  std::vsnprintf(reason.text, sizeof reason.text, format, arguments);
  reason.noted = true;
}

}  // namespace

bool Diagnosing() {
  static const bool diagnosing = [] {
    const char* setting = std::getenv("TAVIN_DIAGNOSE");
    return setting != nullptr && std::strcmp(setting, "1") == 0;
  }();
  return diagnosing;
}

ULONG Incorrect(const char* format, ...) {
  if (Diagnosing()) {
    va_list arguments;
    va_start(arguments, format);
    Note(format, arguments);
    va_end(arguments);
  }
  return CALL_INCORRECT;
}

bool Refuse(const char* format, ...) {
  if (Diagnosing()) {
    va_list arguments;
    va_start(arguments, format);
    Note(format, arguments);
    va_end(arguments);
  }
  return false;
}

void ForgetIncorrectReason() { reason.noted = false; }

void ReportIncorrectCall(const char* function) {
  char line[64 + kReasonSize];
  int length = std::snprintf(line, sizeof line, "%s: %s\n", function,
                             reason.noted ? reason.text : "incorrect call");
  if (length < 0) return;
  if (static_cast<size_t>(length) >= sizeof line) {
    length = sizeof line - 1;
    line[length - 1] = '\n';
  }
  // One write, so that lines of several threads do not mix; a standard
  // error that cannot be written to loses the line and nothing else.
  ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(length));
  (void)written;
  reason.noted = false;
}

}  // namespace tavin
