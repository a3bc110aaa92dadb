// Stem variable output: STEM.1 ... STEM.n and STEM.0 in the calling
// program, one variable-pool request per variable, or (StemBatch) many
// requests chained in one call of the pool.
#pragma once

#include <cstddef>

#include "host/rexx.h"
#include "host/types.h"

namespace tavin {

// The largest stem-name buffer any function uses.
constexpr size_t kMaxStemBuffer = 512;

struct StemOutput {
  char name[kMaxStemBuffer];
  size_t capacity = 0;    // the function's own buffer size, at most 512
  ULONG stem_length = 0;  // stem name with its ".", where the index goes
  ULONG count = 0;
  ULONG index_digits = 0;  // the digits of `count` behind the stem, in `name`
};

// Copies, uppercases and dots the stem name into a buffer of `capacity`
// bytes. Answers false, with nothing set, when the name with its ".", ten
// index digits and a zero byte would not fit, or when it holds a zero byte
// inside its length; the caller then returns CALL_INCORRECT.
bool PrepareStem(StemOutput& stem, const char* text, ULONG length, size_t capacity);

// Sets the next element. With `trim`, one trailing line feed is left out.
// Answers false when the pool refused the name.
bool SetStemItem(StemOutput& stem, const char* value, ULONG length, bool trim);

// Sets element 0 to the count. Answers false when the pool refused it.
bool SetStemCount(StemOutput& stem);

// Sets one variable by its exact name. Answers false when the pool refused
// the name (its answer was exactly 8).
bool SetVariable(const char* name, ULONG name_length, const char* value, ULONG value_length);

// Sets a stem's next elements a batch at a time: each element's name and
// value are copied, and up to kStemBatch requests go to the pool chained
// in one call, which saves the pool's cost of being entered for each of
// them (about 6% of what setting an element costs). The elements are set
// in the order they were added. Flush before the count is set, and before
// anything else looks at the stem.
class StemBatch {
 public:
  static constexpr size_t kStemBatch = 64;

  explicit StemBatch(StemOutput& stem) : stem_(stem) {}
  StemBatch(const StemBatch&) = delete;
  StemBatch& operator=(const StemBatch&) = delete;

  // Adds the next element, as SetStemItem sets it. Answers false when the
  // pool refused a name of a batch this sent.
  bool Add(const char* value, ULONG length, bool trim);

  // Sends what is waiting. Answers false when the pool refused a name.
  bool Flush();

  // Whether the next element, of `length` bytes, joins those waiting
  // without a flush.
  bool HasRoomFor(ULONG length) const;

  // Forgets what is waiting, unsent.
  void Discard() { waiting_ = used_ = 0; }

  bool Empty() const { return waiting_ == 0; }

  // The longest value an element may have to join a batch instead of
  // going to the pool on its own.
  static constexpr size_t kLongestBatched = 16384 - kMaxStemBuffer;

 private:
  StemOutput& stem_;
  SHVBLOCK requests_[kStemBatch];
  size_t waiting_ = 0;
  size_t used_ = 0;  // bytes of `bytes_` the waiting requests hold
  char bytes_[16384];
};

}  // namespace tavin
