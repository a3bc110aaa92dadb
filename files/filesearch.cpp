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
    // With the blank bit set, a letter compares equal in either case; any
    // other byte is compared as it is.
    first_ = static_cast<unsigned char>(folded_[0]);
    last_ = static_cast<unsigned char>(folded_[length_ - 1]);
    first_mask_ = IsLetter(first_) ? 0x20 : 0;
    last_mask_ = IsLetter(last_) ? 0x20 : 0;
    first_ |= first_mask_;
    last_ |= last_mask_;
  }

  bool MayMatch(const char* line, ULONG length) const {
    if (length_ > kWorkBuffer - 1 || length < length_) return false;
    if (case_sensitive_) {
      return memmem(line, length, folded_, length_) != nullptr;
    }
    ULONG span = length - length_;  // the last start position
    ULONG i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(first_));
    const __m128i last = _mm_set1_epi8(static_cast<char>(last_));
    const __m128i first_mask = _mm_set1_epi8(static_cast<char>(first_mask_));
    const __m128i last_mask = _mm_set1_epi8(static_cast<char>(last_mask_));
    // Sixteen start positions at a time; every load stays inside the line.
    for (; i + 16 <= span + 1; i += 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
      __m128i b = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(line + i + length_ - 1));
      __m128i hit =
          _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, first_mask), first),
                        _mm_cmpeq_epi8(_mm_or_si128(b, last_mask), last));
      unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
      while (bits != 0) {
        if (SameFolded(line + i + __builtin_ctz(bits))) return true;
        bits &= bits - 1;
      }
    }
#endif
    for (; i <= span; ++i) {
      unsigned char a = static_cast<unsigned char>(line[i]);
      unsigned char b = static_cast<unsigned char>(line[i + length_ - 1]);
      if ((a | first_mask_) == first_ && (b | last_mask_) == last_ &&
          SameFolded(line + i)) {
        return true;
      }
    }
    return false;
  }

 private:
  static bool IsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }

  bool SameFolded(const char* at) const {
    for (ULONG j = 0; j < length_; ++j) {
      if (kUppercaseTable[static_cast<unsigned char>(at[j])] !=
          static_cast<unsigned char>(folded_[j])) {
        return false;
      }
    }
    return true;
  }

  ULONG length_;
  bool case_sensitive_;
  char folded_[kWorkBuffer];
  unsigned char first_ = 0, last_ = 0, first_mask_ = 0, last_mask_ = 0;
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
