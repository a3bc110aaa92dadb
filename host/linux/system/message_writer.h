// The text of a message as DosGetMessage delivers it: written into the
// caller's buffer with %1 ... %9 replaced by the insertion texts, and cut
// where the buffer ends.
#pragma once

#include <string_view>

#include "host/types.h"

namespace ktx {

class MessageWriter {
 public:
  MessageWriter(char* buffer, ULONG size, const char* const* insertions, ULONG count)
      : buffer_(buffer), size_(size), insertions_(insertions), count_(count) {}

  // Message text as the file holds it, in pieces of any size: "%n" with n
  // from 1 to the insertion count is replaced, any other "%" stays.
  void Put(std::string_view text);
  // Text that is delivered as it stands (the prefix of E and W messages).
  void PutLiteral(std::string_view text);
  // The end of the text: a "%" at its very end stays as written.
  void Finish();
  // Starts the text again, empty, with other insertion texts.
  void Restart(const char* const* insertions, ULONG count);

  ULONG Length() const { return length_; }
  // A byte of the text did not fit the buffer.
  bool Cut() const { return cut_; }

 private:
  void Emit(char c);
  void Emit(std::string_view text);

  char* buffer_;
  ULONG size_;
  const char* const* insertions_;
  ULONG count_;
  ULONG length_ = 0;
  bool cut_ = false;
  bool after_percent_ = false;
};

}  // namespace ktx
