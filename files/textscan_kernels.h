// The loops behind textscan.h, written once over a vector width `V`: a
// struct with `kWidth`, `Load`, `Splat`, `Or`, `And`, `Equal` and `Bits`
// (one bit per byte lane, lane 0 lowest). Each file that includes this
// header does so inside an unnamed namespace, after the target options of
// its instruction set, so every copy stays private to that file and no
// copy built for AVX2 can stand in for the SSE2 one at link time.
//
// Nothing from the standard library is used here, for the same reason.

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// The scans are built into FindMatchingLineWith, which runs them once for
// every line that holds the pattern.
#define TAVIN_SCAN inline __attribute__((always_inline))

// Whether the pattern's bytes from `first` on are at `at` + `first`.
inline bool SameFrom(const SearchPattern& pattern, const char* at, ULONG first) {
  const unsigned char* text = reinterpret_cast<const unsigned char*>(at);
  const unsigned char* folded = reinterpret_cast<const unsigned char*>(pattern.folded);
  if (pattern.case_sensitive) {
    return __builtin_memcmp(text + first, folded + first, pattern.length - first) == 0;
  }
  for (ULONG j = first; j < pattern.length; ++j) {
    if (pattern.uppercase[text[j]] != folded[j]) return false;
  }
  return true;
}

inline bool SameAt(const SearchPattern& pattern, const char* at) {
  return SameFrom(pattern, at, 0);
}

// SameAt, with one vector compare for the first bytes where a whole
// vector from `at` lies inside the span ending at `to`.
template <class V>
TAVIN_SCAN bool SameAtWith(const SearchPattern& pattern, const char* at, const char* to) {
  if (to - at < V::kWidth) return SameAt(pattern, at);
  const char* bytes = reinterpret_cast<const char*>(pattern.compare_bytes);
  const char* mask = reinterpret_cast<const char*>(pattern.compare_mask);
  const unsigned same = V::Bits(V::Equal(V::Or(V::Load(at), V::Load(mask)), V::Load(bytes)));
  const ULONG lanes = pattern.length < V::kWidth ? pattern.length : V::kWidth;
  const unsigned wanted = lanes == 32 ? ~0u : (1u << lanes) - 1;
  if ((same & wanted) != wanted) return false;
  return pattern.length <= lanes || SameFrom(pattern, at, lanes);
}

inline bool ProbesHold(const SearchPattern& pattern, const char* at) {
  for (int k = 0; k < 2; ++k) {
    unsigned char c = static_cast<unsigned char>(at[pattern.probe_offset[k]]);
    if ((c | pattern.probe_mask[k]) != pattern.probe_byte[k]) return false;
  }
  return true;
}

template <class V>
TAVIN_SCAN const char* FindPatternWith(const SearchPattern& pattern, const char* from,
                                       const char* to) {
  if (to - from < static_cast<long>(pattern.length)) return nullptr;
  // Start positions from + 0 ... from + starts - 1; a load at a probe's
  // offset from the last of a block stays inside the span.
  const unsigned long starts = static_cast<unsigned long>(to - from) - pattern.length + 1;
  const char* at0 = from + pattern.probe_offset[0];
  const char* at1 = from + pattern.probe_offset[1];
  const auto byte0 = V::Splat(pattern.probe_byte[0]);
  const auto byte1 = V::Splat(pattern.probe_byte[1]);
  const auto mask0 = V::Splat(pattern.probe_mask[0]);
  const auto mask1 = V::Splat(pattern.probe_mask[1]);
  unsigned long i = 0;
  // Two blocks a step: the common case, no candidate in either, costs one
  // test and one branch for both.
  for (; i + 2 * V::kWidth <= starts; i += 2 * V::kWidth) {
    const auto first = V::And(V::Equal(V::Or(V::Load(at0 + i), mask0), byte0),
                              V::Equal(V::Or(V::Load(at1 + i), mask1), byte1));
    const auto second = V::And(V::Equal(V::Or(V::Load(at0 + i + V::kWidth), mask0), byte0),
                               V::Equal(V::Or(V::Load(at1 + i + V::kWidth), mask1), byte1));
    if (V::Bits(V::Or(first, second)) == 0) continue;
    unsigned long long bits = V::Bits(first) | static_cast<unsigned long long>(V::Bits(second))
                                                   << V::kWidth;
    while (bits != 0) {
      const char* at = from + i + __builtin_ctzll(bits);
      if (SameAtWith<V>(pattern, at, to)) return at;
      bits &= bits - 1;
    }
  }
  for (; i + V::kWidth <= starts; i += V::kWidth) {
    unsigned bits = V::Bits(V::And(V::Equal(V::Or(V::Load(at0 + i), mask0), byte0),
                                   V::Equal(V::Or(V::Load(at1 + i), mask1), byte1)));
    while (bits != 0) {
      const char* at = from + i + __builtin_ctz(bits);
      if (SameAtWith<V>(pattern, at, to)) return at;
      bits &= bits - 1;
    }
  }
  for (; i < starts; ++i) {
    if (ProbesHold(pattern, from + i) && SameAt(pattern, from + i)) return from + i;
  }
  return nullptr;
}

template <class V>
TAVIN_SCAN unsigned LineEndBits(const char* at) {
  const auto bytes = V::Load(at);
  return V::Bits(V::Or(V::Equal(bytes, V::Splat(kCr)), V::Equal(bytes, V::Splat(kLf))));
}

template <class V>
TAVIN_SCAN const char* FindLineEndWith(const char* from, const char* to) {
  const char* at = from;
  for (; to - at >= V::kWidth; at += V::kWidth) {
    if (unsigned bits = LineEndBits<V>(at)) return at + __builtin_ctz(bits);
  }
  for (; at < to; ++at) {
    if (*at == kCr || *at == kLf) return at;
  }
  return to;
}

template <class V>
TAVIN_SCAN const char* FindLastLineEndWith(const char* from, const char* to) {
  const char* end = to;
  for (; end - from >= V::kWidth; end -= V::kWidth) {
    if (unsigned bits = LineEndBits<V>(end - V::kWidth)) {
      return end - V::kWidth + (31 - __builtin_clz(bits));
    }
  }
  while (end > from) {
    --end;
    if (*end == kCr || *end == kLf) return end;
  }
  return nullptr;
}

// The first zero byte in [at, end), or null. `limit`, at or behind `end`,
// ends the span: the bytes left over behind whole vectors are looked at in
// one more vector where that stays inside it.
template <class V>
TAVIN_SCAN const char* FindZeroWith(const char* at, const char* end, const char* limit) {
  const auto zero = V::Splat(0);
  for (; end - at >= V::kWidth; at += V::kWidth) {
    if (unsigned bits = V::Bits(V::Equal(V::Load(at), zero))) return at + __builtin_ctz(bits);
  }
  if (at == end) return nullptr;
  if (limit - at >= V::kWidth) {
    const unsigned bits =
        V::Bits(V::Equal(V::Load(at), zero)) & ((1u << static_cast<unsigned>(end - at)) - 1);
    return bits != 0 ? at + __builtin_ctz(bits) : nullptr;
  }
  for (; at < end; ++at) {
    if (*at == '\0') return at;
  }
  return nullptr;
}

template <class V>
const char* FindMatchingLineWith(const SearchPattern& pattern, const char* from, const char* to,
                                 ULONG* searched, const char** next) {
  const char* at = from;
  while (const char* hit = FindPatternWith<V>(pattern, at, to)) {
    // The pattern holds no line end, so all of it lies in one line.
    const char* before = FindLastLineEndWith<V>(at, hit);
    const char* line = before != nullptr ? before + 1 : at;
    const char* line_end = FindLineEndWith<V>(hit + pattern.length, to);
    at = line_end + 1;
    // The searched part: at most kMaxPatternLength bytes, up to a zero byte.
    long length = line_end - line;
    if (length > static_cast<long>(kMaxPatternLength)) length = kMaxPatternLength;
    if (const char* zero = FindZeroWith<V>(line, line + length, to)) length = zero - line;
    // The first place in a line is the one that counts: when it lies
    // beyond the searched part, so does every later one.
    if (hit + pattern.length - line <= length) {
      *searched = static_cast<ULONG>(length);
      *next = at;
      return line;
    }
  }
  return nullptr;
}

template <class V>
unsigned long long CountLineEndsWith(const char* from, const char* to) {
  if (from >= to) return 0;
  // The first byte on its own: what lies in front of the span is not
  // looked at. Every later block is compared with the bytes one in front
  // of it, to find the line feeds that follow a carriage return.
  unsigned long long count = *from == kCr || *from == kLf;
  const char* at = from + 1;
  const auto cr = V::Splat(kCr);
  const auto lf = V::Splat(kLf);
  for (; to - at >= V::kWidth; at += V::kWidth) {
    const unsigned crs = V::Bits(V::Equal(V::Load(at), cr));
    const unsigned lfs = V::Bits(V::Equal(V::Load(at), lf));
    const unsigned after_cr = V::Bits(V::Equal(V::Load(at - 1), cr));
    count += static_cast<unsigned>(__builtin_popcount(crs)) +
             static_cast<unsigned>(__builtin_popcount(lfs & ~after_cr));
  }
  for (; at < to; ++at) {
    if (*at == kCr || (*at == kLf && at[-1] != kCr)) ++count;
  }
  return count;
}
