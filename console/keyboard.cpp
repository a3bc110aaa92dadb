// SysGetKey: one key from the keyboard, with an extended key's scan code
// held for the next call.
#include <mutex>

#include "frame/call.h"
#include "frame/format.h"
#include "frame/functions.h"
#include "frame/text.h"
#include "host/vio.h"

namespace tavin {
namespace {

constexpr HKBD kDefaultKeyboard = 0;
constexpr HVIO kDefaultScreen = 0;

// The scan code of an extended key whose lead byte the last call
// returned. Threads of one process share it; the lock makes reading the
// keyboard and holding or handing out the scan code one step, so two
// threads never get the same scan code, and none gets one meant as
// another's second byte in place of a key of its own.
struct PendingKey {
  std::mutex lock;
  ULONG held = 0;
  UCHAR scan = 0;
};

PendingKey& Pending() {
  static PendingKey pending;
  return pending;
}

}  // namespace

ULONG SysGetKey(Call& call) {
  if (call.Count() > 1) return Incorrect("takes at most one argument, ECHO or NOECHO");
  bool echo = true;
  if (call.Count() == 1) {
    if (CompareNoCase(call.Text(1), "NOECHO") == 0) {
      echo = false;
    } else if (CompareNoCase(call.Text(1), "ECHO") != 0) {
      return Incorrect("the option '%.40s' is neither ECHO nor NOECHO", call.Text(1));
    }
  }

  UCHAR key = 0;
  {
    PendingKey& pending = Pending();
    std::lock_guard<std::mutex> guard(pending.lock);
    if (pending.held != 0) {
      key = pending.scan;
      pending.held = 0;
    } else {
      KBDKEYINFO info = {};
      if (KbdCharIn(&info, IO_WAIT, kDefaultKeyboard) != 0) {
        call.ResultEmpty();
        return CALL_VALID;
      }
      key = info.chChar;
      if ((info.fbStatus & KBDTRF_EXTENDED_CODE) != 0 &&
          (info.chChar == 0x00 || info.chChar == 0xE0)) {
        pending.scan = info.chScan;
        pending.held = 1;
      }
    }
  }

  if (echo) {
    char byte = static_cast<char>(key);
    VioWrtTTY(&byte, 1, kDefaultScreen);
  }
  call.SetResultLength(
      static_cast<ULONG>(FormatText(call.ResultBuffer(), call.ResultCapacity(), "%c", {key})));
  return CALL_VALID;
}

}  // namespace tavin
