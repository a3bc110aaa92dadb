// Whether a file's times can be trusted to show the next change to it.
#pragma once

#include <time.h>

namespace ktx {

// True when a file (open as `fd`) whose modification or change time is
// `stamped`, looked at from `looked` on (CLOCK_REALTIME), will show any
// change made after `looked` as a new time: the time lies more than one
// tick of the clock that stamps it before `looked` (the kernel's coarse
// clock ticks at most every 10 ms; a file system that keeps whole seconds,
// its times without nanoseconds, may round to 2 s), and the file system is
// a local one (a network file system's times come from another machine's
// clock, and its stat data may be cached by the client), which the caller
// may already know (`known_local`: the file system is not looked at).
bool TimesSettled(int fd, const timespec& stamped, const timespec& looked,
                  bool known_local = false);

}  // namespace ktx
