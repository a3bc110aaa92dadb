// The scans SysFileSearch runs over a whole chunk of text at a time: the
// search string, and the line ends around a place where it was found.
//
// Each scan is a vector loop, on AVX2 where the processor has it and on
// SSE2 otherwise, with a plain loop for what is left at a span's end; no
// scan reads a byte outside the span it is given. The line ends are the
// line reader's: a carriage return, a line feed, and a carriage return
// with its line feed behind it counted once.
#pragma once

#include <cstddef>

#include "host/types.h"

namespace tavin {

// The longest search string any line can hold: a line's searched part.
constexpr ULONG kMaxPatternLength = 255;

// A search string as it is compared: zero bytes as blanks and, without case
// sensitivity, a-z as A-Z; with the two bytes the vector scan probes first
// at every start position, the rarest in ordinary text.
struct SearchPattern {
  char folded[kMaxPatternLength + 1] = {};
  ULONG length = 0;
  bool case_sensitive = false;
  const unsigned char* uppercase = nullptr;  // the library's uppercase table
  // A probe compares the byte at its offset with `mask` set, so that a
  // letter is equal in either case without case sensitivity.
  ULONG probe_offset[2] = {};
  unsigned char probe_byte[2] = {};
  unsigned char probe_mask[2] = {};
  // The string's first 32 bytes as a vector compares them at once: a text
  // byte with its lane of `compare_mask` set (0x20 for a letter without
  // case sensitivity) must equal its lane of `compare_bytes`. The case
  // table changes a-z alone, so this is the same test as comparing the
  // uppercased text. Lanes past the string's length are zero and not
  // looked at.
  unsigned char compare_bytes[32] = {};
  unsigned char compare_mask[32] = {};
  // False when no line can hold the string: longer than a searched line,
  // or with a byte that never is in one (carriage return, line feed,
  // Ctrl-Z).
  bool findable = false;
};

SearchPattern MakeSearchPattern(const char* text, ULONG length, bool case_sensitive);

// The next line of [from, to) whose searched part (its first 255 bytes, up
// to a zero byte) holds the pattern, or null. `from` is where a line
// starts, or the line feed of a pair whose carriage return lies in front of
// it; to - 1 is a line end. Sets the searched part's length and where the
// line after it starts.
const char* FindMatchingLine(const SearchPattern& pattern, const char* from, const char* to,
                             ULONG* searched, const char** next);

// The first carriage return or line feed in [from, to), or `to`.
const char* FindLineEnd(const char* from, const char* to);

// The last carriage return or line feed in [from, to), or null.
const char* FindLastLineEnd(const char* from, const char* to);

// The line ends in [from, to): every carriage return and every line feed,
// except a line feed right behind a carriage return inside the span.
unsigned long long CountLineEnds(const char* from, const char* to);

}  // namespace tavin
