#include "host/linux/console/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "host/linux/console/terminfo.h"

namespace ktx {

Terminal::Terminal() {
  owned_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (owned_ >= 0) {
    input_ = output_ = owned_;
    return;
  }
  if (::isatty(STDIN_FILENO)) input_ = STDIN_FILENO;
  if (::isatty(STDOUT_FILENO)) output_ = STDOUT_FILENO;
}

Terminal::~Terminal() {
  if (owned_ >= 0) ::close(owned_);
}

bool Terminal::Write(const char* bytes, size_t count) const {
  if (output_ < 0) return false;
  while (count > 0) {
    ssize_t n = ::write(output_, bytes, count);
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

const TerminalCapabilities& CapabilitiesOfTerminal() {
  return OncePerTerminalType<TerminalCapabilities>([](const char* term) {
    TerminalCapabilities caps;
    LoadTerminfo(term, [&caps](const TerminfoEntry& entry) {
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
    return caps;
  });
}

}  // namespace ktx
