// The host's case rule in its smallest parts: only the letters A-Z and a-z
// ever change case or compare equal across case, whatever the locale, and
// every other byte (those of UTF-8 included) is itself. Also the value of a
// hex digit. Inline, so the listing's and the search's loops pay nothing.
//
// The function layer keeps its own form of the same rule in frame/text.h
// (256-byte tables that the text scan's kernels read directly): the layers
// may not include each other's headers, and the host's interface headers
// in host/ describe the emulated system, not the library's helpers.
#pragma once

#include <string>
#include <string_view>

namespace ktx {

constexpr bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string UppercaseAscii(std::string text) {
  for (char& c : text) c = UpperAscii(c);
  return text;
}

inline std::string LowercaseAscii(std::string text) {
  for (char& c : text) c = LowerAscii(c);
  return text;
}

// Whether the texts are equal apart from the case of A-Z.
constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// Whether the text holds a letter: only such a name can be met in another case.
constexpr bool HasLetter(std::string_view text) {
  for (char c : text) {
    if (IsAsciiLetter(c)) return true;
  }
  return false;
}

// 0-15 for 0-9, a-f and A-F; -1 for any other byte.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace ktx
