// Stem variable output: STEM.1 ... STEM.n and STEM.0 in the calling
// program, one variable-pool request per variable.
#pragma once

#include <cstddef>

#include "host/types.h"

namespace tavin {

// The largest stem-name buffer any function uses.
constexpr size_t kMaxStemBuffer = 512;

struct StemOutput {
  char name[kMaxStemBuffer];
  size_t capacity = 0;   // the function's own buffer size, at most 512
  ULONG stem_length = 0; // stem name with its ".", where the index goes
  ULONG count = 0;
  ULONG index_digits = 0; // the digits of `count` behind the stem, in `name`
};

// Copies, uppercases and dots the stem name into a buffer of `capacity`
// bytes. Answers false, with nothing set, when the name with its ".", ten
// index digits and a zero byte would not fit, or when it holds a zero byte
// inside its length; the caller then returns CALL_INCORRECT.
bool PrepareStem(StemOutput& stem, const char* text, ULONG length,
                 size_t capacity);

// Sets the next element. With `trim`, one trailing line feed is left out.
// Answers false when the pool refused the name.
bool SetStemItem(StemOutput& stem, const char* value, ULONG length, bool trim);

// Sets element 0 to the count. Answers false when the pool refused it.
bool SetStemCount(StemOutput& stem);

// Sets one variable by its exact name. Answers false when the pool refused
// the name (its answer was exactly 8).
bool SetVariable(const char* name, ULONG name_length, const char* value,
                 ULONG value_length);

}  // namespace tavin
