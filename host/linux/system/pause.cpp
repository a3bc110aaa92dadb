#include "host/linux/system/pause.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>
#include <initializer_list>

namespace ktx {

Deadline Deadline::After(uint64_t milliseconds) {
  Deadline deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline.at);
  // 64-bit seconds: even the longest wait of a 32-bit count of
  // milliseconds (49.7 days) is far inside them.
  deadline.at.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.at.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
  if (deadline.at.tv_nsec >= 1'000'000'000L) {
    deadline.at.tv_nsec -= 1'000'000'000L;
    ++deadline.at.tv_sec;
  }
  return deadline;
}

bool Deadline::Passed() const { return RemainingMilliseconds() == 0; }

uint64_t Deadline::RemainingMilliseconds() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (now.tv_sec > at.tv_sec || (now.tv_sec == at.tv_sec && now.tv_nsec >= at.tv_nsec)) {
    return 0;
  }
  int64_t nanoseconds =
      (static_cast<int64_t>(at.tv_sec) - now.tv_sec) * 1'000'000'000LL + (at.tv_nsec - now.tv_nsec);
  // Rounded up, so that a pause of what is left reaches the deadline.
  return static_cast<uint64_t>((nanoseconds + 999'999) / 1'000'000);
}

PauseEnd PauseUntil(const Deadline& deadline) {
  // An absolute deadline: a pause that is interrupted and not resumed
  // never sleeps longer than asked either.
  int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline.at, nullptr);
  if (rc == EINTR) return PauseEnd::kInterrupted;
  return PauseEnd::kElapsed;
}

SignalsHeldBack::SignalsHeldBack() {
  sigset_t held;
  sigfillset(&held);
  // A fault's signal cannot wait: held back, it would end the process.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
    sigdelset(&held, fault);
  }
  pthread_sigmask(SIG_BLOCK, &held, &caller_);
}

SignalsHeldBack::~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &caller_, nullptr); }

PauseEnd PauseUntil(const Deadline& deadline, const SignalsHeldBack& held) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  timespec left{};
  if (deadline.at.tv_sec > now.tv_sec ||
      (deadline.at.tv_sec == now.tv_sec && deadline.at.tv_nsec > now.tv_nsec)) {
    left.tv_sec = deadline.at.tv_sec - now.tv_sec;
    left.tv_nsec = deadline.at.tv_nsec - now.tv_nsec;
    if (left.tv_nsec < 0) {
      left.tv_nsec += 1'000'000'000L;
      --left.tv_sec;
    }
  }
  // The caller's mask during the pause: what arrived while held is
  // delivered now and ends it.
  if (ppoll(nullptr, 0, &left, &held.caller_mask()) < 0 && errno == EINTR) {
    return PauseEnd::kInterrupted;
  }
  return PauseEnd::kElapsed;
}

}  // namespace ktx
