/*
 * Turns a search string into the form the vector loops compare, and passes each scan on to the
 * copy of those loops that suits the processor. A caller builds a pattern with MakeSearchPattern;
 * the scans then only read it. The choice of loops is made once, at the first scan, and kept for
 * the later ones.
 */
#include "files/textscan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/textscan_table.h"
#include "frame/text.h"

namespace tavin {
namespace {

#if defined(__SSE2__)
struct Sse2 {
  static constexpr int kWidth = 16;
  using Vector = __m128i;
  static Vector Load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static Vector Splat(unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
  static Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static Vector Equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static unsigned Bits(Vector a) { return static_cast<unsigned>(_mm_movemask_epi8(a)); }
};
using Baseline = Sse2;
#else
// One byte a step where there are no vectors to use.
struct Bytes {
  static constexpr int kWidth = 1;
  using Vector = unsigned char;
  static Vector Load(const char* at) { return static_cast<unsigned char>(*at); }
  static Vector Splat(unsigned char byte) { return byte; }
  static Vector Or(Vector a, Vector b) { return a | b; }
  static Vector And(Vector a, Vector b) { return a & b; }
  // All ones for a match, as in a vector lane, so that Bits finds its one bit set.
  static Vector Equal(Vector a, Vector b) { return a == b ? 0xFF : 0; }
  static unsigned Bits(Vector a) { return a & 1; }
};
using Baseline = Bytes;
#endif

#include "files/textscan_kernels.h"

// How common a byte is in ordinary text, letters taken in either case:
// higher is more common.
int Commonness(unsigned char c) {
  // Ranks run from 10 for Z to 35 for E, above the digits' 8 and below the blank's 40; punctuation
  // falls through to 0 and is the first choice for a probe.
  static constexpr char kLettersByUse[] = "ZQJXKVBPYGFWMUCLDRHSNIOATE";
  if (c == ' ') return 40;
  c = kUppercaseTable[c];
  for (int rank = 0; kLettersByUse[rank] != '\0'; ++rank) {
    if (kLettersByUse[rank] == c) return 10 + rank;
  }
  if (c >= '0' && c <= '9') return 8;
  return 0;
}

// A letter is a byte the case tables change.
bool IsLetter(unsigned char c) { return kUppercaseTable[c] != kLowercaseTable[c]; }

// Setting 0x20 turns both A (0x41) and a (0x61) into 0x61, so one compare takes either case. Other
// bytes keep mask 0, or '@' (0x40) would also pass for 0x60.
void SetProbe(SearchPattern& pattern, int k, ULONG offset) {
  const unsigned char c = static_cast<unsigned char>(pattern.folded[offset]);
  pattern.probe_offset[k] = offset;
  pattern.probe_mask[k] = !pattern.case_sensitive && IsLetter(c) ? 0x20 : 0;
  pattern.probe_byte[k] = c | pattern.probe_mask[k];
}

const TextScans& Scans() {
#if defined(__x86_64__) || defined(__i386__)
  // A local static is initialised once even when several threads arrive here together.
  static const TextScans* chosen = __builtin_cpu_supports("avx2") ? &kAvx2Scans : &kBaselineScans;
  return *chosen;
#else
  return kBaselineScans;
#endif
}

}  // namespace

// The order must be that of the members of TextScans: the two line end finders have the same type,
// so swapping them would still compile.
const TextScans kBaselineScans = {FindPatternWith<Baseline>, FindMatchingLineWith<Baseline>,
                                  FindLineEndWith<Baseline>, FindLastLineEndWith<Baseline>,
                                  CountLineEndsWith<Baseline>};

SearchPattern MakeSearchPattern(const char* text, ULONG length, bool case_sensitive) {
  SearchPattern pattern;
  pattern.case_sensitive = case_sensitive;
  pattern.uppercase = kUppercaseTable.data();
  // Leaves findable false and the probes unset, so FindMatchingLine finds nothing for an empty or
  // overlong string.
  if (length == 0 || length > kMaxPatternLength) return pattern;
  pattern.length = length;
  pattern.findable = true;
  for (ULONG j = 0; j < length; ++j) {
    unsigned char c = static_cast<unsigned char>(text[j]);
    if (c == 0)
      c = ' ';
    else if (!case_sensitive)
      c = kUppercaseTable[c];
    if (c == '\r' || c == '\n' || c == 0x1A) pattern.findable = false;
    pattern.folded[j] = static_cast<char>(c);
  }
  // The rarest byte, then the rarest other one (the same offset twice for
  // a one-byte string), so that few start positions pass both probes.
  auto rarity = [&](ULONG j) { return Commonness(static_cast<unsigned char>(pattern.folded[j])); };
  ULONG rarest = 0;
  for (ULONG j = 1; j < length; ++j) {
    if (rarity(j) < rarity(rarest)) rarest = j;
  }
  // Equal to rarest means no other offset is chosen yet. For "the cat" without case sensitivity, C
  // (24) at offset 4 is rarest and H (28) at offset 1 becomes second.
  ULONG second = rarest;
  for (ULONG j = 0; j < length; ++j) {
    if (j != rarest && (second == rarest || rarity(j) < rarity(second))) second = j;
  }
  SetProbe(pattern, 0, rarest);
  SetProbe(pattern, 1, second);
  // Bytes past the 32 lanes are left to SameFrom, which reads folded.
  for (ULONG j = 0; j < length && j < sizeof pattern.compare_bytes; ++j) {
    const unsigned char c = static_cast<unsigned char>(pattern.folded[j]);
    pattern.compare_mask[j] = !case_sensitive && IsLetter(c) ? 0x20 : 0;
    pattern.compare_bytes[j] = c | pattern.compare_mask[j];
  }
  return pattern;
}

const char* FindMatchingLine(const SearchPattern& pattern, const char* from, const char* to,
                             ULONG* searched, const char** next) {
  // The loops do not test this themselves; they rely on a pattern that lies within one line.
  if (!pattern.findable) return nullptr;
  return Scans().find_matching_line(pattern, from, to, searched, next);
}

const char* FindLineEnd(const char* from, const char* to) {
  return Scans().find_line_end(from, to);
}

const char* FindLastLineEnd(const char* from, const char* to) {
  return Scans().find_last_line_end(from, to);
}

unsigned long long CountLineEnds(const char* from, const char* to) {
  return Scans().count_line_ends(from, to);
}

}  // namespace tavin
