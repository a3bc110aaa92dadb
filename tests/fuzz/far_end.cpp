#include "far_end.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/linux/console/input.h"
#include "host/linux/console/line_editor.h"
#include "host/linux/console/screen_model.h"
#include "host/linux/console/session.h"

namespace tavin_fuzz {
namespace {

using Clock = std::chrono::steady_clock;
// Longer than a key's sequence may take to come in full, so that an Escape
// the scene sends alone stays a key of its own.
constexpr std::chrono::milliseconds kKeyEvery{120};
constexpr int kMostAnswers = 16;
// The answer to a position request when the scene gives none.
const char* const kReport = "\x1b[1;1R";

struct FarEnd {
  int master = -1;
  int slave = -1;
  int output = -1;  // standard output as the target was started, or /dev/null
  struct termios cooked = {};
  struct termios raw = {};
  // While a call runs, the far end gives it a key whenever it has waited
  // kKeyEvery since the call began or since the last such key.
  std::mutex mutex;
  bool in_call = false;
  Clock::time_point last_key;
  std::vector<std::string> answers;  // to the position requests, in turn
  std::string seen;                  // the end of the output, where a request may begin
  int answered = 0;
  bool piped = false;
};

FarEnd& End() {
  static FarEnd* end = new FarEnd;  // the far end's thread uses it until exit
  return *end;
}

[[noreturn]] void Refuse(const char* why) {
  std::fprintf(stderr, "tavin fuzz: refusing to run: %s\n", why);
  std::_Exit(2);
}

// The request for the cursor's position, as terminals of today take it.
constexpr std::string_view kPositionRequest = "\x1b[6n";

// Reads what the program wrote to the terminal; answers each position
// request in it while a call runs.
void TakeOutput(FarEnd& end) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(end.master, chunk, sizeof chunk);
    if (n <= 0) return;
    std::lock_guard<std::mutex> lock(end.mutex);
    if (!end.in_call) continue;
    // The tail of the last read, so that a request split between two reads
    // is seen too.
    end.seen.append(chunk, static_cast<size_t>(n));
    size_t at;
    while ((at = end.seen.find(kPositionRequest)) != std::string::npos) {
      end.seen.erase(0, at + kPositionRequest.size());
      // An answer the terminal echoes could ask again: a call gets a few.
      if (end.answered >= kMostAnswers) continue;
      const std::string& answer =
          end.answers[std::min<size_t>(end.answered++, end.answers.size() - 1)];
      ssize_t ignored = ::write(end.master, answer.data(), answer.size());
      (void)ignored;
    }
    if (end.seen.size() >= kPositionRequest.size()) {
      end.seen.erase(0, end.seen.size() - (kPositionRequest.size() - 1));
    }
  }
}

void Run() {
  FarEnd& end = End();
  for (;;) {
    struct pollfd p = {end.master, POLLIN, 0};
    ::poll(&p, 1, 10);
    TakeOutput(end);
    std::lock_guard<std::mutex> lock(end.mutex);
    if (end.in_call && Clock::now() - end.last_key >= kKeyEvery) {
      ssize_t ignored = ::write(end.master, "\r", 1);
      (void)ignored;
      end.last_key = Clock::now();
    }
  }
}

// Has the terminal's line discipline take in what the far end sent, under
// the mode in force now: a look at the near end runs the kernel's pending
// work for it.
void Settle(int slave) {
  struct pollfd p = {slave, POLLIN, 0};
  ::poll(&p, 1, 0);
}

void SetSetting(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace

void OpenFarEnd() {
  FarEnd& end = End();
  end.output = ::isatty(STDOUT_FILENO) ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                                       : ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (end.output < 0) Refuse("no standard output to keep");
  end.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (end.master < 0 || ::grantpt(end.master) != 0 || ::unlockpt(end.master) != 0 ||
      ::ptsname_r(end.master, name, sizeof name) != 0) {
    Refuse("cannot make a pseudo-terminal");
  }
  end.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (end.slave < 0 || ::tcgetattr(end.slave, &end.cooked) != 0) {
    Refuse("cannot open the pseudo-terminal");
  }
  ::fcntl(end.master, F_SETFL, ::fcntl(end.master, F_GETFL) | O_NONBLOCK);
  // The mode a shell leaves, without flow control (a Ctrl-S among the keys
  // would stop every later write) and without the keys that raise signals
  // (there is no process group to send them to).
  end.cooked.c_iflag &= ~(IXON | IXOFF);
  end.cooked.c_lflag &= ~ISIG;
  end.raw = end.cooked;
  ::cfmakeraw(&end.raw);
  // The locale is the scene's alone.
  ::unsetenv("LC_CTYPE");
  ::unsetenv("LANG");
}

void StartFarEnd() { std::thread(Run).detach(); }

void BeginInput(const Scene& scene) {
  FarEnd& end = End();
  if (scene.term[0] != '\0') {
    ::setenv("TERM", scene.term, 1);
  } else {
    ::unsetenv("TERM");
  }
  if (scene.utf8) {
    ::setenv("LC_ALL", "C.UTF-8", 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  end.piped = scene.piped.has_value();
  if (end.piped) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) Refuse("no pipe for standard input");
    // Far less than a pipe holds, so the write never waits.
    ssize_t ignored = ::write(ends[1], scene.piped->data(), scene.piped->size());
    (void)ignored;
    ::close(ends[1]);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    ::dup2(end.output, STDOUT_FILENO);
    SetSetting("LINES", std::to_string(scene.rows));
    SetSetting("COLUMNS", std::to_string(scene.columns));
  } else {
    ::dup2(end.slave, STDIN_FILENO);
    ::dup2(end.slave, STDOUT_FILENO);
    ::unsetenv("LINES");
    ::unsetenv("COLUMNS");
    ::tcsetattr(end.slave, TCSANOW, scene.raw ? &end.raw : &end.cooked);
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(scene.rows);
    size.ws_col = static_cast<unsigned short>(scene.columns);
    ::ioctl(end.slave, TIOCSWINSZ, &size);
    // A screen of its own for the input: the kept one lives as long as the
    // process otherwise.
    if (scene.screen) {
      ktx::Session().screen =
          new ktx::ScreenModel(::fcntl(end.slave, F_DUPFD_CLOEXEC, 3), scene.utf8);
    }
  }
  std::lock_guard<std::mutex> lock(end.mutex);
  end.in_call = true;
  end.last_key = Clock::now();
  end.answers = scene.answers;
  if (end.answers.empty()) end.answers.push_back(kReport);
  end.seen.clear();
  end.answered = 0;
}

void Send(const std::string& bytes) {
  FarEnd& end = End();
  if (end.piped || bytes.empty()) return;
  // Far less than the terminal holds, so nothing is cut off.
  ssize_t ignored = ::write(end.master, bytes.data(), bytes.size());
  (void)ignored;
  Settle(end.slave);
}

void ReadLine() {
  if (End().piped) return;
  std::string line;
  ktx::ReadTerminalLine(&line);
}

void EndInput() {
  FarEnd& end = End();
  {
    std::lock_guard<std::mutex> lock(end.mutex);
    end.in_call = false;
  }
  Settle(end.slave);
  ::tcflush(end.slave, TCIOFLUSH);
  TakeOutput(end);
  delete ktx::Session().screen;
  ktx::Session().screen = nullptr;
  ktx::ResetConsoleState();
  // The C library's buffer of standard input holds what the call read
  // ahead, and its end-of-file mark stays set once seen.
  ::__fpurge(stdin);
  ::clearerr(stdin);
  if (end.piped) {
    ::dup2(end.slave, STDIN_FILENO);
    ::dup2(end.slave, STDOUT_FILENO);
  }
}

}  // namespace tavin_fuzz
