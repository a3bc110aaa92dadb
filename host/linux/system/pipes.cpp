// DosWaitNPipe: waits until a process listens on the Unix-domain socket a
// pipe name stands for (pipe_names.h).
//
// The wait looks at the socket at growing intervals of up to 50 ms: a
// server that starts, or creates its socket, during the wait is found
// within that time. When the time runs out the answer says what stood in
// the way: no such entry 3, a socket with no listener 121. An entry that
// is there but no socket answers 230 at once, and so does every name that
// waiting cannot mend: one too long (206), one through a directory the
// caller may not search, or below a pipe directory it cannot trust (5). Timeout 0 is the host's
// default wait, one second; NP_INDEFINITE_WAIT waits without a limit. A
// signal that the process handles ends the wait with ERROR_INTERRUPT, so
// that Ctrl-C stops a REXX program waiting for a server that never comes.
#include <sys/stat.h>

#include <algorithm>

#include "host/dos.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/system/pause.h"
#include "host/linux/system/pipe_names.h"
#include "host/linux/system/unix_listeners.h"

namespace {

constexpr uint64_t kDefaultWaitMs = 1000;
constexpr uint64_t kFirstIntervalMs = 5;
constexpr uint64_t kLongestIntervalMs = 50;

// One look at the pipe: 0 when it has a listener, else the code the wait
// would end with now.
APIRET LookAtPipe(const char* name) {
  ktx::PipePlace place;
  if (APIRET rc = ktx::ResolvePipeName(name, &place)) return rc;
  if (!place.exists) return ERROR_PATH_NOT_FOUND;
  if (!S_ISSOCK(place.st.st_mode)) return ERROR_BAD_PIPE;
  return ktx::HasListener(place.linux_path, place.st) ? NO_ERROR : ERROR_SEM_TIMEOUT;
}

bool KeepsWaiting(APIRET rc) { return rc == ERROR_PATH_NOT_FOUND || rc == ERROR_SEM_TIMEOUT; }

APIRET WaitForListener(const char* name, ULONG timeout) {
  const bool without_limit = timeout == NP_INDEFINITE_WAIT;
  const ktx::Deadline end =
      ktx::Deadline::After(timeout == NP_DEFAULT_WAIT ? kDefaultWaitMs : timeout);
  uint64_t interval = kFirstIntervalMs;
  // A Ctrl-C while the pipe is looked at ends the next pause.
  const ktx::SignalsHeldBack held;
  for (;;) {
    APIRET rc = LookAtPipe(name);
    if (!KeepsWaiting(rc)) return rc;
    ktx::Deadline next = ktx::Deadline::After(interval);
    if (!without_limit) {
      uint64_t left = end.RemainingMilliseconds();
      if (left == 0) return rc;
      if (left <= interval) next = end;
    }
    if (ktx::PauseUntil(next, held) == ktx::PauseEnd::kInterrupted) {
      return ERROR_INTERRUPT;
    }
    interval = std::min(interval * 2, kLongestIntervalMs);
  }
}

}  // namespace

extern "C" APIRET DosWaitNPipe(PCSZ pszName, ULONG ulTimeOut) {
  if (auto code = ktx::TakeFault("DosWaitNPipe")) return *code;
  if (pszName == nullptr) return ERROR_INVALID_PARAMETER;
  if (pszName[0] == '\0') return ERROR_INVALID_NAME;
  return ktx::Guarded([&] { return WaitForListener(pszName, ulTimeOut); });
}
