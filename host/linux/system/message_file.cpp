#include "host/linux/system/message_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "host/linux/core/descriptor.h"

namespace ktx {
namespace {

constexpr size_t kReadSize = 64 * 1024;
// Enough of a line's start to tell a message line ("QLV0034E: ") from text.
constexpr size_t kLineHead = 16;
constexpr size_t kComponentLength = 3;
constexpr size_t kMessageHead = 9;  // "QLV0034E:"

// The bytes of a file from a read position, through one fixed buffer.
class FileBytes {
 public:
  explicit FileBytes(int fd) : fd_(fd), buffer_(new char[kReadSize]) {}

  // What the buffer holds from the read position: at least `want` bytes
  // unless the file ends (or cannot be read) before.
  std::string_view Peek(size_t want) {
    if (end_ - begin_ < want && !at_end_) Fill(want);
    return std::string_view(buffer_.get() + begin_, end_ - begin_);
  }
  void Skip(size_t n) { begin_ += n; }
  bool Failed() const { return failed_; }

 private:
  void Fill(size_t want) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < want && !at_end_) {
      ssize_t got = read(fd_, buffer_.get() + end_, kReadSize - end_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        at_end_ = true;
        failed_ = got < 0;
        break;
      }
      end_ += static_cast<size_t>(got);
    }
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
};

// Passes the rest of the current line, its line end included, to the
// writer (none: the line is skipped). Stops early once the writer is cut.
void TakeLine(FileBytes& in, MessageWriter* writer) {
  for (;;) {
    std::string_view data = in.Peek(1);
    if (data.empty()) return;
    const void* line_end = std::memchr(data.data(), '\n', data.size());
    size_t n = line_end != nullptr
                   ? static_cast<size_t>(static_cast<const char*>(line_end) - data.data()) + 1
                   : data.size();
    if (writer != nullptr) writer->Put(data.substr(0, n));
    in.Skip(n);
    if (line_end != nullptr) return;
    if (writer != nullptr && writer->Cut()) return;
  }
}

// Passes over the text up to the next line that begins with the
// component, the only lines that can start a message, without looking at
// the lines in between one by one.
void SkipToComponentLine(FileBytes& in, const char component[kComponentLength]) {
  for (;;) {
    std::string_view data = in.Peek(kLineHead);
    if (data.size() <= kComponentLength + 1) {
      in.Skip(data.size());  // too short to hold another message line
      return;
    }
    const char* p = data.data();
    const char* end = p + data.size();
    // A line end with the component's three bytes behind it, inside data.
    const char* last = end - kComponentLength - 1;
    while (p <= last) {
      const char* line_end = static_cast<const char*>(std::memchr(p, '\n', last - p + 1));
      if (line_end == nullptr) break;
      if (std::memcmp(line_end + 1, component, kComponentLength) == 0) {
        in.Skip(static_cast<size_t>(line_end + 1 - data.data()));
        return;
      }
      p = line_end + 1;
    }
    // Keep the end: it may hold a line end whose component follows.
    in.Skip(static_cast<size_t>(last + 1 - data.data()));
  }
}

bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An empty line, or the rest of a line that holds nothing but its end.
bool IsLineEnd(std::string_view rest) {
  return rest.empty() || rest[0] == '\n' ||
         (rest[0] == '\r' && (rest.size() == 1 || rest[1] == '\n'));
}

// Passes over the comments and empty lines and reads the component line.
bool ReadComponent(FileBytes& in, char component[kComponentLength]) {
  for (;;) {
    std::string_view head = in.Peek(kLineHead);
    if (head.empty()) return false;
    if (head[0] == ';' || IsLineEnd(head)) {
      TakeLine(in, nullptr);
      continue;
    }
    if (head.size() < kComponentLength || !IsUpperLetter(head[0]) || !IsUpperLetter(head[1]) ||
        !IsUpperLetter(head[2]) || !IsLineEnd(head.substr(kComponentLength))) {
      return false;
    }
    std::memcpy(component, head.data(), kComponentLength);
    TakeLine(in, nullptr);
    return true;
  }
}

// The number of the message a line starts, or -1 for a line of text.
long MessageNumberAt(std::string_view head, const char component[kComponentLength], char* type) {
  if (head.size() < kMessageHead || std::memcmp(head.data(), component, kComponentLength) != 0 ||
      head[8] != ':' || std::strchr("EWIHP", head[7]) == nullptr || head[7] == '\0') {
    return -1;
  }
  long number = 0;
  for (size_t i = kComponentLength; i < kComponentLength + 4; ++i) {
    if (!IsDigit(head[i])) return -1;
    number = number * 10 + (head[i] - '0');
  }
  *type = head[7];
  return number;
}

MessageSearch ReadFrom(FileBytes& in, ULONG number, MessageWriter* writer) {
  char component[kComponentLength];
  if (!ReadComponent(in, component)) return MessageSearch::kUnreadable;
  bool in_message = false;
  for (;;) {
    std::string_view head = in.Peek(kLineHead);
    if (head.empty()) break;
    char type = 0;
    long at = MessageNumberAt(head, component, &type);
    if (at >= 0 && in_message) break;  // the next message ends this one
    if (at >= 0 && static_cast<ULONG>(at) == number) {
      in_message = true;
      if (type == 'E' || type == 'W') {
        writer->PutLiteral(head.substr(0, kComponentLength + 4));
        writer->PutLiteral(": ");
      }
      in.Skip(head.size() > kMessageHead && head[kMessageHead] == ' ' ? kMessageHead + 1
                                                                      : kMessageHead);
    }
    if (!in_message) {
      SkipToComponentLine(in, component);
      continue;
    }
    TakeLine(in, writer);
    if (writer->Cut()) return MessageSearch::kFound;
  }
  if (in.Failed()) return MessageSearch::kUnreadable;
  if (!in_message) return MessageSearch::kMissing;
  writer->Finish();
  return MessageSearch::kFound;
}

// Opens `linux_path` for reading only when it is a regular file. Opening
// anything else has effects of its own: a terminal becomes the process's
// controlling terminal, a FIFO wakes the writer waiting for a reader,
// other devices act on open. So the name is first taken without opening
// what it reaches (O_PATH, links followed), and the file is opened again
// through that handle only when it is a regular one: what was checked is
// what is read. Without /proc to reopen through, it is opened by name, and
// still never as a controlling terminal, never waiting, and only kept when
// it is the file that was checked.
Descriptor OpenRegularFile(const std::string& linux_path) {
  Descriptor place(open(linux_path.c_str(), O_PATH | O_CLOEXEC));
  struct stat checked;
  if (!place.valid() || fstat(place.get(), &checked) != 0 || !S_ISREG(checked.st_mode)) {
    return Descriptor();
  }
  constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  const std::string handle = "/proc/self/fd/" + std::to_string(place.get());
  Descriptor file(open(handle.c_str(), kReadFlags));
  if (!file.valid() && errno == ENOENT) file.Reset(open(linux_path.c_str(), kReadFlags));
  struct stat opened;
  if (!file.valid() || fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_dev != checked.st_dev || opened.st_ino != checked.st_ino) {
    return Descriptor();
  }
  return file;
}

}  // namespace

MessageSearch ReadMessage(const std::string& linux_path, ULONG number, MessageWriter* writer) {
  Descriptor file = OpenRegularFile(linux_path);
  if (!file.valid()) return MessageSearch::kUnreadable;
  FileBytes in(file.get());
  return ReadFrom(in, number, writer);
}

}  // namespace ktx
