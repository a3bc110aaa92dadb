/*
 * Keeps a copy of the terminal's screen by feeding the written bytes to libvterm, and reads its
 * cells back as code page 437 bytes. KeepScreen only asks for the copy; KeptScreen creates the one
 * ScreenModel at the first call after that, and Feed and Read start the emulator through Started.
 * Both hold the model's mutex and adopt the terminal's current size before they touch the cells.
 * Without the library or one of its calls, Started stays false and nothing is kept.
 */
#include "host/linux/console/screen_model.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include "host/linux/console/cp437.h"
#include "host/linux/console/loaded_library.h"
#include "host/linux/console/session.h"
#include "host/linux/console/terminal.h"

namespace ktx {
namespace {

// The emulator's answers to what it is sent (a position request, a device
// query) are the real terminal's to give.
void DropAnswer(const char*, size_t, void*) {}

// What the emulator puts in the cell that the second half of a wide character covers.
constexpr uint32_t kWideContinuation = static_cast<uint32_t>(-1);

// The emulator's calls that the screen makes.
struct EmulatorCalls {
  decltype(&::vterm_new) vterm_new = nullptr;
  decltype(&::vterm_free) vterm_free = nullptr;
  decltype(&::vterm_set_utf8) vterm_set_utf8 = nullptr;
  decltype(&::vterm_output_set_callback) vterm_output_set_callback = nullptr;
  decltype(&::vterm_obtain_screen) vterm_obtain_screen = nullptr;
  decltype(&::vterm_screen_reset) vterm_screen_reset = nullptr;
  decltype(&::vterm_set_size) vterm_set_size = nullptr;
  decltype(&::vterm_input_write) vterm_input_write = nullptr;
  decltype(&::vterm_screen_get_cell) vterm_screen_get_cell = nullptr;
};

// The library's calls, opened at the first use; null without it. Each
// copy of the host (the tavin command's, the module's) has its own table
// of the same library, so a screen made by one is fed by either.
const EmulatorCalls* Emulator() {
  // Runs once, and a failure is kept as well: the library is not looked for again. `found` is
  // static because the pointer returned outlives the lambda.
  static const EmulatorCalls* calls = []() -> const EmulatorCalls* {
    static EmulatorCalls found;
    void* library = OpenTerminalLibrary(TerminalLibrary::Emulator);
    if (library == nullptr) return nullptr;
    auto find = [library](const char* name, auto* call) {
      return FindTerminalLibraryCall(library, TerminalLibrary::Emulator, name, call);
    };
    // One missing call counts as no emulator at all, so users of the table need not test single
    // pointers.
    bool all = find("vterm_new", &found.vterm_new) && find("vterm_free", &found.vterm_free) &&
               find("vterm_set_utf8", &found.vterm_set_utf8) &&
               find("vterm_output_set_callback", &found.vterm_output_set_callback) &&
               find("vterm_obtain_screen", &found.vterm_obtain_screen) &&
               find("vterm_screen_reset", &found.vterm_screen_reset) &&
               find("vterm_set_size", &found.vterm_set_size) &&
               find("vterm_input_write", &found.vterm_input_write) &&
               find("vterm_screen_get_cell", &found.vterm_screen_get_cell);
    return all ? &found : nullptr;
  }();
  return calls;
}

}  // namespace

ScreenModel::ScreenModel(int fd, bool utf8) : fd_(fd), utf8_(utf8) {
  // The terminal's output processing, which the host never changes: a
  // line feed written reaches the screen as CR LF.
  struct termios mode;
  // ONLCR acts only while OPOST is on, so both are needed. Where the mode cannot be read, the
  // translation is assumed.
  new_line_returns_ =
      tcgetattr(fd_, &mode) != 0 || ((mode.c_oflag & OPOST) != 0 && (mode.c_oflag & ONLCR) != 0);
  int rows = 0, columns = 0;
  if (WindowSize(fd_, &rows, &columns)) {
    rows_ = rows;
    columns_ = columns;
  }
}

ScreenModel::~ScreenModel() {
  // A non-null `vt_` was made through the table, so Emulator() cannot be null here.
  if (vt_ != nullptr) Emulator()->vterm_free(vt_);
  if (fd_ >= 0) ::close(fd_);
}

bool ScreenModel::Started() {
  const EmulatorCalls* vterm = Emulator();
  if (vterm == nullptr) return false;
  if (!tried_) {
    // Set before the attempt, so a failed vterm_new is not repeated and later calls return false.
    tried_ = true;
    vt_ = vterm->vterm_new(rows_, columns_);
    if (vt_ == nullptr) return false;
    vterm->vterm_set_utf8(vt_, utf8_ ? 1 : 0);
    vterm->vterm_output_set_callback(vt_, DropAnswer, nullptr);
    screen_ = vterm->vterm_obtain_screen(vt_);
    vterm->vterm_screen_reset(screen_, 1);
  }
  return vt_ != nullptr;
}

bool ScreenModel::Available() {
  std::lock_guard<std::mutex> lock(mutex_);
  return Started();
}

// Call only after Started has succeeded, since the table and `vt_` are used unchecked. When the
// size cannot be read, the last one stays.
void ScreenModel::FollowSize() {
  int rows = 0, columns = 0;
  if (!WindowSize(fd_, &rows, &columns) || (rows == rows_ && columns == columns_)) return;
  rows_ = rows;
  columns_ = columns;
  Emulator()->vterm_set_size(vt_, rows_, columns_);
}

void ScreenModel::Feed(const char* bytes, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!Started()) return;
  FollowSize();
  auto write = Emulator()->vterm_input_write;
  if (!new_line_returns_) {
    write(vt_, bytes, count);
    return;
  }
  size_t from = 0;
  // Each line feed is replaced by CR LF and the runs between are passed on whole: `a`, line feed,
  // `b` goes in as `a`, CR LF, `b`.
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != '\n') continue;
    write(vt_, bytes + from, i - from);
    write(vt_, "\r\n", 2);
    from = i + 1;
  }
  write(vt_, bytes + from, count - from);
}

bool ScreenModel::Read(size_t row, size_t column, size_t count, char* out, size_t* placed) {
  std::lock_guard<std::mutex> lock(mutex_);
  *placed = 0;
  if (!Started()) return false;
  // Comes before the bounds test, so that the position is checked against the terminal's present
  // size.
  FollowSize();
  const size_t rows = static_cast<size_t>(rows_), columns = static_cast<size_t>(columns_);
  if (row >= rows || column >= columns) return false;
  size_t n = 0;
  for (size_t r = row; r < rows && n < count; ++r) {
    // Only the first row starts at `column`. On 80 columns, four cells from row 2, column 78 are
    // columns 78 and 79, then 0 and 1 of row 3.
    for (size_t c = r == row ? column : 0; c < columns && n < count; ++c) {
      VTermScreenCell cell;
      VTermPos pos = {static_cast<int>(r), static_cast<int>(c)};
      char shown = ' ';
      if (Emulator()->vterm_screen_get_cell(screen_, pos, &cell) != 0) {
        uint32_t ch = cell.chars[0];
        // Both halves of a wide character give '?', which keeps one byte to a cell and the columns
        // aligned.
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

void KeepScreen() { Session().screen_wanted = true; }

ScreenModel* KeptScreen() {
  ConsoleSession& session = Session();
  // Pairs with the release store below, so a thread that sees the pointer without the lock also
  // sees the finished object.
  ScreenModel* screen = session.screen.load(std::memory_order_acquire);
  if (screen != nullptr || !session.screen_wanted) return screen;
  std::lock_guard<std::mutex> lock(session.screen_mutex);
  // Another thread may have got here first; its result stands, even a null one, as the attempt is
  // made only once.
  if (session.screen_tried) return session.screen.load(std::memory_order_acquire);
  session.screen_tried = true;
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  // A duplicate, because ScreenModel closes its descriptor and must not close standard output. The
  // 3 keeps it clear of the standard descriptors.
  if (fd < 0 && ::isatty(STDOUT_FILENO)) fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return nullptr;
  // Kept for the life of the process: output may come until its very end.
  screen = new ScreenModel(fd, LocaleIsUtf8());
  session.screen.store(screen, std::memory_order_release);
  return screen;
}

}  // namespace ktx
