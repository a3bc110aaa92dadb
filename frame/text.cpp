/*
 * Converts, compares and searches text byte by byte, without regard to the C locale. Changes of
 * case go through two 256-byte tables made by MakeCaseTable, and the NumberText overloads all end
 * in WriteDigits, which also sets the zero byte.
 */
#include "frame/text.h"

#include <array>

namespace tavin {
namespace {

constexpr std::array<unsigned char, 256> MakeCaseTable(unsigned char from, unsigned char to) {
  std::array<unsigned char, 256> table{};
  // Each byte first maps to itself, so only the 26 letters change and bytes from 128 up stay as
  // they are.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 26; ++i) table[from + i] = static_cast<unsigned char>(to + i);
  return table;
}

// Digits of `magnitude`, most significant first, after an optional sign.
size_t WriteDigits(unsigned long long magnitude, bool negative, char* dest) {
  // Twenty places hold the digits of the largest 64-bit value, 18446744073709551615; dest then
  // needs 21 bytes with the zero.
  char reversed[20];
  size_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (negative) dest[length++] = '-';
  while (n > 0) dest[length++] = reversed[--n];
  dest[length] = '\0';
  return length;
}

}  // namespace

const std::array<unsigned char, 256> kUppercaseTable = MakeCaseTable('a', 'A');
const std::array<unsigned char, 256> kLowercaseTable = MakeCaseTable('A', 'a');

bool ParseWholeNumber(const char* text, LONG* value) {
  bool negative = false;
  if (*text == '-') {
    negative = true;
    ++text;
  }
  LONG magnitude = 0;
  int digits = 0;
  for (; *text != '\0'; ++text) {
    // Nine digits at most keep the magnitude within a LONG. Leading zeros count too, so
    // "0000000001" is refused, and *value is left untouched.
    if (*text < '0' || *text > '9' || ++digits > 9) return false;
    magnitude = magnitude * 10 + (*text - '0');
  }
  if (digits == 0) return false;
  *value = negative ? -magnitude : magnitude;
  return true;
}

int CompareNoCase(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  // Only x is tested for its end: if y ends first, its zero differs from x's byte and stops the
  // loop.
  while (*x != '\0' && kLowercaseTable[*x] == kLowercaseTable[*y]) {
    ++x;
    ++y;
  }
  return kLowercaseTable[*x] - kLowercaseTable[*y];
}

void UppercaseBytes(char* buffer, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The cast to unsigned keeps bytes from 128 up from becoming negative indexes where char is
    // signed.
    buffer[i] = static_cast<char>(kUppercaseTable[static_cast<unsigned char>(buffer[i])]);
  }
}

const char* FindText(const char* text, const char* pattern) {
  if (*pattern == '\0') return text;
  for (; *text != '\0'; ++text) {
    if (*text != *pattern) continue;
    size_t i = 1;
    while (pattern[i] != '\0' && text[i] == pattern[i]) ++i;
    if (pattern[i] == '\0') return text;
  }
  return nullptr;
}

size_t NumberText(LONG value, char* dest) {
  // Widened before the sign is dropped, because 2147483648, the magnitude of the lowest value,
  // does not fit a LONG.
  long long wide = value;
  return WriteDigits(static_cast<unsigned long long>(wide < 0 ? -wide : wide), wide < 0, dest);
}

size_t NumberText(ULONG value, char* dest) { return WriteDigits(value, false, dest); }

size_t NumberText(unsigned long long value, char* dest) { return WriteDigits(value, false, dest); }

}  // namespace tavin
