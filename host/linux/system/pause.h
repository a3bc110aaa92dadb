// Waiting on the host's clock for the services that wait: sleeping, and the
// pauses between two looks at a named pipe.
#pragma once

#include <signal.h>

#include <cstdint>
#include <ctime>

namespace ktx {

// A point on the monotonic clock, which no change of the wall clock moves.
struct Deadline {
  timespec at{};

  // `milliseconds` from now.
  static Deadline After(uint64_t milliseconds);
  bool Passed() const;
  // What is left, in milliseconds, 0 once it has passed.
  uint64_t RemainingMilliseconds() const;
};

enum class PauseEnd { kElapsed, kInterrupted };

// Sleeps until the deadline. A signal that the process handles (the
// interpreter's Ctrl-C handler, above all) ends the pause early, so that
// the caller can give up and the interpreter's own handling runs.
PauseEnd PauseUntil(const Deadline& deadline);

// For a wait that does work between its pauses (a look at a named pipe):
// while this lives, the signals a program may handle are held back on
// this thread (all but those a fault raises), and PauseUntil(deadline,
// held) lets them in during the pause only, atomically. So a Ctrl-C that
// comes while the thread works, not pauses, still ends the next pause at
// once instead of being handled and missed. The thread's own mask comes
// back when this goes; a signal still held is delivered then.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  ~SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

  const sigset_t& caller_mask() const { return caller_; }

 private:
  sigset_t caller_;
};

PauseEnd PauseUntil(const Deadline& deadline, const SignalsHeldBack& held);

}  // namespace ktx
