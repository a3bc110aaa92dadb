// Waiting on the host's clock for the services that wait: sleeping, and the
// pauses between two looks at a named pipe.
#pragma once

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

}  // namespace ktx
