// The chunk scans of SysFileSearch, on every instruction set this
// processor has, against plain loops: spans of every length around the
// vector widths and at every offset, so that both the vector steps and the
// bytes left at a span's end are covered.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "files/textscan.h"
#include "files/textscan_table.h"

namespace {

using tavin::SearchPattern;
using tavin::TextScans;

// The baseline is in every list; the AVX2 scans join only when the processor reports that it has
// them, as their instructions would fault elsewhere.
std::vector<std::pair<const char*, const TextScans*>> InstructionSets() {
  std::vector<std::pair<const char*, const TextScans*>> sets = {
      {"baseline", &tavin::kBaselineScans}};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) sets.push_back({"AVX2", &tavin::kAvx2Scans});
#endif
  return sets;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The reference search: the first match that lies wholly inside [from, to), or null. The bound is
// written as a sum because to - p.length would wrap around for a span shorter than the pattern.
const char* PlainFind(const std::string& text, size_t from, size_t to, const SearchPattern& p) {
  for (size_t i = from; i + p.length <= to; ++i) {
    size_t j = 0;
    for (; j < p.length; ++j) {
      unsigned char c = static_cast<unsigned char>(text[i + j]);
      // Only a to z are folded, 'a' (97) to 'A' (65); a byte such as 0xe1 has to match as it is.
      if (!p.case_sensitive && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
      if (c != static_cast<unsigned char>(p.folded[j])) break;
    }
    if (j == p.length) return text.data() + i;
  }
  return nullptr;
}

TEST(TextScans, AgreeWithPlainLoops) {
  // The fixed seed gives the same text and targets on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // '`' and '@' sit just below 'a' and 'A' and are also 32 apart, so a fold whose range is off by
  // one gives a false match. The length of 12 keeps the zero byte.
  const std::string alphabet = std::string("aAbB`@\r\n\r \0\xe1", 12);
  std::string text;
  for (int i = 0; i < 600; ++i) text += alphabet[random() % alphabet.size()];
  const char* base = text.data();
  for (auto [name, scans] : InstructionSets()) {
    SCOPED_TRACE(name);
    for (size_t from = 0; from < 40; ++from) {
      // The step varies from 1 to 7, so from 0 the ends run 0, 1, 3, 7, 8, 10, 14 and so on.
      for (size_t to = from; to < text.size(); to += 1 + to % 7) {
        SCOPED_TRACE(testing::Message() << "[" << from << ", " << to << ")");
        // With no line end in the span, the first-line-end scan must give the span's end, but the
        // last-line-end scan null.
        const char* first = base + to;
        const char* last = nullptr;
        unsigned long long count = 0;
        for (size_t i = from; i < to; ++i) {
          if (!IsLineEnd(text[i])) continue;
          if (first == base + to) first = base + i;
          last = base + i;
          // The LF of a CR LF pair is not counted again, so "\r\n\r" makes 2. An LF at the very
          // start of the span does count, even if a CR stands just outside it.
          if (!(text[i] == '\n' && i > from && text[i - 1] == '\r')) ++count;
        }
        ASSERT_EQ(scans->find_line_end(base + from, base + to), first);
        ASSERT_EQ(scans->find_last_line_end(base + from, base + to), last);
        ASSERT_EQ(scans->count_line_ends(base + from, base + to), count);
      }
    }
    for (int round = 0; round < 300; ++round) {
      std::string target;
      // One to three bytes, short enough to turn up in the text, and with no line end among them,
      // as such a target is not findable.
      for (size_t n = 1 + random() % 3; n > 0; --n) target += "aAbB`@ \xe1"[random() % 8];
      const bool exact = round % 2 == 1;
      const SearchPattern pattern =
          tavin::MakeSearchPattern(target.data(), static_cast<ULONG>(target.size()), exact);
      const size_t from = random() % 64;
      const size_t to = from + random() % (text.size() - from);
      SCOPED_TRACE(testing::Message() << "'" << target << "' in [" << from << ", " << to << ")");
      ASSERT_EQ(scans->find_pattern(pattern, base + from, base + to),
                PlainFind(text, from, to, pattern));
    }
  }
}

TEST(TextScans, StringsNoLineCanHold) {
  // The text below contains the first four of these, the 256 letters within its run of 300, so a
  // null cannot be put down to their absence.
  const std::string cases[] = {"a\rb", "\n", std::string("x\x1a"), std::string(256, 'a'), ""};
  const std::string text = "a\rb\nx\x1a" + std::string(300, 'a');
  for (const std::string& target : cases) {
    SCOPED_TRACE(target.size());
    const SearchPattern pattern =
        tavin::MakeSearchPattern(target.data(), static_cast<ULONG>(target.size()), false);
    EXPECT_FALSE(pattern.findable);
    EXPECT_EQ(tavin::FindPattern(pattern, text.data(), text.data() + text.size()), nullptr);
  }
}

}  // namespace
