#include "host/linux/console/screen_model.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "host/linux/console/cp437.h"
#include "host/linux/console/session.h"
#include "host/linux/console/terminal.h"

namespace ktx {
namespace {

// The emulator's answers to what it is sent (a position request, a device
// query) are the real terminal's to give.
void DropAnswer(const char*, size_t, void*) {}

constexpr uint32_t kWideContinuation = static_cast<uint32_t>(-1);

}  // namespace

ScreenModel::ScreenModel(int fd, bool utf8) : fd_(fd) {
  // The terminal's output processing, which the host never changes: a
  // line feed written reaches the screen as CR LF.
  struct termios mode;
  new_line_returns_ = tcgetattr(fd_, &mode) != 0 ||
                      ((mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0);
  int rows = 0, columns = 0;
  if (WindowSize(fd_, &rows, &columns)) {
    rows_ = rows;
    columns_ = columns;
  }
  vt_ = vterm_new(rows_, columns_);
  vterm_set_utf8(vt_, utf8 ? 1 : 0);
  vterm_output_set_callback(vt_, DropAnswer, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

ScreenModel::~ScreenModel() {
  if (vt_ != nullptr) vterm_free(vt_);
  if (fd_ >= 0) ::close(fd_);
}

void ScreenModel::FollowSize() {
  int rows = 0, columns = 0;
  if (!WindowSize(fd_, &rows, &columns) || (rows == rows_ && columns == columns_)) return;
  rows_ = rows;
  columns_ = columns;
  vterm_set_size(vt_, rows_, columns_);
}

void ScreenModel::Feed(const char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  FollowSize();
  if (!new_line_returns_) {
    vterm_input_write(vt_, bytes, count);
    return;
  }
  size_t from = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != '\n') continue;
    vterm_input_write(vt_, bytes + from, i - from);
    vterm_input_write(vt_, "\r\n", 2);
    from = i + 1;
  }
  vterm_input_write(vt_, bytes + from, count - from);
}

bool ScreenModel::Read(size_t row, size_t column, size_t count, char* out, size_t* placed) {
  std::lock_guard<std::mutex> lock(mutex_);
  FollowSize();
  *placed = 0;
  const size_t rows = static_cast<size_t>(rows_), columns = static_cast<size_t>(columns_);
  if (row >= rows || column >= columns) return false;
  size_t n = 0;
  for (size_t r = row; r < rows && n < count; ++r) {
    for (size_t c = r == row ? column : 0; c < columns && n < count; ++c) {
      VTermScreenCell cell;
      VTermPos pos = {static_cast<int>(r), static_cast<int>(c)};
      char shown = ' ';
      if (vterm_screen_get_cell(screen_, pos, &cell) != 0) {
        uint32_t ch = cell.chars[0];
        if (ch == kWideContinuation || cell.width > 1) {
          shown = '?';
        } else if (ch != 0) {
          int byte = Cp437ByteOf(ch, true);
          shown = byte >= 0 ? static_cast<char>(byte) : '?';
        }
      }
      out[n++] = shown;
    }
  }
  *placed = n;
  return true;
}

bool KeepScreen() {
  ConsoleSession& session = Session();
  if (session.screen != nullptr) return true;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && ::isatty(STDOUT_FILENO)) fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return false;
  // Kept for the life of the process: output may come until its very end.
  session.screen = new ScreenModel(fd, LocaleIsUtf8());
  return true;
}

}  // namespace ktx
