// The chunk scans of SysFileSearch, on every instruction set this
// processor has, against plain loops: spans of every length around the
// vector widths and at every offset, so that both the vector steps and the
// bytes left at a span's end are covered.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/textscan.h"
#include "files/textscan_table.h"

namespace {

using tavin::SearchPattern;
using tavin::TextScans;

std::vector<std::pair<const char*, const TextScans*>> InstructionSets() {
  std::vector<std::pair<const char*, const TextScans*>> sets = {
      {"baseline", &tavin::kBaselineScans}};
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) sets.push_back({"AVX2", &tavin::kAvx2Scans});
#endif
  return sets;
}

// Bytes that end right in front of a page that cannot be read, so that a
// scan reading one byte past them faults.
class GuardedCopy {
 public:
  explicit GuardedCopy(const std::string& bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes.size() + page - 1) / page * page + page;
    void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(mapped, MAP_FAILED);
    mapping_ = static_cast<char*>(mapped);
    EXPECT_EQ(mprotect(mapping_ + size_ - page, page, PROT_NONE), 0);
    end_ = mapping_ + size_ - page;
    begin_ = end_ - bytes.size();
    std::memcpy(begin_, bytes.data(), bytes.size());
  }
  ~GuardedCopy() { munmap(mapping_, size_); }
  GuardedCopy(const GuardedCopy&) = delete;
  GuardedCopy& operator=(const GuardedCopy&) = delete;
  const char* begin() const { return begin_; }
  const char* end() const { return end_; }

 private:
  char* mapping_ = nullptr;
  size_t size_ = 0;
  char* begin_ = nullptr;
  char* end_ = nullptr;
};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

const char* PlainFind(const std::string& text, size_t from, size_t to, const SearchPattern& p) {
  for (size_t i = from; i + p.length <= to; ++i) {
    size_t j = 0;
    for (; j < p.length; ++j) {
      unsigned char c = static_cast<unsigned char>(text[i + j]);
      if (!p.case_sensitive && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
      if (c != static_cast<unsigned char>(p.folded[j])) break;
    }
    if (j == p.length) return text.data() + i;
  }
  return nullptr;
}

TEST(TextScans, AgreeWithPlainLoops) {
  std::mt19937 random(7);
  const std::string alphabet = std::string("aAbB`@\r\n\r \0\xe1", 12);
  std::string text;
  for (int i = 0; i < 600; ++i) text += alphabet[random() % alphabet.size()];
  const char* base = text.data();
  for (auto [name, scans] : InstructionSets()) {
    SCOPED_TRACE(name);
    for (size_t from = 0; from < 40; ++from) {
      for (size_t to = from; to < text.size(); to += 1 + to % 7) {
        SCOPED_TRACE(testing::Message() << "[" << from << ", " << to << ")");
        const char* first = base + to;
        const char* last = nullptr;
        unsigned long long count = 0;
        for (size_t i = from; i < to; ++i) {
          if (!IsLineEnd(text[i])) continue;
          if (first == base + to) first = base + i;
          last = base + i;
          if (!(text[i] == '\n' && i > from && text[i - 1] == '\r')) ++count;
        }
        ASSERT_EQ(scans->find_line_end(base + from, base + to), first);
        ASSERT_EQ(scans->find_last_line_end(base + from, base + to), last);
        ASSERT_EQ(scans->count_line_ends(base + from, base + to), count);
      }
    }
    for (int round = 0; round < 300; ++round) {
      std::string target;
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
    // Strings of up to 40 bytes, around the widths one vector compares at
    // once, most of them taken from the text with their case turned, and
    // spans that end right behind or inside them.
    const std::string flat_alphabet = std::string("aAbB`@ \0\xe1", 9);
    std::string flat;
    for (int i = 0; i < 600; ++i)
      flat += flat_alphabet[random() % 3 == 0 ? random() % 9 : random() % 2];
    for (int round = 0; round < 2000; ++round) {
      const size_t length = 1 + random() % 40;
      const size_t place = random() % (flat.size() - length);
      std::string target = flat.substr(place, length);
      if (round % 4 == 3) target[random() % length] ^= 1;  // most likely found nowhere
      const bool exact = round % 2 == 1;
      if (!exact) {
        for (char& c : target)
          c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                            : std::tolower(c));
      }
      const SearchPattern pattern =
          tavin::MakeSearchPattern(target.data(), static_cast<ULONG>(target.size()), exact);
      const size_t from = random() % (place + 1);
      const size_t to = place + length - 2 + random() % 40;
      if (to > flat.size() || to < from) continue;
      SCOPED_TRACE(testing::Message()
                   << length << " bytes from " << place << " in [" << from << ", " << to << ")");
      const GuardedCopy span(flat.substr(0, to));
      const char* found = scans->find_pattern(pattern, span.begin() + from, span.end());
      const char* want = PlainFind(flat, from, to, pattern);
      ASSERT_EQ(found == nullptr ? -1 : found - span.begin(),
                want == nullptr ? -1 : want - flat.data());
    }
  }
}

// Lines of every length around the 255-byte cut, with zero bytes, in front
// of and behind the places the pattern is in.
TEST(TextScans, MatchingLinesAgreeWithAPlainSearchOfEachLine) {
  std::mt19937 random(11);
  std::string text;
  while (text.size() < 20000) {
    std::string line(random() % 300, 'x');
    for (int k = random() % 3; k > 0; --k) line.insert(random() % (line.size() + 1), "Ab");
    if (random() % 4 == 0) line.insert(random() % (line.size() + 1), 1, '\0');
    text += line + (random() % 3 == 0 ? "\r\n" : random() % 2 ? "\r" : "\n");
  }
  const SearchPattern pattern = tavin::MakeSearchPattern("ab", 2, false);
  // The plain answer: each line's searched part, searched on its own.
  std::vector<std::pair<size_t, ULONG>> want;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find_first_of("\r\n", start);
    std::string searched = text.substr(start, std::min<size_t>(end - start, 255));
    searched = searched.substr(0, searched.find('\0'));
    std::string folded = searched;
    for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (folded.find("AB") != std::string::npos) {
      want.push_back({start, static_cast<ULONG>(searched.size())});
    }
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  const char* base = text.data();
  for (auto [name, scans] : InstructionSets()) {
    SCOPED_TRACE(name);
    std::vector<std::pair<size_t, ULONG>> got;
    const char* at = base;
    ULONG length = 0;
    while (const char* line =
               scans->find_matching_line(pattern, at, base + text.size(), &length, &at)) {
      got.push_back({static_cast<size_t>(line - base), length});
    }
    EXPECT_EQ(got, want);
    // Spans that end at each of the last lines' ends, so that every line
    // there is the last of its span, the bytes behind it unreadable.
    size_t first = 0;  // a matching line's start in front of all those ends
    for (const auto& line : want) {
      if (line.first < text.size() - 3200) first = line.first;
    }
    for (size_t end = text.size(); end > text.size() - 3000; --end) {
      if (!IsLineEnd(text[end - 1]) || (text[end - 1] == '\r' && text[end] == '\n')) continue;
      std::vector<std::pair<size_t, ULONG>> within;
      for (const auto& line : want) {
        if (line.first >= first && line.first < end) within.push_back(line);
      }
      const GuardedCopy span(text.substr(first, end - first));
      std::vector<std::pair<size_t, ULONG>> found;
      const char* from = span.begin();
      while (const char* line =
                 scans->find_matching_line(pattern, from, span.end(), &length, &from)) {
        found.push_back({static_cast<size_t>(line - span.begin()) + first, length});
      }
      ASSERT_EQ(found, within) << "span ending at " << end;
    }
  }
}

TEST(TextScans, StringsNoLineCanHold) {
  const std::string cases[] = {"a\rb", "\n", std::string("x\x1a"), std::string(256, 'a'), ""};
  const std::string text = "a\rb\nx\x1a" + std::string(300, 'a') + "\n";
  for (const std::string& target : cases) {
    SCOPED_TRACE(target.size());
    const SearchPattern pattern =
        tavin::MakeSearchPattern(target.data(), static_cast<ULONG>(target.size()), false);
    EXPECT_FALSE(pattern.findable);
    ULONG length = 0;
    const char* next = nullptr;
    EXPECT_EQ(
        tavin::FindMatchingLine(pattern, text.data(), text.data() + text.size(), &length, &next),
        nullptr);
  }
}

}  // namespace
