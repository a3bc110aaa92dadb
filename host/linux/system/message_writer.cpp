/*
 * Copies message text into a fixed buffer and fills in insertions, holding a trailing percent sign
 * between calls so that a mark split across two pieces is still replaced.
 */
#include "host/linux/system/message_writer.h"

#include <cstring>

namespace ktx {

void MessageWriter::Put(std::string_view text) {
  for (char c : text) {
    if (after_percent_) {
      after_percent_ = false;
      ULONG n = static_cast<ULONG>(c - '0');
      if (c >= '1' && c <= '9' && n <= count_) {
        const char* insertion = insertions_[n - 1];
        Emit(insertion != nullptr ? std::string_view(insertion) : std::string_view());
        continue;
      }
      // The held percent started no insertion, so it goes out before this character is examined:
      // "%%1" gives "%" and then the first insertion.
      Emit('%');
    }
    if (c == '%') {
      after_percent_ = true;
    } else {
      Emit(c);
    }
  }
}

void MessageWriter::PutLiteral(std::string_view text) {
  Finish();
  Emit(text);
}

void MessageWriter::Finish() {
  if (after_percent_) Emit('%');
  after_percent_ = false;
}

void MessageWriter::Restart(const char* const* insertions, ULONG count) {
  insertions_ = insertions;
  count_ = count;
  length_ = 0;
  cut_ = false;
  after_percent_ = false;
}

void MessageWriter::Emit(char c) {
  if (length_ < size_) {
    buffer_[length_++] = c;
  } else {
    cut_ = true;
  }
}

void MessageWriter::Emit(std::string_view text) {
  // Cannot wrap, as length_ never passes size_. With 3 bytes left, a 5-byte text keeps its first 3
  // and sets cut_.
  size_t room = size_ - length_;
  size_t n = text.size() < room ? text.size() : room;
  if (n > 0) std::memcpy(buffer_ + length_, text.data(), n);
  length_ += static_cast<ULONG>(n);
  if (n < text.size()) cut_ = true;
}

}  // namespace ktx
