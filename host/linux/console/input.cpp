#include "host/linux/console/input.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/linux/console/key_decoder.h"
#include "host/linux/console/session.h"

namespace ktx {
namespace {

// The session this copy of the host works on, for the signal handlers.
ConsoleSession* volatile g_session = nullptr;

size_t WatchedIndex(int signal) {
  for (size_t i = 0; i < kWatchedCount; ++i) {
    if (kWatchedSignals[i] == signal) return i;
  }
  return kWatchedCount;
}

void WriteShowCursor(const ConsoleSession& s, int fd) {
  if (s.show_cursor_length > 0) {
    ssize_t ignored = write(fd, s.show_cursor, static_cast<size_t>(s.show_cursor_length));
    (void)ignored;
  }
}

// Continued after a stop that showed the cursor: hidden again, as the
// program left it.
void WriteHideCursor(const ConsoleSession& s, int fd) {
  if (s.show_cursor_length > 0 && s.hide_cursor_length > 0) {
    ssize_t ignored = write(fd, s.hide_cursor, static_cast<size_t>(s.hide_cursor_length));
    (void)ignored;
  }
}

// Async-signal-safe: tcsetattr, write, sigaction and raise only.
void RestoreAndHandOn(int signal, siginfo_t* info, void* context) {
  int saved_errno = errno;
  ConsoleSession& s = *g_session;
  int fd = s.restore_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &s.saved_mode);
    WriteShowCursor(s, fd);
    if (s.held_fd >= 0) s.released = 1;
  }
  // Suspended, the shell gets its terminal as it left it; the wait goes on
  // (in raw mode again) once the program is continued.
  if (signal == SIGTSTP) {
    s.suspended = 1;
  } else {
    s.interrupted = 1;
  }
  size_t i = WatchedIndex(signal);
  if (i < kWatchedCount) {
    const struct sigaction& previous = s.previous[i];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
      // The default action, once this handler has returned and the signal
      // is unblocked again: the process ends (or stops) with its terminal
      // restored.
      sigaction(signal, &previous, nullptr);
      raise(signal);
    } else if (previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
    }
  }
  errno = saved_errno;
}

struct sigaction MyAction(const sigset_t& mask) {
  struct sigaction mine;
  std::memset(&mine, 0, sizeof mine);
  mine.sa_sigaction = RestoreAndHandOn;
  mine.sa_flags = SA_SIGINFO;
  mine.sa_mask = mask;
  return mine;
}

void InstallHandlers(ConsoleSession& s) {
  s.interrupted = 0;
  s.suspended = 0;
  for (size_t i = 0; i < kWatchedCount; ++i) {
    s.installed[i] = false;
    struct sigaction current;
    if (sigaction(kWatchedSignals[i], nullptr, &current) != 0) continue;
    // An ignored signal stays ignored, and is no reason to stop waiting.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    s.previous[i] = current;
    struct sigaction mine = MyAction(current.sa_mask);
    s.installed[i] = sigaction(kWatchedSignals[i], &mine, nullptr) == 0;
  }
}

void RemoveHandlers(ConsoleSession& s) {
  for (size_t i = 0; i < kWatchedCount; ++i) {
    if (!s.installed[i]) continue;
    // A handler that ran for a signal with the default action has put that
    // back already; putting the previous disposition back again is the same.
    sigaction(kWatchedSignals[i], &s.previous[i], nullptr);
    s.installed[i] = false;
  }
}

// The stop signal's handler in place again where the default action had
// to be put back for the stop.
void ReinstallSuspendHandler(ConsoleSession& s) {
  size_t i = WatchedIndex(SIGTSTP);
  if (s.installed[i]) {
    struct sigaction mine = MyAction(s.previous[i].sa_mask);
    sigaction(SIGTSTP, &mine, nullptr);
  }
}

// The held terminal's mode for what is under way: a key read, or holding
// between reads, which a line read shares (its quit and suspend keys keep
// their jobs, as in any line a Linux program reads).
const struct termios* ModeWhileHeld(const ConsoleSession& s) {
  return s.in_read == kKeyRead ? &s.read_mode : &s.between_mode;
}

bool InForeground(int fd) {
  pid_t group = tcgetpgrp(fd);
  return group < 0 || group == getpgrp();
}

// Back from a suspension (or from a suspend key that an orphaned process
// group does not obey): raw mode again.
void ResumeAfterSuspend() {
  ConsoleSession& s = *g_session;
  if (s.suspended == 0) return;
  s.suspended = 0;
  ReinstallSuspendHandler(s);
  int fd = s.restore_fd;
  if (fd >= 0 && InForeground(fd)) {
    tcsetattr(fd, TCSANOW, s.held_fd >= 0 ? ModeWhileHeld(s) : &s.read_mode);
    WriteHideCursor(s, fd);
    s.released = 0;
  }
}

// Continued while the terminal is held: the key-read mode again, unless
// the program now runs in the background, where the next console call
// finds no terminal.
void RetakeOnContinue(int signal, siginfo_t* info, void* context) {
  int saved_errno = errno;
  ConsoleSession& s = *g_session;
  int fd = s.held_fd;
  if (fd >= 0 && s.released != 0 && InForeground(fd)) {
    tcsetattr(fd, TCSANOW, ModeWhileHeld(s));
    WriteHideCursor(s, fd);
    s.released = 0;
    s.suspended = 0;
    ReinstallSuspendHandler(s);
  }
  const struct sigaction& previous = s.previous_continue;
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  }
  errno = saved_errno;
}

// At the end of the process, a cursor the program hid is shown again.
void ShowCursorAtExit() {
  ConsoleSession& s = Session();
  if (s.show_cursor_length <= 0) return;
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  bool owned = fd >= 0;
  if (!owned && ::isatty(STDOUT_FILENO)) fd = STDOUT_FILENO;
  if (fd < 0) return;
  if (InForeground(fd)) WriteShowCursor(s, fd);
  if (owned) ::close(fd);
}

// The terminal's mode for reads (`for_read`) or for holding between them,
// made from the user's: no line editing, no echo, no flow control, the
// interrupt key still raising its signal. During a read only the interrupt
// key keeps its job: Ctrl-\ is the key 0x1C and Ctrl-Z 0x1A, as on the
// PC; between reads they quit and suspend as ever.
struct termios KeyReadMode(const struct termios& user, bool for_read) {
  struct termios raw = user;
  raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (for_read) {
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  return raw;
}

// Takes the terminal behind `fd` for the rest of the program: its own
// descriptor, the user's mode kept, the handlers in place for good.
void TakeTerminal(int fd) {
  ConsoleSession& s = Session();
  if (s.held_fd >= 0 || fd < 0) return;
  struct termios mode;
  if (!InForeground(fd) || tcgetattr(fd, &mode) != 0) return;
  int held = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (held < 0) return;
  s.saved_mode = mode;
  s.read_mode = KeyReadMode(mode, true);
  s.between_mode = KeyReadMode(mode, false);
  s.typed_before_held_in_lf = (mode.c_iflag & ICRNL) != 0 && (mode.c_iflag & IGNCR) == 0;
  s.restore_fd = held;
  s.held_fd = held;
  s.released = 0;
  InstallHandlers(s);
  struct sigaction current;
  if (sigaction(SIGCONT, nullptr, &current) == 0) {
    s.previous_continue = current;
    struct sigaction mine;
    std::memset(&mine, 0, sizeof mine);
    mine.sa_sigaction = RetakeOnContinue;
    mine.sa_flags = SA_SIGINFO | SA_RESTART;
    mine.sa_mask = current.sa_mask;
    sigaction(SIGCONT, &mine, nullptr);
  }
  tcsetattr(held, TCSANOW, &s.between_mode);
}

void GiveBackAtExit() {
  ConsoleSession& s = Session();
  int fd = s.held_fd;
  if (fd < 0) return;
  if (InForeground(fd)) {
    tcsetattr(fd, TCSANOW, &s.saved_mode);
    WriteShowCursor(s, fd);
  }
  s.released = 1;
}

}  // namespace

ConsoleSession& Session() {
  static ConsoleSession* session = [] {
    auto find = reinterpret_cast<FindConsoleSession>(dlsym(RTLD_DEFAULT, "KtxConsoleSession"));
    ConsoleSession* found =
        find != nullptr ? find(sizeof(ConsoleSession), ConsoleSession::kLayout) : nullptr;
    static ConsoleSession own;
    return found != nullptr ? found : &own;
  }();
  g_session = session;
  return *session;
}

void HoldTerminalForProgram() {
  ConsoleSession& s = Session();
  if (s.take_terminal != nullptr) return;
  s.take_terminal = TakeTerminal;
  std::atexit(GiveBackAtExit);
}

void TakeTerminalIfWanted(int fd) {
  ConsoleSession& s = Session();
  if (s.take_terminal != nullptr && s.held_fd < 0 && fd >= 0) s.take_terminal(fd);
}

void ReleaseTerminal() {
  ConsoleSession& s = Session();
  int fd = s.held_fd;
  if (fd < 0 || s.released != 0) return;
  if (InForeground(fd)) tcsetattr(fd, TCSADRAIN, &s.saved_mode);
  s.released = 1;
}

void RetakeTerminal() {
  ConsoleSession& s = Session();
  int fd = s.held_fd;
  if (fd < 0 || s.released == 0 || !InForeground(fd)) return;
  tcsetattr(fd, TCSANOW, ModeWhileHeld(s));
  s.released = 0;
}

std::timed_mutex& InputLock() { return Session().input_lock; }

RawInputScope::RawInputScope(int fd, bool line) {
  ConsoleSession& s = Session();
  TakeTerminalIfWanted(fd);
  if (s.held_fd >= 0) {
    // Held: the handlers stay; only the mode changes, on the held
    // descriptor (the same terminal as `fd`).
    held_ = true;
    enter_is_line_feed_ = s.typed_before_held_in_lf;
    s.typed_before_held_in_lf = false;
    s.interrupted = 0;
    s.suspended = 0;
    s.in_read = line ? kLineRead : kKeyRead;
    if (fd >= 0 && InForeground(s.held_fd)) {
      raw_ = tcsetattr(s.held_fd, TCSANOW, ModeWhileHeld(s)) == 0;
      s.released = 0;
    }
    return;
  }
  struct termios mode;
  if (fd >= 0 && tcgetattr(fd, &mode) == 0) {
    s.saved_mode = mode;
    s.restore_fd = fd;
    enter_is_line_feed_ = (mode.c_iflag & ICRNL) != 0 && (mode.c_iflag & IGNCR) == 0;
    s.read_mode = KeyReadMode(mode, !line);
    InstallHandlers(s);
    // TCSANOW, not TCSAFLUSH: keys typed ahead are keys to read.
    raw_ = tcsetattr(fd, TCSANOW, &s.read_mode) == 0;
    if (!raw_) s.restore_fd = -1;
    return;
  }
  s.restore_fd = -1;
  InstallHandlers(s);
}

RawInputScope::~RawInputScope() {
  ConsoleSession& s = Session();
  if (held_) {
    s.in_read = 0;
    // A signal that gave the terminal back leaves it so until the next
    // console call.
    if (raw_ && s.released == 0) {
      while (tcsetattr(s.held_fd, TCSANOW, &s.between_mode) != 0 && errno == EINTR) {
      }
    }
    return;
  }
  int fd = s.restore_fd;
  if (raw_ && fd >= 0) {
    while (tcsetattr(fd, TCSANOW, &s.saved_mode) != 0 && errno == EINTR) {
    }
  }
  s.restore_fd = -1;
  RemoveHandlers(s);
}

InputStatus WaitForInput(int fd, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // The wait is cut into slices so that a signal delivered to another
  // thread of the process still ends it soon.
  constexpr std::chrono::milliseconds kSlice{100};
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (Session().interrupted != 0) return InputStatus::Interrupted;
    ResumeAfterSuspend();
    auto slice = kSlice;
    if (limit.count() >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds{0};
      slice = std::min(slice, left);
    }
    struct pollfd p = {fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(slice.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return InputStatus::Failed;
    }
    if (ready > 0) return InputStatus::Read;
    if (limit.count() >= 0 && Clock::now() >= deadline) return InputStatus::TimedOut;
  }
}

InputRead ReadInput(int fd, unsigned char* buffer, size_t capacity,
                    std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto left = limit;
    if (limit.count() >= 0) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() < 0) left = std::chrono::milliseconds{0};
    }
    InputStatus status = WaitForInput(fd, left);
    if (status != InputStatus::Read) return {status, 0};
    ssize_t n = ::read(fd, buffer, capacity);
    if (n > 0) return {InputStatus::Read, static_cast<size_t>(n)};
    if (n == 0) return {InputStatus::Ended, 0};
    if (errno == EINTR || errno == EAGAIN) continue;
    return {InputStatus::Failed, 0};
  }
}

PendingInput& PendingInput::Instance() { return Session().pending; }

void PendingInput::PutBack(const unsigned char* bytes, size_t count) {
  if (count == 0) return;
  count = std::min(count, kCapacity - count_);
  if (start_ < count) {
    std::memmove(bytes_ + count, bytes_ + start_, count_);
    start_ = count;
  }
  start_ -= count;
  std::memcpy(bytes_ + start_, bytes, count);
  count_ += count;
}

size_t PendingInput::Append(const unsigned char* bytes, size_t count) {
  if (count == 0) return 0;
  size_t room = kCapacity - count_;
  if (count > room) count = WholeKeysWithin(bytes, count, room);
  if (start_ + count_ + count > kCapacity) {
    std::memmove(bytes_, bytes_ + start_, count_);
    start_ = 0;
  }
  std::memcpy(bytes_ + start_ + count_, bytes, count);
  count_ += count;
  return count;
}

size_t PendingInput::Take(unsigned char* buffer, size_t capacity) {
  size_t n = std::min(capacity, count_);
  std::memcpy(buffer, bytes_ + start_, n);
  start_ += n;
  count_ -= n;
  if (count_ == 0) start_ = 0;
  return n;
}

void ShowCursorOnExit(const char* show, size_t length, const char* hide, size_t hide_length) {
  static std::once_flag registered;
  ConsoleSession& s = Session();
  if (length > sizeof s.show_cursor) length = 0;
  if (hide_length > sizeof s.hide_cursor) hide_length = 0;
  // The lengths go to 0 first, so that a handler never writes a half
  // changed sequence.
  s.show_cursor_length = 0;
  s.hide_cursor_length = 0;
  std::memcpy(s.hide_cursor, hide, hide_length);
  s.hide_cursor_length = static_cast<sig_atomic_t>(hide_length);
  std::memcpy(s.show_cursor, show, length);
  s.show_cursor_length = static_cast<sig_atomic_t>(length);
  if (length > 0) std::call_once(registered, [] { std::atexit(ShowCursorAtExit); });
}

}  // namespace ktx
