// SysKTXVer, SysSleep and SysWaitNamedPipe: the host's version, sleeping
// for whole seconds, and waiting for a named pipe.
#include <cstring>

#include "frame/call.h"
#include "frame/format.h"
#include "frame/functions.h"
#include "frame/text.h"
#include "host/dos.h"

namespace tavin {
namespace {

// The most seconds whose milliseconds a 32-bit count still holds. A longer
// sleep (the argument may have nine digits, some 31 years) is slept in
// steps of this size, so that no overflow cuts it short.
constexpr ULONG kLongestStepSeconds = 0xFFFFFFFFu / 1000;

}  // namespace

ULONG SysKTXVer(Call& call) {
  ULONG version[2] = {0, 0};  // QSV_VERSION_MAJOR, QSV_VERSION_MINOR
  DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_MINOR, version, sizeof version);
  char text[kResultBufferSize];
  size_t length = FormatText(text, sizeof text, "%lu.%02lu", {version[0] / 10, version[1]});
  call.ResultBytes(text, static_cast<ULONG>(length));
  return CALL_VALID;
}

ULONG SysSleep(Call& call) {
  LONG seconds = 0;
  if (!ParseWholeNumber(call.Text(1), &seconds) || seconds < 0) {
    return Incorrect("the seconds '%.40s' are not a whole number of 0 or more", call.Text(1));
  }
  ULONG left = static_cast<ULONG>(seconds);
  do {
    ULONG step = left < kLongestStepSeconds ? left : kLongestStepSeconds;
    // A sleep the host ends early (Ctrl-C) ends the whole sleep, so that
    // the interpreter's halt handling runs now, not after the next step.
    if (DosSleep(step * 1000) != NO_ERROR) break;
    left -= step;
  } while (left > 0);
  call.ResultText("0");
  return CALL_VALID;
}

ULONG SysWaitNamedPipe(Call& call) {
  if (!call.Require(1, "the pipe name")) return CALL_INCORRECT;
  LONG timeout = static_cast<LONG>(NP_DEFAULT_WAIT);
  if (call.Count() == 2) {
    if (!ParseWholeNumber(call.Text(2), &timeout) || timeout < -1) {
      return Incorrect("the timeout '%.40s' is not a whole number of -1 or more", call.Text(2));
    }
  }
  // The host takes the name as a zero-terminated text: one with a zero
  // byte inside would reach another pipe, so it names none.
  if (std::memchr(call.Text(1), '\0', call.Length(1)) != nullptr) {
    call.ResultCode(ERROR_INVALID_NAME);
    return CALL_VALID;
  }
  // -1 reaches the host as NP_INDEFINITE_WAIT, a wait without a limit.
  APIRET rc = DosWaitNPipe(call.Text(1), static_cast<ULONG>(timeout));
  call.ResultCode(static_cast<LONG>(rc));
  return CALL_VALID;
}

}  // namespace tavin
