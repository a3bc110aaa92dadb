// The console's state for the whole process, and the terminal held for a
// program's lifetime.
//
// There is one terminal, so there is one state: the keys read ahead, the
// late answers expected, the cursor record, the modes to restore, the
// screen kept in memory. The tavin command links the host and the
// interpreter then loads the library's module, which carries a host of its
// own; the command exports KtxConsoleSession, and a host that finds it
// works on the command's state instead of its own, so both see one
// terminal. Only plain data and the host's own classes live here, made by
// one build.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "host/linux/console/input.h"
#include "host/linux/console/position_report.h"
#include "host/vio.h"

namespace ktx {

class ScreenModel;

// The signals after which a program does not go on waiting for a key, and
// the suspend key's, after which it goes on once it is continued.
constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP};
constexpr size_t kWatchedCount = sizeof kWatchedSignals / sizeof kWatchedSignals[0];

// What `ConsoleSession::in_read` says is under way.
constexpr sig_atomic_t kKeyRead = 1;
constexpr sig_atomic_t kLineRead = 2;

struct ConsoleSession {
  static constexpr uint32_t kLayout = 3;
  uint32_t layout = kLayout;

  std::timed_mutex input_lock;
  PendingInput pending;
  LateAnswers late;

  std::mutex cursor_mutex;
  int row = 0;
  int column = 0;
  // An underline in the last two lines of a 16-line cell, shown.
  VIOCURSORINFO record = {14, 15, 1, 0};

  // What the signal handlers need: set before they are installed.
  struct termios saved_mode = {};    // the user's
  struct termios read_mode = {};     // during a read
  struct termios between_mode = {};  // held, between reads
  volatile sig_atomic_t restore_fd = -1;
  volatile sig_atomic_t interrupted = 0;
  volatile sig_atomic_t suspended = 0;
  volatile sig_atomic_t in_read = 0;  // kKeyRead, kLineRead or 0
  char show_cursor[32] = {};
  volatile sig_atomic_t show_cursor_length = 0;
  // Hides it again when the program is continued after a stop.
  char hide_cursor[32] = {};
  volatile sig_atomic_t hide_cursor_length = 0;
  struct sigaction previous[kWatchedCount] = {};
  struct sigaction previous_continue = {};
  bool installed[kWatchedCount] = {};

  // The terminal held for the program's lifetime: `take_terminal` is set
  // by the one who wants it held (the tavin command) and takes it at the
  // first console call; `held_fd` is then the terminal, and `released`
  // says that its user's mode is back for the moment (a child runs, a
  // signal came).
  void (*take_terminal)(int fd) = nullptr;
  volatile sig_atomic_t held_fd = -1;
  volatile sig_atomic_t released = 0;
  // Keys typed before the terminal was taken came in the user's mode,
  // which may have made Enter a line feed.
  bool typed_before_held_in_lf = false;

  // The screen kept in memory (KeptScreen): wanted from the start, made
  // at its first use, where the process has a terminal.
  bool screen_wanted = false;
  std::mutex screen_mutex;
  bool screen_tried = false;
  std::atomic<ScreenModel*> screen{nullptr};

  // The terminal libraries that could not be loaded and were told of
  // (loaded_library.h), one bit each.
  std::atomic<unsigned> libraries_told{0};
};

ConsoleSession& Session();

// For the tavin command, at its start: the terminal is held from the first
// console call on (key-read mode between calls, so keys typed ahead wait
// unechoed), and given back at exit, on every signal that ends or stops
// the program, and around child processes.
void HoldTerminalForProgram();

// The user's mode for a while (a child process runs), and the key-read
// mode again after; nothing when the terminal is not held.
void ReleaseTerminal();
void RetakeTerminal();

// The command's answer to KtxConsoleSession(sizeof, kLayout): its session,
// or null for a host of another build.
using FindConsoleSession = ConsoleSession* (*)(size_t size, uint32_t layout);

}  // namespace ktx
