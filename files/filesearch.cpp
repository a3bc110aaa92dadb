// SysFileSearch: the lines of a text file that hold a string, into a stem.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/linereader.h"
#include "frame/call.h"
#include "frame/format.h"
#include "frame/functions.h"
#include "frame/stem.h"
#include "frame/text.h"

namespace tavin {
namespace {

constexpr ULONG kLineLimit = 255;
constexpr size_t kLineBuffer = 256;
constexpr size_t kValueBuffer = 4096;
constexpr size_t kWorkBuffer = 256;
constexpr size_t kStemBuffer = 512;

// Copies `length` bytes for the comparison: a zero byte becomes a blank,
// and without case sensitivity a-z become A-Z.
void CopyForComparison(char* work, const char* bytes, ULONG length,
                       bool case_sensitive) {
  for (ULONG i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) c = ' ';
    else if (!case_sensitive) c = kUppercaseTable[c];
    work[i] = static_cast<char>(c);
  }
  work[length] = '\0';
}

bool LineMatches(const char* line, const char* target, ULONG line_length,
                 ULONG target_length, bool case_sensitive) {
  // A line holds at most 255 bytes, so a longer string is in none.
  if (target_length > kWorkBuffer - 1) return false;
  if (line_length > kWorkBuffer - 1) line_length = kWorkBuffer - 1;
  char line_work[kWorkBuffer];
  char target_work[kWorkBuffer];
  CopyForComparison(line_work, line, line_length, case_sensitive);
  CopyForComparison(target_work, target, target_length, case_sensitive);
  return FindText(line_work, target_work) != nullptr;
}

// How common a byte is in ordinary text, letters taken in either case:
// higher is more common. The quick test probes the two rarest bytes of the
// target, so that few start positions pass the probe.
int Commonness(unsigned char c) {
  static constexpr char kLettersByUse[] = "ZQJXKVBPYGFWMUCLDRHSNIOATE";
  if (c == ' ') return 40;
  c = kUppercaseTable[c];
  for (int rank = 0; kLettersByUse[rank] != '\0'; ++rank) {
    if (kLettersByUse[rank] == c) return 10 + rank;
  }
  if (c >= '0' && c <= '9') return 8;
  return 0;
}

// A quick test that passes every line LineMatches would accept and almost
// no other, so that most lines never pay for LineMatches' two copies. It
// looks at the line as the reader delivered it (no zero byte in its first
// `length` bytes) against the target as LineMatches compares it: zero
// bytes as blanks and, without case sensitivity, in upper case.
class QuickLineTest {
 public:
  QuickLineTest(const char* target, ULONG length, bool case_sensitive)
      : length_(length), case_sensitive_(case_sensitive) {
    if (length_ > kWorkBuffer - 1) return;  // LineMatches takes no line
    CopyForComparison(folded_, target, length_, case_sensitive_);
    // The two probe offsets: the rarest byte, then the rarest other one
    // (the same offset twice for a one-byte target).
    ULONG rarest = 0;
    for (ULONG j = 1; j < length_; ++j) {
      if (Commonness(Byte(j)) < Commonness(Byte(rarest))) rarest = j;
    }
    ULONG second = rarest;
    for (ULONG j = 0; j < length_; ++j) {
      if (j != rarest && (second == rarest ||
                          Commonness(Byte(j)) < Commonness(Byte(second)))) {
        second = j;
      }
    }
    SetProbe(probe_[0], rarest);
    SetProbe(probe_[1], second);
  }

  bool MayMatch(const char* line, ULONG length) const {
    if (length_ > kWorkBuffer - 1 || length < length_) return false;
    ULONG starts = length - length_ + 1;  // start positions to try
    ULONG i = 0;
#if defined(__SSE2__)
    if (starts >= 16) {
      const __m128i byte0 = _mm_set1_epi8(static_cast<char>(probe_[0].byte));
      const __m128i byte1 = _mm_set1_epi8(static_cast<char>(probe_[1].byte));
      const __m128i mask0 = _mm_set1_epi8(static_cast<char>(probe_[0].mask));
      const __m128i mask1 = _mm_set1_epi8(static_cast<char>(probe_[1].mask));
      const char* at0 = line + probe_[0].offset;
      const char* at1 = line + probe_[1].offset;
      // Sixteen start positions at a time; the last block overlaps the one
      // before it, so that every load stays inside the line.
      for (;;) {
        if (i + 16 > starts) i = starts - 16;
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at0 + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at1 + i));
        __m128i hit = _mm_and_si128(
            _mm_cmpeq_epi8(_mm_or_si128(a, mask0), byte0),
            _mm_cmpeq_epi8(_mm_or_si128(b, mask1), byte1));
        unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (bits != 0) {
          if (SameFolded(line + i + __builtin_ctz(bits))) return true;
          bits &= bits - 1;
        }
        if (i + 16 >= starts) return false;
        i += 16;
      }
    }
#endif
    for (; i < starts; ++i) {
      if (Probe(probe_[0], line + i) && Probe(probe_[1], line + i) &&
          SameFolded(line + i)) {
        return true;
      }
    }
    return false;
  }

 private:
  // One byte of the target compared at its offset: without case
  // sensitivity a letter is compared with the blank bit set, so that it is
  // equal in either case; every other byte is compared as it is.
  struct ProbeByte {
    ULONG offset = 0;
    unsigned char byte = 0;
    unsigned char mask = 0;
  };

  static bool IsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  unsigned char Byte(ULONG j) const {
    return static_cast<unsigned char>(folded_[j]);
  }
  void SetProbe(ProbeByte& probe, ULONG offset) const {
    probe.offset = offset;
    probe.mask = !case_sensitive_ && IsLetter(Byte(offset)) ? 0x20 : 0;
    probe.byte = Byte(offset) | probe.mask;
  }
  static bool Probe(const ProbeByte& probe, const char* start) {
    unsigned char c = static_cast<unsigned char>(start[probe.offset]);
    return (c | probe.mask) == probe.byte;
  }

  // The line holds no zero byte, so it compares as LineMatches copies it.
  bool SameFolded(const char* at) const {
    if (case_sensitive_) return std::memcmp(at, folded_, length_) == 0;
    for (ULONG j = 0; j < length_; ++j) {
      if (kUppercaseTable[static_cast<unsigned char>(at[j])] != Byte(j)) {
        return false;
      }
    }
    return true;
  }

  ULONG length_;
  bool case_sensitive_;
  char folded_[kWorkBuffer];
  ProbeByte probe_[2];
};

}  // namespace

ULONG SysFileSearch(Call& call) {
  call.ResultText("0");
  if (call.Count() < 3 || call.Count() > 4 || !call.Required(1) ||
      !call.Required(2) || !call.Required(3)) {
    return CALL_INCORRECT;
  }
  bool line_numbers = false;
  bool case_sensitive = false;
  if (call.Count() == 4) {
    const char* options = call.Text(4);
    line_numbers = FindText(options, "N") != nullptr ||
                   FindText(options, "n") != nullptr;
    case_sensitive = FindText(options, "C") != nullptr ||
                     FindText(options, "c") != nullptr;
  }
  StemOutput stem;
  if (!PrepareStem(stem, call.Text(3), call.Length(3), kStemBuffer)) {
    return CALL_INCORRECT;
  }

  const char* target = call.Text(1);
  ULONG target_length = call.Length(1);
  LineReader reader;
  if (OpenLineReader(call.Text(2), reader) != 0) {
    call.ResultText("3");
    return CALL_VALID;
  }
  {
    LineReaderScope open_file(reader);
    QuickLineTest quick(target, target_length, case_sensitive);
    char line[kLineBuffer];
    char value[kValueBuffer];
    ULONG line_number = 0;
    // Every line is counted; a matching one is written the moment it is
    // found. The quick test passes over only lines that LineMatches would
    // refuse as well.
    while (ReadNextLine(line, kLineLimit, reader) == 0) {
      ++line_number;
      ULONG length = static_cast<ULONG>(strnlen(line, kLineLimit));
      if (!quick.MayMatch(line, length) ||
          !LineMatches(line, target, length, target_length, case_sensitive)) {
        continue;
      }
      size_t prefix = 0;
      if (line_numbers) {
        prefix = FormatText(value, sizeof value, "%d ",
                            {static_cast<LONG>(line_number)});
      }
      std::memcpy(value + prefix, line, length);
      if (!SetStemItem(stem, value, static_cast<ULONG>(prefix + length),
                       true)) {
        return CALL_INCORRECT;
      }
    }
  }
  if (!SetStemCount(stem)) return CALL_INCORRECT;
  return CALL_VALID;
}

}  // namespace tavin
