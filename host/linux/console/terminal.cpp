#include "host/linux/console/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/linux/console/input.h"
#include "host/linux/console/screen_model.h"
#include "host/linux/console/session.h"
#include "host/linux/console/terminfo.h"

namespace ktx {

namespace {

// A terminal this process may use: one it has no job-control claim on
// (not its controlling terminal) or whose foreground process group is
// this process's. A background job (`regina x.rexx > log &`) would clear
// the shell's screen and be stopped by SIGTTOU at the first mode change.
bool InTheForeground(int fd) {
  pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

}  // namespace

void StopWhileInTheBackground() {
  if (::isatty(STDIN_FILENO) != 1) return;
  pid_t group = ::tcgetpgrp(STDIN_FILENO);
  if (group < 0 || group == ::getpgrp()) return;
  ::kill(0, SIGTTIN);
}

Terminal::Terminal() {
  // A held terminal is used by its own descriptor, while the program runs
  // in the foreground.
  ConsoleSession& session = Session();
  if (session.held_fd >= 0) {
    if (InTheForeground(session.held_fd)) input_ = output_ = session.held_fd;
    return;
  }
  owned_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (owned_ >= 0) {
    if (InTheForeground(owned_)) input_ = output_ = owned_;
    TakeTerminalIfWanted(input_);
    return;
  }
  if (::isatty(STDIN_FILENO) && InTheForeground(STDIN_FILENO)) input_ = STDIN_FILENO;
  if (::isatty(STDOUT_FILENO) && InTheForeground(STDOUT_FILENO)) output_ = STDOUT_FILENO;
}

Terminal::~Terminal() {
  if (owned_ >= 0) ::close(owned_);
}

bool Terminal::Write(const char* bytes, size_t count) const {
  if (output_ < 0) return false;
  // The kept screen sees every byte the terminal is sent, after what the
  // program's output still holds; the bytes then go out by the system
  // call itself, which the command's watch on the program's own writes
  // (to standard output) never sees twice.
  ScreenModel* screen = KeptScreen();
  if (screen != nullptr) {
    std::fflush(stdout);
    screen->Feed(bytes, count);
  }
  while (count > 0) {
    ssize_t n = screen != nullptr ? ::syscall(SYS_write, output_, bytes, count)
                                  : ::write(output_, bytes, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

bool WindowSize(int fd, int* rows, int* columns) {
  struct winsize size = {};
  if (fd < 0 || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  if (size.ws_row == 0 || size.ws_col == 0) return false;
  *rows = size.ws_row;
  *columns = size.ws_col;
  return true;
}

namespace {

bool PositiveSetting(const char* name, int* value) {
  const char* text = std::getenv(name);
  if (text == nullptr || text[0] == '\0') return false;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < 1 || n > 0xFFFF) return false;
  *value = static_cast<int>(n);
  return true;
}

}  // namespace

bool ScreenSize(const Terminal& terminal, int* rows, int* columns) {
  if (WindowSize(terminal.output(), rows, columns) || WindowSize(terminal.input(), rows, columns)) {
    return true;
  }
  if (!PositiveSetting("LINES", rows)) *rows = 25;
  if (!PositiveSetting("COLUMNS", columns)) *columns = 80;
  return false;
}

std::string WithoutPadding(const char* capability) {
  std::string text;
  if (capability == nullptr) return text;
  for (const char* p = capability; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while (*end != '\0' && *end != '>') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    text += *p;
  }
  return text;
}

std::string Parameterised(const std::string& capability, int p1, int p2) {
  if (capability.empty()) return {};
  return FormatCapability(capability.c_str(), p1, p2);
}

TerminalCapabilities Ecma48Capabilities() {
  TerminalCapabilities caps;
  caps.clear_screen = "\x1b[H\x1b[2J";
  caps.cursor_address = "\x1b[%i%p1%d;%p2%dH";
  caps.cursor_invisible = "\x1b[?25l";
  caps.cursor_normal = "\x1b[?25h";
  caps.position_request = "\x1b[6n";
  caps.attributes_off = "\x1b[0m";
  caps.foreground = "\x1b[3%p1%dm";
  caps.background = "\x1b[4%p1%dm";
  caps.colours = 8;
  return caps;
}

const TerminalCapabilities& CapabilitiesOfTerminal() {
  return OncePerTerminalType<TerminalCapabilities>([](const char* term) {
    TerminalCapabilities caps;
    // A type this machine has no entry for (kitty, foot, an empty $TERM)
    // is a terminal all the same, and every terminal of today speaks
    // ECMA-48; only "dumb" says it understands none of it. The key input
    // falls back to the same common forms.
    bool known = LoadTerminfo(term, [&caps](const TerminfoEntry& entry) {
      caps.clear_screen = WithoutPadding(entry.String("clear"));
      caps.cursor_address = WithoutPadding(entry.String("cup"));
      caps.cursor_invisible = WithoutPadding(entry.String("civis"));
      caps.cursor_normal = WithoutPadding(entry.String("cnorm"));
      caps.position_request = WithoutPadding(entry.String("u7"));
      caps.attributes_off = WithoutPadding(entry.String("sgr0"));
      caps.foreground = WithoutPadding(entry.String("setaf"));
      caps.background = WithoutPadding(entry.String("setab"));
      caps.colours = entry.Number("colors");
    });
    if (!known && std::string(term) != "dumb") return Ecma48Capabilities();
    return caps;
  });
}

}  // namespace ktx
