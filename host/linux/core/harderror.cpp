/*
 * Keeps for each thread whether hard errors are suppressed: DosError writes the flag and
 * HardErrorsSuppressed reads it.
 */
#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "host/linux/core/harderror.h"

namespace {
thread_local bool hard_errors_suppressed = false;
}

namespace ktx {
bool HardErrorsSuppressed() { return hard_errors_suppressed; }
}  // namespace ktx

extern "C" APIRET DosError(ULONG error) {
  if (auto code = ktx::TakeFault("DosError")) return *code;
  // Only the two lowest bits may be set: 4 is refused, and the thread's state stays as it was.
  if ((error & ~static_cast<ULONG>(0x3)) != 0) return ERROR_INVALID_PARAMETER;
  hard_errors_suppressed = (error & FERR_ENABLEHARDERR) == 0;
  return NO_ERROR;
}
