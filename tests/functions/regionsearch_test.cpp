// The search of a file in regions on several threads against SysFileSearch
// one chunk after the other: the same lines, numbers and ends of the text
// at every region edge, and the host's failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/regionsearch.h"
#include "files/textscan.h"
#include "frame/call.h"
#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "support/function_test.h"

extern "C" RexxFunctionHandler SYSFILESEARCH;

namespace {

using tavin::FoundLines;
using tavin::RegionSearch;
using tavin::SearchInRegions;
using namespace tavin_test;
using Values = std::vector<std::string>;

// The lines found, as SysFileSearch shows them with its N option.
class Collected : public FoundLines {
 public:
  explicit Collected(bool line_numbers, size_t stop_after = SIZE_MAX)
      : line_numbers_(line_numbers), stop_after_(stop_after) {}
  bool Found(const char* line, ULONG length, unsigned long long number) override {
    if (values.size() == stop_after_) return false;
    std::string value(line, length);
    values.push_back(line_numbers_ ? std::to_string(number) + " " + value : value);
    return true;
  }
  Values values;

 private:
  bool line_numbers_;
  size_t stop_after_;
};

class RegionSearchTest : public FunctionTest {
 protected:
  void TearDown() override { ktx::DisarmAllFaults(); }

  // SysFileSearch's answer for a file small enough to be searched one
  // chunk after the other.
  Values ChunkAnswer(const std::string& target, const std::string& name, bool line_numbers,
                     bool case_sensitive) {
    Interpreter().Reset();
    std::string options = std::string(line_numbers ? "N" : "") + (case_sensitive ? "C" : "");
    auto result = Invoke(SYSFILESEARCH, {Arg(target), Arg(name), Arg("s"), Arg(options)});
    EXPECT_EQ(result.rc, tavin::CALL_VALID);
    EXPECT_EQ(result.text, "0");
    Values values;
    const int count = std::stoi(Interpreter().Get("S.0"));
    for (int i = 1; i <= count; ++i) values.push_back(Interpreter().Get("S." + std::to_string(i)));
    return values;
  }

  // The region search's answer and how it ended.
  RegionSearch RegionAnswer(const std::string& target, const std::string& name,
                            bool line_numbers, bool case_sensitive, ULONG region, ULONG threads,
                            Collected& found) {
    HFILE handle = 0;
    ULONG action = 0;
    EXPECT_EQ(DosOpen(name.c_str(), &handle, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                      OPEN_SHARE_DENYWRITE | OPEN_ACCESS_READONLY, nullptr),
              NO_ERROR);
    const tavin::SearchPattern pattern = tavin::MakeSearchPattern(
        target.data(), static_cast<ULONG>(target.size()), case_sensitive);
    RegionSearch how =
        SearchInRegions(handle, pattern, line_numbers, region, threads, found);
    EXPECT_EQ(DosClose(handle), NO_ERROR);
    return how;
  }
};

// Text drawn from line ends of every kind, zero bytes, long lines and the
// target in both cases, so that every region edge falls somewhere telling:
// inside a carriage return and line feed pair, on a line end, inside a
// line longer than a region or than a line's searched part.
std::string DrawText(std::mt19937& random, size_t lines, bool ctrl_z) {
  const std::string pieces[] = {"ab", "AB", "xab", "aB", " ", "q", std::string(1, '\0'),
                                "b", "a", "zzzzzzz"};
  const std::string ends[] = {"\n", "\r", "\r\n", "\n\r", "\r\r\n", "\n\n"};
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    if (random() % 10 == 0) {
      // Longer than a searched part, the target on either side of its end.
      text += std::string(250 + random() % 10, 'y') + "ab" + std::string(random() % 400, 'y');
    } else {
      for (int n = static_cast<int>(random() % 6); n >= 0; --n) text += pieces[random() % 10];
    }
    text += ends[random() % 6];
  }
  if (ctrl_z) text.insert(text.size() * 3 / 4, "\x1a ab\n");
  // Some texts end with a line without a line end, some with a lone
  // carriage return.
  if (random() % 3 == 0) text += "last ab";
  if (random() % 3 == 0) text += "\r";
  return text;
}

TEST_F(RegionSearchTest, SameLinesAsTheChunkSearchAtEveryRegionEdge) {
  std::mt19937 random(20261225);
  for (int file = 0; file < 6; ++file) {
    const std::string text = DrawText(random, 120 + random() % 60, file % 3 == 2);
    scratch_.WriteFile("r.txt", text);
    for (bool line_numbers : {false, true}) {
      for (bool case_sensitive : {false, true}) {
        const Values want = ChunkAnswer("ab", "r.txt", line_numbers, case_sensitive);
        for (ULONG region : {1u, 3u, 7u, 64u, 256u, 1000u, 100000u}) {
          for (ULONG threads : {1u, 3u}) {
            SCOPED_TRACE("file " + std::to_string(file) + " region " + std::to_string(region) +
                         " threads " + std::to_string(threads) + (line_numbers ? " N" : "") +
                         (case_sensitive ? " C" : ""));
            Collected found(line_numbers);
            EXPECT_EQ(RegionAnswer("ab", "r.txt", line_numbers, case_sensitive, region, threads,
                                   found),
                      RegionSearch::kSearched);
            EXPECT_EQ(found.values, want);
          }
        }
      }
    }
  }
}

TEST_F(RegionSearchTest, EndsOfTheTextAtARegionEdge) {
  // Each text with regions of 4 bytes: the edge lies before, inside or
  // behind what ends the text.
  const char* const texts[] = {
      "ab\r\nab\r\n",  // pairs split by the edges
      "xab\rab\r\n",   // a lone carriage return as a region's last byte
      "abab",          // a region's worth, no line end
      "ab\x1a" "ab\n",   // Ctrl-Z inside the first region
      "abc\x1a" "ab\n",  // Ctrl-Z as the first region's last byte
      "abcd\x1a" "ab\n", // Ctrl-Z as the second region's first byte
      "ab\r\x1a\nab",  // Ctrl-Z between a carriage return and a line feed
      "\n\n\n\nab",    // empty lines in front
      "abcdefghab",    // one line over three regions
  };
  for (const char* text : texts) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    scratch_.WriteFile("e.txt", text);
    const Values want = ChunkAnswer("ab", "e.txt", true, false);
    for (ULONG threads : {1u, 2u}) {
      Collected found(true);
      EXPECT_EQ(RegionAnswer("ab", "e.txt", true, false, 4, threads, found),
                RegionSearch::kSearched);
      EXPECT_EQ(found.values, want);
    }
  }
}

TEST_F(RegionSearchTest, StopsWhenTheCallerRefusesALine) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line ab " + std::to_string(i) + "\n";
  scratch_.WriteFile("s.txt", text);
  Collected found(false, 5);
  EXPECT_EQ(RegionAnswer("ab", "s.txt", false, false, 64, 4, found), RegionSearch::kStopped);
  ASSERT_EQ(found.values.size(), 5u);
  EXPECT_EQ(found.values[4], "line ab 4");
}

TEST_F(RegionSearchTest, HostFailures) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line ab " + std::to_string(i) + "\n";
  scratch_.WriteFile("f.txt", text);
  struct Case {
    const char* label;
    const char* service;
    ULONG skip;  // calls that go through first
    RegionSearch how;
    size_t lines;
  } cases[] = {
      // The first call asks whether the file may be read at offsets.
      {"not a regular file", "DosReadAt", 0, RegionSearch::kNotStarted, 0},
      {"no memory", "DosAllocMem", 0, RegionSearch::kNotStarted, 0},
      {"the first region", "DosReadAt", 1, RegionSearch::kUnreadable, 0},
      // Regions of 100 bytes: lines 0-9 in the first, 10-19 in the second,
      // the last of them running on into the third. Each region's read is
      // followed by a read of its last byte, so the third region's read is
      // the sixth call. The text ends where the third could not be read,
      // and with it that line.
      {"a later region", "DosReadAt", 5, RegionSearch::kSearched, 19},
      {"the check of a later region's last byte", "DosReadAt", 6, RegionSearch::kSearched, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ktx::ArmFault(c.service, ERROR_ACCESS_DENIED, c.skip, 1);
    Collected found(false);
    EXPECT_EQ(RegionAnswer("ab", "f.txt", false, false, 100, 1, found), c.how);
    ktx::DisarmAllFaults();
    EXPECT_EQ(found.values.size(), c.lines);
    for (size_t i = 0; i < found.values.size(); ++i) {
      EXPECT_EQ(found.values[i], "line ab " + std::to_string(i));
    }
  }
}

// A file cut short while its regions are searched: the lines of what was
// read, each whole but perhaps the last, never a fault or a hang.
TEST_F(RegionSearchTest, AFileCutShortWhileSearchedGivesTheLinesRead) {
  std::string bytes;
  Values all;
  constexpr ULONG kRegion = 65536;
  for (int i = 0; bytes.size() < 64 * kRegion; ++i) {
    std::string line = "line " + std::to_string(i) + (i % 7 == 0 ? " match" : "");
    if (i % 7 == 0) all.push_back(line);
    bytes += line + "\n";
  }
  scratch_.WriteFile("shrinks.txt", bytes);
  const std::string path = scratch_.Path("shrinks.txt");
  ktx::ArmFault("DosReadAt", 0, UINT32_MAX);  // counts only
  std::thread cutter([&path] {
    for (int i = 0; i < 200000 && ktx::FaultCalls("DosReadAt") < 4; ++i) {
      std::this_thread::yield();
    }
    EXPECT_EQ(truncate(path.c_str(), 3 * kRegion + 100), 0);
  });
  Collected found(false);
  const RegionSearch how =
      RegionAnswer("match", "shrinks.txt", false, false, kRegion, 4, found);
  cutter.join();
  ktx::DisarmAllFaults();
  EXPECT_EQ(how, RegionSearch::kSearched);
  ASSERT_LE(found.values.size(), all.size());
  ASSERT_FALSE(found.values.empty());
  for (size_t i = 0; i + 1 < found.values.size(); ++i) EXPECT_EQ(found.values[i], all[i]) << i;
  EXPECT_EQ(all[found.values.size() - 1].rfind(found.values.back(), 0), 0u)
      << found.values.back();
}

TEST_F(RegionSearchTest, ThreadsFollowTheProcessorsAtMostFour) {
  ULONG cores = 0;
  ASSERT_EQ(DosQuerySysInfo(QSV_NUMPROCESSORS, QSV_NUMPROCESSORS, &cores, sizeof cores),
            NO_ERROR);
  const ULONG threads = tavin::SearchThreads();
  EXPECT_EQ(threads, cores < 4 ? cores : 4u);
  ktx::ArmFault("DosQuerySysInfo", ERROR_INVALID_PARAMETER);
  EXPECT_EQ(tavin::SearchThreads(), 1u);
}

}  // namespace
