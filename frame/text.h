// Argument and text helpers shared by every function.
//
// They work on zero-terminated byte strings, allocate nothing and keep no
// state. Only the letters A-Z and a-z ever change case.
#pragma once

#include <array>
#include <cstddef>

#include "host/types.h"

namespace tavin {

extern const std::array<unsigned char, 256> kUppercaseTable;
extern const std::array<unsigned char, 256> kLowercaseTable;

// An optional "-" and 1 to 9 digits; nothing else. `value` is left as it
// was when the text is no whole number.
bool ParseWholeNumber(const char* text, LONG* value);

// 0 when the texts are equal apart from the case of A-Z.
int CompareNoCase(const char* a, const char* b);

void UppercaseBytes(char* buffer, size_t count);

// The first occurrence of `pattern` in `text`, or null; an empty pattern is
// found at the start.
const char* FindText(const char* text, const char* pattern);

// Decimal text and its zero byte; answers the number of characters before
// the zero byte. `dest` needs 12 bytes, 21 for a 64-bit number.
size_t NumberText(LONG value, char* dest);
size_t NumberText(ULONG value, char* dest);
size_t NumberText(unsigned long long value, char* dest);

}  // namespace tavin
