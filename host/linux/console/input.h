// Reading the terminal's input for the keyboard service and the cursor
// position report.
//
// While input is read the terminal is in raw mode, and a signal that ends
// or interrupts the wait (the interrupt key, a kill, a hang-up) finds the
// terminal put back in its own mode by a handler that then hands the
// signal on to whatever handled it before, so neither an interpreter's
// halt nor a default death leaves the terminal raw.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <mutex>

namespace ktx {

// Held by whoever reads the terminal's input, so that keys and position
// reports are never taken by two readers at once.
std::timed_mutex& InputLock();

// The terminal in raw mode (no line editing, no echo, no flow control, the
// interrupt key still raising its signal while Ctrl-\ and Ctrl-Z are keys
// like the others) and the signal handlers in place
// from construction to destruction. With `fd` -1 or no terminal, only the
// handlers are put in place, so that an interrupt ends a wait on a pipe too.
class RawInputScope {
 public:
  // `line`: for a line read, where Ctrl-\ and Ctrl-Z keep their jobs.
  explicit RawInputScope(int fd, bool line = false);
  ~RawInputScope();
  RawInputScope(const RawInputScope&) = delete;
  RawInputScope& operator=(const RawInputScope&) = delete;

  // The terminal's own mode turns a carriage return into a line feed, so
  // a key typed while no read was under way (the terminal in that mode)
  // came in with Enter as a line feed.
  bool EnterIsLineFeed() const { return enter_is_line_feed_; }

 private:
  bool raw_ = false;
  bool held_ = false;
  bool enter_is_line_feed_ = false;
};

// Takes the terminal behind `fd` for the program's lifetime where that is
// wanted (HoldTerminalForProgram) and not yet done.
void TakeTerminalIfWanted(int fd);

enum class InputStatus { Read, TimedOut, Interrupted, Ended, Failed };

struct InputRead {
  InputStatus status;
  size_t count;  // bytes placed, when Read
};

// Waits up to `limit` (negative: without limit) until `fd` has something
// to read (Read), as ReadInput below, without reading it.
InputStatus WaitForInput(int fd, std::chrono::milliseconds limit);

// Reads what `fd` has, at least one byte, into `buffer`; waits up to
// `limit` (negative: without limit) for the first byte. Other signals (a
// window resize) do not end the wait.
InputRead ReadInput(int fd, unsigned char* buffer, size_t capacity,
                    std::chrono::milliseconds limit);

// Bytes read from the terminal that no one has taken yet: keys typed ahead
// of a position report, and the rest of a sequence that turned out to be
// separate keys. Nothing typed is lost or split: it holds 64 KB, more than
// any burst of keys or paste a person makes, and past that it takes whole
// keys only. Used under InputLock only.
class PendingInput {
 public:
  static constexpr size_t kCapacity = 64 * 1024;

  static PendingInput& Instance();
  // Puts bytes back in front of what is pending (they were taken from it,
  // so they fit).
  void PutBack(const unsigned char* bytes, size_t count);
  // Adds bytes after what is pending; answers how many it took, which is
  // all of them or the whole keys that fit.
  size_t Append(const unsigned char* bytes, size_t count);
  // Takes up to `capacity` bytes; answers how many.
  size_t Take(unsigned char* buffer, size_t capacity);
  bool Empty() const { return count_ == 0; }
  size_t Size() const { return count_; }
  void Clear() { start_ = count_ = 0; }

 private:
  unsigned char bytes_[kCapacity] = {};
  size_t start_ = 0;
  size_t count_ = 0;
};

// The sequence that shows the cursor again, written when the program ends
// or a signal ends, interrupts or stops it, while the cursor is hidden,
// and the one that hides it again when a stopped program is continued.
// Empty: the cursor is shown, nothing to write.
void ShowCursorOnExit(const char* show, size_t length, const char* hide = "",
                      size_t hide_length = 0);

// Puts the console's process-wide state back as a process starts with it:
// no pending input, no position request outstanding, the cursor record
// and position at their defaults. For tests, which run many programs'
// worth of calls in one process.
void ResetConsoleState();

}  // namespace ktx
