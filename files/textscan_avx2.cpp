// The scans of textscan.h on AVX2, 32 bytes a step. Only reached when the
// processor has AVX2 (textscan.cpp asks).
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "files/textscan.h"
#include "files/textscan_table.h"

// Every function below is compiled for AVX2, by each compiler's own means.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,popcnt")
#endif

namespace tavin {
namespace {

struct Avx2 {
  static constexpr int kWidth = 32;
  using Vector = __m256i;
  static Vector Load(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  static Vector Splat(unsigned char byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
  static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  static Vector Equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  static unsigned Bits(Vector a) { return static_cast<unsigned>(_mm256_movemask_epi8(a)); }
};

#include "files/textscan_kernels.h"

}  // namespace

const TextScans kAvx2Scans = {FindPatternWith<Avx2>, FindMatchingLineWith<Avx2>,
                              FindLineEndWith<Avx2>, FindLastLineEndWith<Avx2>,
                              CountLineEndsWith<Avx2>};

}  // namespace tavin

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
