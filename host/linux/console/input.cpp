#include "host/linux/console/input.h"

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

namespace ktx {
namespace {

// The signals after which a program does not go on waiting for a key, and
// the suspend key's, after which it goes on once it is continued.
constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};
constexpr size_t kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];

// What the handler needs, set before it is installed and never changed
// while it is.
struct termios g_saved_mode;
struct termios g_raw_mode;
volatile sig_atomic_t g_restore_fd = -1;
volatile sig_atomic_t g_interrupted = 0;
volatile sig_atomic_t g_suspended = 0;
// The sequence that shows the cursor, while it is hidden.
char g_show_cursor[32];
volatile sig_atomic_t g_show_cursor_length = 0;
struct sigaction g_previous[kWatchedCount];
struct sigaction g_mine;
bool g_installed[kWatchedCount] = {};

size_t WatchedIndex(int signal) {
  for (size_t i = 0; i < kWatchedCount; ++i) {
    if (kWatchedSignals[i] == signal) return i;
  }
  return kWatchedCount;
}

// Async-signal-safe: tcsetattr, sigaction and raise only.
void RestoreAndHandOn(int signal, siginfo_t* info, void* context) {
  int saved_errno = errno;
  int fd = g_restore_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &g_saved_mode);
    if (g_show_cursor_length > 0) {
      ssize_t ignored = write(fd, g_show_cursor, static_cast<size_t>(g_show_cursor_length));
      (void)ignored;
    }
  }
  // Suspended, the shell gets its terminal as it left it; the wait goes on
  // (in raw mode again) once the program is continued.
  if (signal == SIGTSTP) {
    g_suspended = 1;
  } else {
    g_interrupted = 1;
  }
  size_t i = WatchedIndex(signal);
  if (i < kWatchedCount) {
    const struct sigaction& previous = g_previous[i];
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
      if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler == SIG_DFL) {
      // The default action, once this handler has returned and the signal
      // is unblocked again: the process ends with its terminal restored.
      sigaction(signal, &previous, nullptr);
      raise(signal);
    } else if (previous.sa_handler != SIG_IGN) {
      previous.sa_handler(signal);
    }
  }
  errno = saved_errno;
}

void InstallHandlers() {
  g_interrupted = 0;
  g_suspended = 0;
  std::memset(&g_mine, 0, sizeof g_mine);
  g_mine.sa_sigaction = RestoreAndHandOn;
  g_mine.sa_flags = SA_SIGINFO;
  for (size_t i = 0; i < kWatchedCount; ++i) {
    g_installed[i] = false;
    struct sigaction current;
    if (sigaction(kWatchedSignals[i], nullptr, &current) != 0) continue;
    // An ignored signal stays ignored, and is no reason to stop waiting.
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
    g_previous[i] = current;
    struct sigaction mine = g_mine;
    mine.sa_mask = current.sa_mask;
    g_installed[i] = sigaction(kWatchedSignals[i], &mine, nullptr) == 0;
  }
}

void RemoveHandlers() {
  for (size_t i = 0; i < kWatchedCount; ++i) {
    if (!g_installed[i]) continue;
    // A handler that ran for a signal with the default action has put that
    // back already; putting the previous disposition back again is the same.
    sigaction(kWatchedSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

// Back from a suspension (or from a suspend key that an orphaned process
// group does not obey): raw mode again, and the handler in place again
// where the default action had to be put back for the stop.
void ResumeAfterSuspend() {
  if (g_suspended == 0) return;
  g_suspended = 0;
  size_t i = WatchedIndex(SIGTSTP);
  if (g_installed[i]) {
    struct sigaction mine = g_mine;
    mine.sa_mask = g_previous[i].sa_mask;
    sigaction(SIGTSTP, &mine, nullptr);
  }
  int fd = g_restore_fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &g_raw_mode);
}

// At the end of the process, a cursor the program hid is shown again.
void ShowCursorAtExit() {
  if (g_show_cursor_length <= 0) return;
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  bool owned = fd >= 0;
  if (!owned && ::isatty(STDOUT_FILENO)) fd = STDOUT_FILENO;
  if (fd < 0) return;
  pid_t group = ::tcgetpgrp(fd);
  if (group < 0 || group == ::getpgrp()) {
    ssize_t ignored = ::write(fd, g_show_cursor, static_cast<size_t>(g_show_cursor_length));
    (void)ignored;
  }
  if (owned) ::close(fd);
}

}  // namespace

std::timed_mutex& InputLock() {
  static std::timed_mutex lock;
  return lock;
}

RawInputScope::RawInputScope(int fd) {
  struct termios mode;
  if (fd >= 0 && tcgetattr(fd, &mode) == 0) {
    g_saved_mode = mode;
    g_restore_fd = fd;
    enter_is_line_feed_ = (mode.c_iflag & ICRNL) != 0 && (mode.c_iflag & IGNCR) == 0;
    struct termios raw = mode;
    raw.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Only the interrupt key keeps its job during a read: Ctrl-\ is the
    // key 0x1C and Ctrl-Z 0x1A, as on the PC.
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;
    g_raw_mode = raw;
    InstallHandlers();
    // TCSANOW, not TCSAFLUSH: keys typed ahead are keys to read.
    raw_ = tcsetattr(fd, TCSANOW, &raw) == 0;
    if (!raw_) g_restore_fd = -1;
    return;
  }
  g_restore_fd = -1;
  InstallHandlers();
}

RawInputScope::~RawInputScope() {
  int fd = g_restore_fd;
  if (raw_ && fd >= 0) {
    while (tcsetattr(fd, TCSANOW, &g_saved_mode) != 0 && errno == EINTR) {
    }
  }
  g_restore_fd = -1;
  RemoveHandlers();
}

InputStatus WaitForInput(int fd, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  // The wait is cut into slices so that a signal delivered to another
  // thread of the process still ends it soon.
  constexpr std::chrono::milliseconds kSlice{100};
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (g_interrupted != 0) return InputStatus::Interrupted;
    ResumeAfterSuspend();
    auto slice = kSlice;
    if (limit.count() >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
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

PendingInput& PendingInput::Instance() {
  static PendingInput pending;
  return pending;
}

void PendingInput::PutBack(const unsigned char* bytes, size_t count) {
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

void ShowCursorOnExit(const char* show, size_t length) {
  static std::once_flag registered;
  if (length > sizeof g_show_cursor) length = 0;
  // The length goes to 0 first, so that a handler never writes a half
  // changed sequence.
  g_show_cursor_length = 0;
  std::memcpy(g_show_cursor, show, length);
  g_show_cursor_length = static_cast<sig_atomic_t>(length);
  if (length > 0) std::call_once(registered, [] { std::atexit(ShowCursorAtExit); });
}

}  // namespace ktx
