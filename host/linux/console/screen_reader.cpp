// VioReadCharStr: the characters shown on the screen, read from the Linux
// virtual console the program runs on (/dev/vcsaN), or from the tmux pane
// it runs in. A terminal keeps no copy of its screen that a program could
// ask for, so anywhere else nothing can be read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/errors.h"
#include "host/linux/console/cp437.h"
#include "host/linux/console/screen_model.h"
#include "host/linux/console/session.h"
#include "host/linux/console/terminal.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/vio.h"

extern char** environ;

namespace ktx {
namespace {

// How long tmux has to hand over the pane's contents.
constexpr std::chrono::milliseconds kCaptureLimit{3000};
// The Linux virtual consoles are character devices 4:1 to 4:63.
constexpr unsigned kConsoleMajor = 4;
constexpr unsigned kLastConsole = 63;

// The cells from `first` up to `end` (row after row), as one byte each.
struct CellRange {
  int columns;
  size_t first;
  size_t end;
  PCH out;
};

// Puts the cell at (row, column) into the range when it lies inside.
void PutCell(const CellRange& range, size_t row, size_t column, char c) {
  size_t cell = row * static_cast<size_t>(range.columns) + column;
  if (cell >= range.first && cell < range.end) range.out[cell - range.first] = c;
}

// The console's number when the terminal is a Linux virtual console, else
// 0. The device is the controlling terminal's, from the kernel's record of
// the process (/proc/self/stat), since a descriptor of /dev/tty shows only
// /dev/tty itself; without a controlling terminal, that of `fd`.
unsigned VirtualConsoleOf(int fd) {
  dev_t device = 0;
  if (FILE* stat = std::fopen("/proc/self/stat", "re")) {
    char line[1024];
    size_t n = std::fread(line, 1, sizeof line - 1, stat);
    std::fclose(stat);
    line[n] = '\0';
    // The fields after the command's closing parenthesis: state, parent,
    // process group, session, terminal.
    const char* rest = std::strrchr(line, ')');
    long long terminal = 0;
    if (rest != nullptr && std::sscanf(rest + 1, " %*c %*d %*d %*d %lld", &terminal) == 1) {
      unsigned number = static_cast<unsigned>(terminal);
      device = makedev((number >> 8) & 0xFFF, (number & 0xFF) | ((number >> 12) & 0xFFF00));
    }
  }
  struct stat st;
  if (device == 0 && fd >= 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) device = st.st_rdev;
  if (device == 0 || major(device) != kConsoleMajor) return 0;
  unsigned n = minor(device);
  return n >= 1 && n <= kLastConsole ? n : 0;
}

// /dev/vcsaN: a header of rows, columns and cursor, then a character and
// an attribute byte per cell.
APIRET ReadVirtualConsole(unsigned console, size_t first, size_t requested, PCH out, USHORT* read) {
  char name[32];
  std::snprintf(name, sizeof name, "/dev/vcsa%u", console);
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return HostCodeFromErrno(errno);
  unsigned char header[4];
  APIRET rc = NO_ERROR;
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
    rc = ERROR_NOT_READY;
  } else {
    size_t cells = static_cast<size_t>(header[0]) * header[1];
    if (first >= cells) {
      rc = ERROR_INVALID_PARAMETER;
    } else {
      size_t count = std::min(requested, cells - first);
      std::vector<unsigned char> pairs(count * 2);
      ssize_t n = ::pread(fd, pairs.data(), pairs.size(), 4 + static_cast<off_t>(first) * 2);
      size_t got = n > 0 ? static_cast<size_t>(n) / 2 : 0;
      // The console's cells hold its font's glyph numbers, which are code
      // page 437's where the console font is the PC's.
      for (size_t i = 0; i < got; ++i) out[i] = static_cast<char>(pairs[2 * i]);
      *read = static_cast<USHORT>(got);
      if (got < count) rc = ERROR_NOT_READY;
    }
  }
  ::close(fd);
  return rc;
}

// The text tmux prints for `tmux -S SOCKET capture-pane -p -t PANE`, run
// without a shell and given a bounded time.
APIRET CapturePane(const std::string& socket, const char* pane, std::string* text) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return HostCodeFromErrno(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The child starts with the signals as a new program expects them, not
  // with whatever its caller blocks or has ignored.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const char* argv[] = {"tmux", "-S", socket.c_str(), "capture-pane", "-p", "-t", pane, nullptr};
  pid_t child = -1;
  int spawned =
      posix_spawnp(&child, "tmux", &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return ERROR_NOT_READY;
  }

  const auto deadline = std::chrono::steady_clock::now() + kCaptureLimit;
  bool finished = false;
  char chunk[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd p = {pipe_fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      finished = n == 0;
      break;
    }
    // A pane holds at most its cells in UTF-8; more is not a pane.
    if (text->size() > (1u << 22)) break;
    text->append(chunk, static_cast<size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (!finished) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? NO_ERROR : ERROR_NOT_READY;
}

// How many cells a character takes on a terminal: two for the wide
// characters of East Asian scripts and emoji, none for the marks that
// combine with the character before them, else one. (The C library's
// wcwidth would need a locale set, which the host never does.)
size_t CellsOf(uint32_t c) {
  static const struct {
    uint32_t first, last;
  } kWide[] = {{0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF}, {0x3400, 0x4DBF},
               {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},  {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
               {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
               {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  static const struct {
    uint32_t first, last;
  } kCombining[] = {
      {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}};
  for (const auto& r : kCombining) {
    if (c >= r.first && c <= r.last) return 0;
  }
  for (const auto& r : kWide) {
    if (c >= r.first && c <= r.last) return 2;
  }
  return 1;
}

// The character that a UTF-8 sequence starting at `i` encodes; `i` moves
// past it. A malformed byte is a character of its own.
uint32_t NextCharacter(const std::string& text, size_t* i) {
  unsigned char lead = static_cast<unsigned char>(text[*i]);
  size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
  size_t j = 1;
  for (; j < length && *i + j < text.size(); ++j) {
    unsigned char next = static_cast<unsigned char>(text[*i + j]);
    if ((next & 0xC0) != 0x80) break;
    c = (c << 6) | (next & 0x3F);
  }
  *i += j;
  return j == length ? c : lead;
}

// The pane's lines as cells: a character that code page 437 has is its
// byte there (the glyphs of the control bytes included, so an echoed
// Escape reads back as 0x1B), any other '?' in each cell it takes, and
// every row is padded with blanks to the width.
void PlaceCapturedText(const std::string& text, int rows, const CellRange& range) {
  const size_t width = static_cast<size_t>(range.columns);
  size_t row = 0, column = 0;
  for (size_t i = 0; i < text.size() && row < static_cast<size_t>(rows);) {
    uint32_t c = NextCharacter(text, &i);
    if (c == '\n') {
      for (; column < width; ++column) PutCell(range, row, column, ' ');
      ++row;
      column = 0;
      continue;
    }
    int byte = Cp437ByteOf(c, true);
    char shown = byte >= 0 ? static_cast<char>(byte) : '?';
    for (size_t n = byte >= 0 ? 1 : CellsOf(c); n > 0 && column < width; --n) {
      PutCell(range, row, column++, shown);
    }
  }
  for (; row < static_cast<size_t>(rows); ++row, column = 0) {
    for (; column < width; ++column) PutCell(range, row, column, ' ');
  }
}

}  // namespace
}  // namespace ktx

extern "C" USHORT VioReadCharStr(PCH pchCellStr, PUSHORT pcb, USHORT usRow, USHORT usColumn,
                                 HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioReadCharStr")) {
    if (pcb != nullptr) *pcb = 0;
    return static_cast<USHORT>(*code);
  }
  if (pcb == nullptr) return ERROR_INVALID_PARAMETER;
  USHORT requested = *pcb;
  *pcb = 0;
  if (requested == 0) return NO_ERROR;
  if (pchCellStr == nullptr) return ERROR_INVALID_PARAMETER;
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    // The screen kept in memory comes first where there is one: it holds
    // what this process drew, in any terminal, at the cost of a memory
    // read.
    ktx::ScreenModel* screen = ktx::KeptScreen();
    if (screen != nullptr && screen->Available()) {
      size_t placed = 0;
      if (!screen->Read(usRow, usColumn, requested, pchCellStr, &placed)) {
        return ERROR_INVALID_PARAMETER;
      }
      *pcb = static_cast<USHORT>(placed);
      return NO_ERROR;
    }
    ktx::Terminal terminal;
    int fd = terminal.HasOutput() ? terminal.output() : terminal.input();
    if (fd < 0) return ERROR_INVALID_HANDLE;
    size_t first = 0;
    if (unsigned console = ktx::VirtualConsoleOf(fd)) {
      // The console's own header gives its size.
      int rows = 0, columns = 0;
      if (!ktx::WindowSize(fd, &rows, &columns) || usColumn >= columns) {
        return ERROR_INVALID_PARAMETER;
      }
      first = static_cast<size_t>(usRow) * columns + usColumn;
      return ktx::ReadVirtualConsole(console, first, requested, pchCellStr, pcb);
    }
    const char* tmux = std::getenv("TMUX");
    const char* pane = std::getenv("TMUX_PANE");
    if (tmux == nullptr || tmux[0] == '\0' || pane == nullptr || pane[0] == '\0') {
      return ERROR_NOT_READY;
    }
    int rows = 0, columns = 0;
    if (!ktx::WindowSize(fd, &rows, &columns)) return ERROR_NOT_READY;
    if (usRow >= rows || usColumn >= columns) return ERROR_INVALID_PARAMETER;
    first = static_cast<size_t>(usRow) * columns + usColumn;
    size_t end = std::min(first + requested, static_cast<size_t>(rows) * columns);
    // $TMUX is the server's socket, its process and the session.
    std::string socket = tmux;
    socket = socket.substr(0, socket.find(','));
    std::string text;
    APIRET rc = ktx::CapturePane(socket, pane, &text);
    if (rc != NO_ERROR) return rc;
    ktx::PlaceCapturedText(text, rows, {columns, first, end, pchCellStr});
    *pcb = static_cast<USHORT>(end - first);
    return NO_ERROR;
  }));
}
