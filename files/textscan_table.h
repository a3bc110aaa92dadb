// The scans of textscan.h for one instruction set: textscan.cpp picks the
// AVX2 table where the processor has AVX2, else its own SSE2 one. Tests
// run both.
#pragma once

#include "files/textscan.h"

namespace tavin {

struct TextScans {
  // The first place in [from, to) where the whole pattern is, or null.
  const char* (*find_pattern)(const SearchPattern&, const char*, const char*);
  const char* (*find_matching_line)(const SearchPattern&, const char*, const char*, ULONG*,
                                    const char**);
  const char* (*find_line_end)(const char*, const char*);
  const char* (*find_last_line_end)(const char*, const char*);
  unsigned long long (*count_line_ends)(const char*, const char*);
};

extern const TextScans kBaselineScans;  // SSE2, or plain loops off x86
#if defined(__x86_64__) || defined(__i386__)
extern const TextScans kAvx2Scans;
#endif

}  // namespace tavin
