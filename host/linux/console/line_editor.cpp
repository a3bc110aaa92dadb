/*
 * Reads one line of keys from the terminal, edits it in memory and keeps the terminal's picture of
 * it in step. ReadTerminalLine holds the input lock and raw mode for the whole line, takes keys
 * from ReadTerminalKey and hands each to LineEditor::Apply. Apply changes the characters and the
 * cursor and adds to `echo` the bytes that make the same change on the screen, which the loop then
 * writes in one go.
 */
#include "host/linux/console/line_editor.h"

#include <mutex>

#include "host/errors.h"
#include "host/linux/console/input.h"
#include "host/linux/console/keyboard.h"
#include "host/linux/console/session.h"
#include "host/linux/console/terminal.h"

namespace ktx {
namespace {

constexpr UCHAR kGrey = 0xE0;
constexpr UCHAR kLeft = 0x4B, kRight = 0x4D, kHome = 0x47, kEnd = 0x4F, kDelete = 0x53;

void Back(size_t n, std::string* echo) { echo->append(n, '\b'); }

}  // namespace

void LineEditor::Tail(size_t from, std::string* echo) const {
  for (size_t i = from; i < characters_.size(); ++i) *echo += characters_[i];
}

bool LineEditor::Apply(const PcKey& key, const std::string& bytes, std::string* echo) {
  // The length before the edit; the cases that erase rely on it to cover the cell that falls free.
  const size_t size = characters_.size();
  if (key.extended && key.character == kGrey) {
    switch (key.scan) {
      case kLeft:
        if (cursor_ > 0) {
          --cursor_;
          Back(1, echo);
        }
        break;
      case kRight:
        if (cursor_ < size) *echo += characters_[cursor_++];
        break;
      case kHome:
        Back(cursor_, echo);
        cursor_ = 0;
        break;
      case kEnd:
        Tail(cursor_, echo);
        cursor_ = size;
        break;
      case kDelete:
        if (cursor_ < size) {
          characters_.erase(characters_.begin() + static_cast<long>(cursor_));
          Tail(cursor_, echo);
          *echo += ' ';
          // `size` still counts the erased character, which makes up for the blank just written.
          // Deleting `b` from `abcd` with the cursor at 1 writes `cd` and a blank, then goes back
          // 4 - 1 = 3.
          Back(size - cursor_, echo);
        }
        break;
    }
    return false;
  }
  if (key.extended) return false;
  switch (key.character) {
    case 0x0D: return true;
    case 0x08:
      if (cursor_ > 0) {
        // The cursor steps back first, so the character to its left goes and the rest is redrawn
        // from there, as for Delete.
        characters_.erase(characters_.begin() + static_cast<long>(--cursor_));
        Back(1, echo);
        Tail(cursor_, echo);
        *echo += ' ';
        Back(size - cursor_, echo);
      }
      return false;
    case 0x1B:
      Back(cursor_, echo);
      echo->append(size, ' ');
      Back(size, echo);
      characters_.clear();
      cursor_ = 0;
      return false;
  }
  // Other control keys have no place in a line.
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) < 0x20 || bytes[0] == 0x7F) {
    return false;
  }
  // The key's bytes go in as one element, so a character of several bytes is one cursor step and
  // is erased whole.
  characters_.insert(characters_.begin() + static_cast<long>(cursor_), bytes);
  ++cursor_;
  // Writes the new character and all after it, then returns over the latter: `X` typed between `a`
  // and `b` writes `Xb` and one backspace.
  Tail(cursor_ - 1, echo);
  Back(characters_.size() - cursor_, echo);
  return false;
}

std::string LineEditor::Text() const {
  std::string text;
  for (const std::string& c : characters_) text += c;
  return text;
}

bool ReadTerminalLine(std::string* line, bool* end_of_input) {
  if (end_of_input != nullptr) *end_of_input = false;
  std::lock_guard<std::timed_mutex> input(InputLock());
  Terminal terminal;
  if (!terminal.HasInput() || !terminal.HasOutput()) return false;
  RawInputScope raw(terminal.input(), true);
  // The user's end-of-input key (Ctrl-D) on an empty line ends the input,
  // as it does for every line a program reads from a Linux terminal: a
  // loop that reads lines until there are no more can end.
  const cc_t end_key = Session().saved_mode.c_cc[VEOF];
  LineEditor editor;
  for (;;) {
    PcKey key;
    bool got = false;
    std::string bytes;
    APIRET rc = ReadTerminalKey(terminal, true, raw.EnterIsLineFeed(), &key, &got, &bytes);
    // Tested before Apply, which would drop a control byte such as Ctrl-D. A disabled end key
    // matches nothing.
    if (rc == NO_ERROR && got && end_key != _POSIX_VDISABLE && !key.extended && bytes.size() == 1 &&
        static_cast<cc_t>(bytes[0]) == end_key && editor.Empty()) {
      line->clear();
      if (end_of_input != nullptr) *end_of_input = true;
      return true;
    }
    std::string echo;
    // A failed read ends the line without calling Apply, since no key was filled in.
    bool ended = rc != NO_ERROR || (got && editor.Apply(key, bytes, &echo));
    if (ended) echo += "\r\n";
    if (!echo.empty()) terminal.Write(echo);
    if (ended) {
      *line = editor.Text();
      return true;
    }
  }
}

}  // namespace ktx
