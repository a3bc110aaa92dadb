// FormatText: the library's own formatter for result texts.
//
// Directives: "%" [-] [0] [width] [l] (d | u | c | s). "d" takes a signed
// 32-bit number, "u" an unsigned one of 32 or 64 bits (as wide as the
// argument handed in), "c" one byte (a zero byte is written like
// any other), "s" a zero-terminated text. When the first directive is "%s"
// and its text is the destination itself, that text stays where it is and
// the rest is appended to it.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "host/types.h"

namespace tavin {

class FormatArg {
 public:
  FormatArg(LONG value) : kind_(Kind::Signed), number_(value) {}
  FormatArg(ULONG value) : kind_(Kind::Unsigned), number_(value) {}
  FormatArg(unsigned long long value)
      : kind_(Kind::Unsigned), number_(static_cast<long long>(value)) {}
  FormatArg(USHORT value) : kind_(Kind::Unsigned), number_(value) {}
  FormatArg(char value) : kind_(Kind::Byte), number_(static_cast<unsigned char>(value)) {}
  FormatArg(unsigned char value) : kind_(Kind::Byte), number_(value) {}
  FormatArg(const char* text) : kind_(Kind::Text), text_(text) {}

  LONG AsSigned() const { return static_cast<LONG>(number_); }
  ULONG AsUnsigned() const { return static_cast<ULONG>(number_); }
  unsigned long long AsWideUnsigned() const { return static_cast<unsigned long long>(number_); }
  const char* AsText() const { return kind_ == Kind::Text ? text_ : ""; }

 private:
  enum class Kind { Signed, Unsigned, Byte, Text };
  Kind kind_;
  long long number_ = 0;
  const char* text_ = nullptr;
};

// Writes the formatted text and its zero byte into `dest`, never more than
// `capacity` bytes in all (the text is cut to fit). Answers the number of
// bytes written before the zero byte. A zero byte written by "%c" counts.
size_t FormatText(char* dest, size_t capacity, const char* format,
                  std::initializer_list<FormatArg> args);

}  // namespace tavin
