// DosSleep: sleeps the whole time asked, on the monotonic clock; 0 gives
// the processor up once. A signal that the process handles ends the sleep
// early with ERROR_INTERRUPT, so that a REXX program in a long SysSleep
// stops at once on Ctrl-C: the interpreter's handler has noted the signal,
// and its halt handling runs as soon as the function returns.
#include <sched.h>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "host/linux/system/pause.h"

extern "C" APIRET DosSleep(ULONG msec) {
  if (auto code = ktx::TakeFault("DosSleep")) return *code;
  if (msec == 0) {
    sched_yield();
    return NO_ERROR;
  }
  ktx::Deadline deadline = ktx::Deadline::After(msec);
  if (ktx::PauseUntil(deadline) == ktx::PauseEnd::kInterrupted) {
    return ERROR_INTERRUPT;
  }
  return NO_ERROR;
}
