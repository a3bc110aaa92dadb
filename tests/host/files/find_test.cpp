// The directory search on real trees: patterns, order, selection by the
// search attribute, buffers, links, handles and every code it answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/find_pattern.h"
#include "host/linux/files/probe_pool.h"
#include "host/linux/files/read_ahead.h"
#include "support/scratch.h"

namespace {

using tavin_test::ScratchDrive;

constexpr ULONG kEverything =
    FILE_ARCHIVED | FILE_DIRECTORY | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY;
constexpr ULONG kAllFiles = 0x27;
constexpr ULONG kDirectoriesOnly = 0x1037;

struct Found {
  std::string name;
  ULONG attributes;
  ULONG size;
  FDATE date;
  FTIME time;
};

// Every entry of a search, fetched `per_call` at a time; the first code
// that was not NO_ERROR goes to `last`.
std::vector<Found> List(const std::string& spec, ULONG attributes, APIRET* last = nullptr,
                        ULONG per_call = 1) {
  std::vector<Found> found;
  std::vector<unsigned char> buffer(per_call * sizeof(FILEFINDBUF3) + 8);
  HDIR handle = HDIR_CREATE;
  ULONG count = per_call;
  APIRET rc = DosFindFirst(spec.c_str(), &handle, attributes, buffer.data(),
                           static_cast<ULONG>(buffer.size()), &count, FIL_STANDARD);
  bool open = rc == NO_ERROR;
  while (rc == NO_ERROR) {
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, per_call);
    size_t offset = 0;
    for (ULONG i = 0; i < count; ++i) {
      FILEFINDBUF3 entry;
      std::memcpy(&entry, buffer.data() + offset, std::min(sizeof entry, buffer.size() - offset));
      EXPECT_EQ(offset % 4, 0u);
      EXPECT_EQ(entry.cchName, std::strlen(entry.achName));
      found.push_back({entry.achName, entry.attrFile, entry.cbFile, entry.fdateLastWrite,
                       entry.ftimeLastWrite});
      EXPECT_EQ(entry.oNextEntryOffset == 0, i + 1 == count);
      offset += entry.oNextEntryOffset;
    }
    count = per_call;
    rc = DosFindNext(handle, buffer.data(), static_cast<ULONG>(buffer.size()), &count);
  }
  if (open) {
    EXPECT_EQ(DosFindClose(handle), NO_ERROR);
  }
  if (last != nullptr) *last = rc;
  return found;
}

std::vector<std::string> Names(const std::string& spec, ULONG attributes, APIRET* last = nullptr) {
  std::vector<std::string> names;
  for (const Found& f : List(spec, attributes, last)) names.push_back(f.name);
  return names;
}

APIRET FirstCode(const std::string& spec, ULONG attributes = kEverything,
                 ULONG size = sizeof(FILEFINDBUF3), ULONG count = 1) {
  std::vector<unsigned char> buffer(sizeof(FILEFINDBUF3));
  HDIR handle = HDIR_CREATE;
  APIRET rc =
      DosFindFirst(spec.c_str(), &handle, attributes, buffer.data(), size, &count, FIL_STANDARD);
  if (rc == NO_ERROR) {
    EXPECT_EQ(DosFindClose(handle), NO_ERROR);
  }
  return rc;
}

void SetHostAttributes(const std::string& path, unsigned char bits) {
  ASSERT_EQ(setxattr(path.c_str(), "user.ktx.attrib", &bits, 1, 0), 0);
}

TEST(FindPattern, MatchesByTheHostsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*", "anything.at.all", true},
      {"*.*", "README", true},
      {"*.*", ".profile", true},
      {"*.TXT", "notes.txt", true},
      {"*.txt", "NOTES.TXT", true},
      {"*.txt", "notes.txt.bak", false},
      {"README.*", "README", true},
      {"README.*", "readme.md", true},
      {"README.*", "READMEX", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"*a*b*c", "xxaxxbxxcx", false},
      {"*a*b*c", "xxaxxbxxc", true},
      {"a*", "A", true},
      {"**", "", true},
      {"x.*", "x.", true},
      {"report", "REPORT", true},
      {"ä*", "Ä", false},
      {"*.", "name.", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ktx::MatchesSearchPattern(c.pattern, c.name), c.matches)
        << c.pattern << " against " << c.name;
  }
}

class FindTest : public ::testing::Test {
 protected:
  ScratchDrive scratch_;
};

TEST_F(FindTest, DeliversDotEntriesFirstThenNamesInUppercasedByteOrder) {
  scratch_.MakeDir("d");
  for (const char* name : {"b.txt", "a.txt", "A.TXT", "_z", "!bang", "Zeta", "c"}) {
    scratch_.WriteFile(std::string("d/") + name, "x");
  }
  scratch_.MakeDir("d/Middle");
  std::vector<std::string> want = {".",     "..", "!bang",  "A.TXT", "a.txt",
                                   "b.txt", "c",  "Middle", "Zeta",  "_z"};
  EXPECT_EQ(Names("T:\\d\\*", kEverything), want);
  // Many to a call, the same list.
  std::vector<std::string> batched;
  for (const Found& f : List("T:\\d\\*", kEverything, nullptr, 4)) batched.push_back(f.name);
  EXPECT_EQ(batched, want);
  // Names alike in their first 8 bytes but for case, or one beginning
  // another, sort by what follows, then by length, then by their bytes.
  scratch_.MakeDir("long");
  for (const char* name : {"abcdefghZ", "ABCDEFGHa", "abcdefgh", "ABCDEFGH", "abcdefghij",
                           "abcdefg", "abcdefgh0", "ABCDEFGHIJ"}) {
    scratch_.WriteFile(std::string("long/") + name, "x");
  }
  EXPECT_EQ(Names("T:\\long\\*", kAllFiles),
            (std::vector<std::string>{"abcdefg", "ABCDEFGH", "abcdefgh", "abcdefgh0", "ABCDEFGHa",
                                      "ABCDEFGHIJ", "abcdefghij", "abcdefghZ"}));
  // No dot entries at a drive's root.
  EXPECT_EQ(Names("T:\\*", kEverything), (std::vector<std::string>{"d", "long"}));
  EXPECT_EQ(Names("t:/D/*.txt", kEverything),
            (std::vector<std::string>{"A.TXT", "a.txt", "b.txt"}));
}

TEST_F(FindTest, SelectsByTheSearchAttributeAndItsMustHaveBits) {
  scratch_.MakeDir("d/sub");
  scratch_.MakeDir("d/.hiddendir");
  scratch_.WriteFile("d/plain", "x");
  scratch_.WriteFile("d/.dotted", "x");
  scratch_.WriteFile("d/system", "x");
  scratch_.WriteFile("d/readonly", "x");
  SetHostAttributes(scratch_.Path("d/system"), FILE_SYSTEM);
  ASSERT_EQ(chmod(scratch_.Path("d/readonly").c_str(), 0444), 0);
  struct Case {
    ULONG attributes;
    std::vector<std::string> names;
  } cases[] = {
      {0, {"plain", "readonly"}},
      {kAllFiles, {".dotted", "plain", "readonly", "system"}},
      {kDirectoriesOnly, {".", "..", ".hiddendir", "sub"}},
      {0x37, {".", "..", ".dotted", ".hiddendir", "plain", "readonly", "sub", "system"}},
      {FILE_DIRECTORY, {".", "..", "plain", "readonly", "sub"}},
      {FILE_HIDDEN | MUST_HAVE_HIDDEN, {".dotted"}},
      {kEverything | MUST_HAVE_HIDDEN | MUST_HAVE_DIRECTORY, {".hiddendir"}},
      {kEverything | MUST_HAVE_READONLY, {"readonly"}},
      {kEverything | MUST_HAVE_SYSTEM, {"system"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names("T:\\d\\*", c.attributes), c.names) << std::hex << c.attributes;
  }
  std::map<std::string, ULONG> attributes;
  for (const Found& f : List("T:\\d\\*", kEverything)) attributes[f.name] = f.attributes;
  EXPECT_EQ(attributes["readonly"], FILE_ARCHIVED | FILE_READONLY);
  EXPECT_EQ(attributes["sub"], FILE_DIRECTORY);
  EXPECT_EQ(attributes[".hiddendir"], FILE_DIRECTORY | FILE_HIDDEN);
  EXPECT_EQ(attributes["system"], FILE_SYSTEM);
}

TEST_F(FindTest, ReportsSizesDatesAndNamesWithoutWildcards) {
  scratch_.WriteFile("Report.TXT", std::string(1234, 'x'));
  struct tm local {};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 5;
  local.tm_hour = 14;
  local.tm_min = 7;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  struct timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("Report.TXT").c_str(), times, 0), 0);
  // A sparse file above 4 GiB reports the largest size.
  int fd = open(scratch_.Path("huge").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  close(fd);

  std::vector<Found> found = List("report.txt", kAllFiles);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Report.TXT");
  EXPECT_EQ(found[0].size, 1234u);
  EXPECT_EQ(found[0].date.value, (44 << 9) | (3 << 5) | 5);
  EXPECT_EQ(found[0].time.value, (14 << 11) | (7 << 5) | 4);
  found = List("T:\\HUGE", kAllFiles);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, 4294967295u);
}

TEST_F(FindTest, TheSixtyFourBitLevelGivesTrueSizes) {
  scratch_.WriteFile("small", std::string(1234, 'x'));
  int fd = open(scratch_.Path("huge").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 5LL << 30), 0);
  close(fd);
  scratch_.MakeDir("dir");
  // Both entries in one call, each on a 4-byte boundary and linked.
  std::vector<unsigned char> buffer(2 * sizeof(FILEFINDBUF64));
  HDIR handle = HDIR_CREATE;
  ULONG count = 2;
  ASSERT_EQ(DosFindFirst("T:\\*", &handle, kAllFiles, buffer.data(),
                         static_cast<ULONG>(buffer.size()), &count, FIL_STANDARD64),
            NO_ERROR);
  ASSERT_EQ(count, 2u);
  FILEFINDBUF64 first, second;
  std::memcpy(&first, buffer.data(), sizeof first);
  ASSERT_EQ(first.oNextEntryOffset % 4, 0u);
  std::memcpy(&second, buffer.data() + first.oNextEntryOffset,
              std::min(sizeof second, buffer.size() - first.oNextEntryOffset));
  EXPECT_STREQ(first.achName, "huge");
  EXPECT_EQ(first.cbFile, 5ULL << 30);
  EXPECT_STREQ(second.achName, "small");
  EXPECT_EQ(second.cbFile, 1234u);
  EXPECT_EQ(second.oNextEntryOffset, 0u);
  // DosFindNext keeps the level of its search.
  count = 1;
  EXPECT_EQ(DosFindNext(handle, buffer.data(), static_cast<ULONG>(buffer.size()), &count),
            ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindClose(handle), NO_ERROR);
  handle = HDIR_CREATE;
  count = 1;
  ASSERT_EQ(DosFindFirst("T:\\dir", &handle, kDirectoriesOnly, buffer.data(),
                         static_cast<ULONG>(buffer.size()), &count, FIL_STANDARD64),
            NO_ERROR);
  std::memcpy(&first, buffer.data(), sizeof first);
  EXPECT_EQ(first.cbFile, 0u);
  EXPECT_EQ(first.attrFile & FILE_DIRECTORY, FILE_DIRECTORY);
  EXPECT_EQ(DosFindClose(handle), NO_ERROR);
  // The record is 8 bytes longer in front of the name: "huge" needs 37 + 5.
  for (ULONG size : {41u, 42u}) {
    handle = HDIR_CREATE;
    count = 1;
    APIRET rc =
        DosFindFirst("T:\\huge", &handle, kAllFiles, buffer.data(), size, &count, FIL_STANDARD64);
    EXPECT_EQ(rc, size == 41 ? ERROR_BUFFER_OVERFLOW : NO_ERROR) << size;
    if (rc == NO_ERROR) DosFindClose(handle);
  }
}

// A search at `level` that delivers one entry a call, each as its name
// and directory bit; at FIL_NAMESONLY every other field must be 0.
class SearchAt {
 public:
  using Entry = std::pair<std::string, bool>;
  SearchAt(const std::string& spec, ULONG attributes, ULONG level) : level_(level) {
    ULONG count = 1;
    rc_ = DosFindFirst(spec.c_str(), &handle_, attributes, buffer_, sizeof buffer_, &count, level);
    open_ = rc_ == NO_ERROR;
    if (open_) Take();
  }
  ~SearchAt() {
    if (open_) {
      EXPECT_EQ(DosFindClose(handle_), NO_ERROR);
    }
  }
  // Every entry, those still to come fetched now.
  std::vector<Entry> All() {
    while (rc_ == NO_ERROR) {
      ULONG count = 1;
      rc_ = DosFindNext(handle_, buffer_, sizeof buffer_, &count);
      if (rc_ == NO_ERROR) Take();
    }
    EXPECT_TRUE(rc_ == ERROR_NO_MORE_FILES || !open_) << rc_;
    return found_;
  }

 private:
  void Take() {
    if (level_ == FIL_STANDARD) {
      FILEFINDBUF3 e;
      std::memcpy(&e, buffer_, sizeof e);
      found_.emplace_back(e.achName, (e.attrFile & FILE_DIRECTORY) != 0);
      return;
    }
    FILEFINDBUF64 e;
    std::memcpy(&e, buffer_, sizeof e);
    found_.emplace_back(e.achName, (e.attrFile & FILE_DIRECTORY) != 0);
    EXPECT_EQ(e.cchName, std::strlen(e.achName));
    if (level_ == FIL_NAMESONLY) {
      EXPECT_EQ(e.attrFile & ~ULONG{FILE_DIRECTORY}, 0u) << e.achName;
      EXPECT_EQ(e.cbFile, 0u) << e.achName;
      EXPECT_EQ(e.fdateLastWrite.value, 0) << e.achName;
      EXPECT_EQ(e.ftimeLastWrite.value, 0) << e.achName;
    }
  }

  ULONG level_;
  APIRET rc_;
  bool open_ = false;
  HDIR handle_ = HDIR_CREATE;
  unsigned char buffer_[sizeof(FILEFINDBUF64)];
  std::vector<Entry> found_;
};

// The names-only level lists what the standard level lists, in its order
// and with the same directory bit: through links to files and to
// directories, dangling ones, rings and links back up, with hidden and
// system entries, for search attributes that select by the directory bit
// alone and for those that select by more (whose entries are looked at).
// Entries removed while a search is open are given at both levels as read.
TEST_F(FindTest, TheNamesOnlyLevelListsWhatTheStandardLevelLists) {
  scratch_.MakeDir("t/sub/deeper");
  scratch_.MakeDir("t/.hiddendir");
  scratch_.MakeDir("t/marked-dir");
  for (const char* name :
       {"t/plain", "t/.dotfile", "t/marked", "t/system", "t/Upper", "t/sub/inner"}) {
    scratch_.WriteFile(name, "x");
  }
  SetHostAttributes(scratch_.Path("t/marked"), FILE_HIDDEN);
  SetHostAttributes(scratch_.Path("t/marked-dir"), FILE_HIDDEN);
  SetHostAttributes(scratch_.Path("t/system"), FILE_SYSTEM);
  ASSERT_EQ(symlink("plain", scratch_.Path("t/tofile").c_str()), 0);
  ASSERT_EQ(symlink("sub", scratch_.Path("t/todir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", scratch_.Path("t/dangling").c_str()), 0);
  ASSERT_EQ(symlink("ring", scratch_.Path("t/ring").c_str()), 0);
  ASSERT_EQ(symlink("..", scratch_.Path("t/sub/up").c_str()), 0);
  const char* specs[] = {"T:\\t\\*",        "T:\\t\\*.*",   "T:\\t\\t*",   "T:\\t\\sub\\*",
                         "T:\\t\\todir\\*", "T:\\t\\plain", "T:\\t\\TODIR"};
  const ULONG attributes[] = {kAllFiles,
                              kDirectoriesOnly,
                              kEverything,
                              FILE_NORMAL,
                              FILE_DIRECTORY,
                              kEverything | MUST_HAVE_HIDDEN,
                              kEverything | MUST_HAVE_DIRECTORY | MUST_HAVE_SYSTEM};
  for (const char* spec : specs) {
    for (ULONG wanted : attributes) {
      SCOPED_TRACE(std::string(spec) + " " + std::to_string(wanted));
      std::vector<SearchAt::Entry> standard = SearchAt(spec, wanted, FIL_STANDARD).All();
      EXPECT_EQ(SearchAt(spec, wanted, FIL_NAMESONLY).All(), standard);
    }
  }
  EXPECT_EQ(SearchAt("T:\\t\\*", kAllFiles, FIL_NAMESONLY).All().size(), 8u);
  EXPECT_EQ(SearchAt("T:\\t\\*", kDirectoriesOnly, FIL_NAMESONLY).All().size(), 6u);

  SearchAt standard("T:\\t\\*", kEverything, FIL_STANDARD);
  SearchAt names("T:\\t\\*", kEverything, FIL_NAMESONLY);
  for (const char* name : {"t/plain", "t/tofile", "t/todir", "t/Upper"}) {
    ASSERT_EQ(unlink(scratch_.Path(name).c_str()), 0);
  }
  std::filesystem::remove_all(scratch_.Path("t/sub"));
  std::vector<SearchAt::Entry> read = standard.All();
  EXPECT_EQ(read.size(), 14u);
  EXPECT_EQ(names.All(), read);
}

TEST_F(FindTest, FollowsLinksAndCutsLoopsBackToAncestors) {
  scratch_.MakeDir("a/b");
  scratch_.WriteFile("a/target", "12345");
  ASSERT_EQ(symlink("target", scratch_.Path("a/tolink").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", scratch_.Path("a/dangling").c_str()), 0);
  ASSERT_EQ(symlink("..", scratch_.Path("a/b/up").c_str()), 0);
  ASSERT_EQ(symlink(scratch_.path().c_str(), scratch_.Path("a/b/top").c_str()), 0);
  ASSERT_EQ(symlink("b", scratch_.Path("a/sideways").c_str()), 0);

  std::vector<Found> found = List("T:\\a\\*", kAllFiles);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, "dangling");
  EXPECT_EQ(found[0].size, 0u);
  EXPECT_EQ(found[2].name, "tolink");
  EXPECT_EQ(found[2].size, 5u);
  EXPECT_EQ(Names("T:\\a\\b\\*", kDirectoriesOnly),
            (std::vector<std::string>{".", "..", "top", "up"}));
  // Links that lead nowhere in other ways are dangling too: through a
  // file, to themselves, round in a ring.
  scratch_.MakeDir("broken");
  scratch_.WriteFile("broken/file", "x");
  ASSERT_EQ(symlink("file/sub", scratch_.Path("broken/throughfile").c_str()), 0);
  ASSERT_EQ(symlink("self", scratch_.Path("broken/self").c_str()), 0);
  ASSERT_EQ(symlink("ring2", scratch_.Path("broken/ring1").c_str()), 0);
  ASSERT_EQ(symlink("ring1", scratch_.Path("broken/ring2").c_str()), 0);
  found = List("T:\\broken\\*", kAllFiles);
  std::vector<std::string> names;
  for (const Found& f : found) {
    names.push_back(f.name);
    if (f.name != "file") {
      EXPECT_EQ(f.size, 0u) << f.name;
      EXPECT_EQ(f.attributes & FILE_DIRECTORY, 0u) << f.name;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"file", "ring1", "ring2", "self", "throughfile"}));
  // A link that leads to a directory elsewhere is searched like it.
  EXPECT_EQ(Names("T:\\a\\sideways\\*", kDirectoriesOnly),
            (std::vector<std::string>{".", "..", "top", "up"}));
  // Links back to an ancestor are searched as empty.
  EXPECT_EQ(FirstCode("T:\\a\\b\\up\\*"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FirstCode("T:\\a\\b\\top\\*"), ERROR_PATH_NOT_FOUND);
}

// ".." is the directory the name was reached from, its attributes too:
// through a link, the directory the link is in.
TEST_F(FindTest, DotDotIsTheLogicalParentAlsoThroughALink) {
  scratch_.MakeDir("hidden/sub");
  SetHostAttributes(scratch_.Path("hidden"), FILE_HIDDEN);
  ASSERT_EQ(symlink("hidden/sub", scratch_.Path("linked").c_str()), 0);
  struct Case {
    const char* spec;
    ULONG parent_hidden;
  } cases[] = {{"T:\\hidden\\sub\\*", FILE_HIDDEN}, {"T:\\linked\\*", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    std::vector<Found> found = List(c.spec, kDirectoriesOnly);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].name, "..");
    EXPECT_EQ(found[1].attributes & FILE_HIDDEN, c.parent_hidden);
  }
}

TEST_F(FindTest, PassesOverNamesThatHostSyntaxCannotWrite) {
  scratch_.WriteFile("back\\slash", "x");
  scratch_.WriteFile("fine", "x");
  EXPECT_EQ(Names("*", kAllFiles), std::vector<std::string>{"fine"});
}

TEST_F(FindTest, AnswersTheHostCodes) {
  scratch_.MakeDir("d");
  scratch_.WriteFile("d/file", "x");
  std::string long_name(256, 'n');
  std::string deep = "T:";
  while (deep.size() < 260) deep += "\\abcdefgh";
  struct Case {
    std::string spec;
    APIRET code;
  } cases[] = {
      {"T:\\missing\\*", ERROR_PATH_NOT_FOUND},
      {"T:\\d\\file\\*", ERROR_PATH_NOT_FOUND},
      {"T:\\d\\*.none", ERROR_NO_MORE_FILES},
      {"T:\\d\\nosuch", ERROR_NO_MORE_FILES},
      {"T:\\d*\\file", ERROR_INVALID_NAME},
      {"T:\\?\\file", ERROR_INVALID_NAME},
      {"", ERROR_INVALID_NAME},
      {"T:\\d\\", ERROR_INVALID_NAME},
      {"T:\\d\\" + long_name, ERROR_FILENAME_EXCED_RANGE},
      {"T:\\" + long_name + "\\*", ERROR_FILENAME_EXCED_RANGE},
      {deep + "\\*", ERROR_FILENAME_EXCED_RANGE},
      {"Q:\\*", ERROR_INVALID_DRIVE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FirstCode(c.spec), c.code) << c.spec;
  }
  EXPECT_EQ(FirstCode("T:\\d\\*", kEverything, sizeof(FILEFINDBUF3), 0), ERROR_INVALID_PARAMETER);
  // A buffer too small for one entry: "file" needs 29 + 5 bytes.
  EXPECT_EQ(FirstCode("T:\\d\\file", kAllFiles, 33), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(FirstCode("T:\\d\\file", kAllFiles, 34), NO_ERROR);

  unsigned char buffer[sizeof(FILEFINDBUF3)];
  ULONG count = 1;
  EXPECT_EQ(DosFindNext(77, buffer, sizeof buffer, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindNext(HDIR_CREATE, buffer, sizeof buffer, &count), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindClose(0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFindClose(123456), ERROR_INVALID_HANDLE);
  HDIR handle = 500;
  EXPECT_EQ(
      DosFindFirst("T:\\d\\*", &handle, kEverything, buffer, sizeof buffer, &count, FIL_STANDARD),
      ERROR_INVALID_HANDLE);
  handle = HDIR_CREATE;
  EXPECT_EQ(DosFindFirst("T:\\d\\*", &handle, kEverything, buffer, sizeof buffer, &count, 2),
            ERROR_INVALID_PARAMETER);
}

TEST_F(FindTest, RefusesADirectoryThatCannotBeRead) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  scratch_.MakeDir("locked");
  scratch_.WriteFile("locked/file", "x");
  ASSERT_EQ(chmod(scratch_.Path("locked").c_str(), 0), 0);
  EXPECT_EQ(FirstCode("T:\\locked\\*"), ERROR_ACCESS_DENIED);
  ASSERT_EQ(chmod(scratch_.Path("locked").c_str(), 0755), 0);
}

TEST_F(FindTest, SmallBufferKeepsTheEntryForTheNextCall) {
  scratch_.WriteFile("a", "x");
  scratch_.WriteFile("a-much-longer-name", "x");
  unsigned char buffer[sizeof(FILEFINDBUF3)];
  HDIR handle = HDIR_CREATE;
  ULONG count = 5;
  ASSERT_EQ(DosFindFirst("*", &handle, kAllFiles, buffer, 40, &count, FIL_STANDARD), NO_ERROR);
  EXPECT_EQ(count, 1u);
  count = 5;
  EXPECT_EQ(DosFindNext(handle, buffer, 40, &count), ERROR_BUFFER_OVERFLOW);
  count = 5;
  ASSERT_EQ(DosFindNext(handle, buffer, sizeof buffer, &count), NO_ERROR);
  EXPECT_EQ(count, 1u);
  FILEFINDBUF3 entry;
  std::memcpy(&entry, buffer, sizeof entry);
  EXPECT_STREQ(entry.achName, "a-much-longer-name");
  count = 1;
  EXPECT_EQ(DosFindNext(handle, buffer, sizeof buffer, &count), ERROR_NO_MORE_FILES);
  EXPECT_EQ(DosFindClose(handle), NO_ERROR);
  EXPECT_EQ(DosFindClose(handle), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, SearchOfARemovedDirectoryEndsCleanly) {
  scratch_.MakeDir("gone");
  for (int i = 0; i < 5; ++i) scratch_.WriteFile("gone/f" + std::to_string(i), "x");
  unsigned char buffer[sizeof(FILEFINDBUF3)];
  HDIR handle = HDIR_CREATE;
  ULONG count = 1;
  ASSERT_EQ(
      DosFindFirst("T:\\gone\\*", &handle, kAllFiles, buffer, sizeof buffer, &count, FIL_STANDARD),
      NO_ERROR);
  for (int i = 0; i < 5; ++i) unlink(scratch_.Path("gone/f" + std::to_string(i)).c_str());
  ASSERT_EQ(rmdir(scratch_.Path("gone").c_str()), 0);
  APIRET rc;
  int more = 0;
  while ((rc = DosFindNext(handle, buffer, sizeof buffer, &(count = 1))) == NO_ERROR) ++more;
  EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
  EXPECT_LE(more, 4);
  EXPECT_EQ(DosFindClose(handle), NO_ERROR);
  EXPECT_EQ(FirstCode("T:\\gone\\*"), ERROR_PATH_NOT_FOUND);
}

TEST_F(FindTest, HandlesArePerProcessReusedAndLimited) {
  scratch_.WriteFile("f", "x");
  unsigned char buffer[sizeof(FILEFINDBUF3)];
  std::vector<HDIR> handles;
  APIRET rc = NO_ERROR;
  while (handles.size() < 2000) {
    HDIR handle = HDIR_CREATE;
    ULONG count = 1;
    rc = DosFindFirst("f", &handle, kAllFiles, buffer, sizeof buffer, &count, FIL_STANDARD);
    if (rc != NO_ERROR) break;
    handles.push_back(handle);
  }
  EXPECT_EQ(rc, ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(handles.size(), 1024u);
  // The system handle is there on top, and a closed handle comes back.
  HDIR system = HDIR_SYSTEM;
  ULONG count = 1;
  EXPECT_EQ(DosFindFirst("f", &system, kAllFiles, buffer, sizeof buffer, &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_EQ(system, HDIR_SYSTEM);
  EXPECT_EQ(DosFindClose(HDIR_SYSTEM), NO_ERROR);
  HDIR freed = handles[10];
  EXPECT_EQ(DosFindClose(freed), NO_ERROR);
  HDIR again = HDIR_CREATE;
  EXPECT_EQ(DosFindFirst("f", &again, kAllFiles, buffer, sizeof buffer, &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_EQ(again, freed);
  // A handle given again restarts its search.
  EXPECT_EQ(DosFindFirst("f", &again, kAllFiles, buffer, sizeof buffer, &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_EQ(again, freed);
  handles[10] = again;
  for (HDIR handle : handles) EXPECT_EQ(DosFindClose(handle), NO_ERROR);
}

TEST_F(FindTest, SearchesOnManyThreadsAtOnceKeepTheirOwnHandles) {
  for (int i = 0; i < 20; ++i) scratch_.WriteFile("f" + std::to_string(100 + i), "x");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&failures] {
      for (int round = 0; round < 50; ++round) {
        unsigned char buffer[sizeof(FILEFINDBUF3)];
        HDIR handle = HDIR_CREATE;
        ULONG count = 1;
        int seen = 0;
        APIRET rc =
            DosFindFirst("T:\\f*", &handle, kAllFiles, buffer, sizeof buffer, &count, FIL_STANDARD);
        while (rc == NO_ERROR) {
          ++seen;
          count = 1;
          rc = DosFindNext(handle, buffer, sizeof buffer, &count);
        }
        if (rc != ERROR_NO_MORE_FILES || seen != 20 || DosFindClose(handle) != NO_ERROR) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// The threads of this process.
size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// The threads once those that have been joined are gone from /proc too
// (a joined thread can still be listed for a moment), waiting at most 10 s.
size_t ThreadCountAfterJoins(size_t expected) {
  size_t count = ThreadCount();
  for (int i = 0; i < 1000 && count != expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    count = ThreadCount();
  }
  return count;
}

// An open search, closed on every path.
class OpenSearch {
 public:
  OpenSearch(const std::string& spec, ULONG attributes) {
    ULONG count = 1;
    rc = DosFindFirst(spec.c_str(), &handle, attributes, buffer, sizeof buffer, &count,
                      FIL_STANDARD);
  }
  ~OpenSearch() { Close(); }
  void Close() {
    if (rc == NO_ERROR) {
      EXPECT_EQ(DosFindClose(handle), NO_ERROR);
    }
    rc = ERROR_INVALID_HANDLE;
  }
  APIRET rc;
  HDIR handle = HDIR_CREATE;
  unsigned char buffer[sizeof(FILEFINDBUF3)];
};

TEST_F(FindTest, SearchesStartedWhileAnotherIsOpenSeeEveryChangeMadeBefore) {
  scratch_.MakeDir("d");
  for (int i = 0; i < 40; ++i) scratch_.WriteFile("d/f" + std::to_string(100 + i), "x");
  const std::string spec = "T:\\d\\*";
  auto attributes_of = [&](const std::string& name) {
    for (const Found& f : List(spec, kEverything)) {
      if (f.name == name) return f.attributes;
    }
    return ULONG{0xFFFF};
  };
  // A directory last changed an hour ago: its reading can be shared.
  timespec hour_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("d").c_str(), hour_ago, 0), 0);
  ktx::ArmFault("ReadDirectory", NO_ERROR, UINT32_MAX);  // counts only
  OpenSearch open(spec, kEverything);
  ASSERT_EQ(open.rc, NO_ERROR);
  EXPECT_EQ(Names(spec, kDirectoriesOnly), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(ktx::FaultCalls("ReadDirectory"), 1u);
  // An entry added, one removed: the directory changed.
  scratch_.WriteFile("d/new", "x");
  ASSERT_EQ(unlink(scratch_.Path("d/f100").c_str()), 0);
  std::vector<std::string> names = Names(spec, kAllFiles);
  ASSERT_EQ(names.size(), 40u);
  EXPECT_EQ(names.front(), "f101");
  EXPECT_EQ(names.back(), "new");
  // An entry changed through the host: its directory does not show it.
  FILESTATUS3 status;
  ASSERT_EQ(DosQueryPathInfo("T:\\d\\f101", FIL_STANDARD, &status, sizeof status), NO_ERROR);
  status.attrFile = FILE_READONLY;
  ASSERT_EQ(DosSetPathInfo("T:\\d\\f101", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
  EXPECT_EQ(attributes_of("f101"), ULONG{FILE_READONLY});
  // Once no search is open, nothing is kept: a change from outside shows.
  open.Close();
  ASSERT_EQ(chmod(scratch_.Path("d/f102").c_str(), 0444), 0);
  EXPECT_EQ(attributes_of("f102"), ULONG{FILE_ARCHIVED | FILE_READONLY});
  // The directory replaced by another of the same name.
  OpenSearch again(spec, kEverything);
  ASSERT_EQ(again.rc, NO_ERROR);
  std::filesystem::remove_all(scratch_.Path("d"));
  scratch_.MakeDir("d");
  scratch_.WriteFile("d/only", "x");
  EXPECT_EQ(Names(spec, kAllFiles), std::vector<std::string>{"only"});
  ktx::DisarmAllFaults();
}

// A walk searches each subdirectory while the search of its parent is
// open; a subdirectory replaced by a link since the parent was read is
// judged as the link it now is.
TEST_F(FindTest, SubdirectoryReplacedByALinkWhileItsParentIsSearched) {
  scratch_.MakeDir("elsewhere/inner");
  struct Case {
    const char* target;
    APIRET code;
  } cases[] = {{"..", ERROR_PATH_NOT_FOUND}, {"../elsewhere", ERROR_NO_MORE_FILES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::filesystem::remove_all(scratch_.Path("p"));
    scratch_.MakeDir("p/c");
    // Changed an hour ago: the parent's reading is shared.
    timespec hour_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("p").c_str(), hour_ago, 0), 0);
    OpenSearch parent("T:\\p\\*", kDirectoriesOnly);
    ASSERT_EQ(parent.rc, NO_ERROR);
    EXPECT_EQ(Names("T:\\p\\c\\*", kDirectoriesOnly), (std::vector<std::string>{".", ".."}));
    ASSERT_EQ(rmdir(scratch_.Path("p/c").c_str()), 0);
    ASSERT_EQ(symlink(c.target, scratch_.Path("p/c").c_str()), 0);
    APIRET last = NO_ERROR;
    std::vector<std::string> names = Names("T:\\p\\c\\*", kDirectoriesOnly, &last);
    EXPECT_EQ(last, c.code);
    if (c.code == ERROR_NO_MORE_FILES) {
      EXPECT_EQ(names, (std::vector<std::string>{".", "..", "inner"}));
    }
  }
}

// Inside a walk, "." and ".." of a subdirectory show the attributes they
// have when it is searched, whatever its parent's search saw before.
TEST_F(FindTest, DotEntriesOfASubdirectoryShowTheirAttributesOfNow) {
  struct Case {
    const char* child;
    const char* marked_after;  // given S after the parent's search started
    ULONG dot, dot_dot;
  } cases[] = {
      {"c", nullptr, FILE_DIRECTORY, FILE_DIRECTORY | FILE_HIDDEN},
      {".c", nullptr, FILE_DIRECTORY, FILE_DIRECTORY | FILE_HIDDEN},
      {"c", "p/c", FILE_DIRECTORY | FILE_SYSTEM, FILE_DIRECTORY | FILE_HIDDEN},
      {"c", "p", FILE_DIRECTORY, FILE_DIRECTORY | FILE_SYSTEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.child) + " " + (c.marked_after ? c.marked_after : "-"));
    std::filesystem::remove_all(scratch_.Path("p"));
    scratch_.MakeDir(std::string("p/") + c.child);
    SetHostAttributes(scratch_.Path("p"), FILE_HIDDEN);
    timespec hour_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("p").c_str(), hour_ago, 0), 0);
    OpenSearch parent("T:\\p\\*", kDirectoriesOnly);
    ASSERT_EQ(parent.rc, NO_ERROR);
    EXPECT_EQ(Names("T:\\p\\*", kDirectoriesOnly).size(), 3u);  // every entry looked at
    if (c.marked_after != nullptr) SetHostAttributes(scratch_.Path(c.marked_after), FILE_SYSTEM);
    std::vector<Found> found = List(std::string("T:\\p\\") + c.child + "\\*", kDirectoriesOnly);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].attributes, c.dot);
    EXPECT_EQ(found[1].attributes, c.dot_dot);
  }
}

TEST_F(FindTest, LookingThreadsNeverOutliveTheSearchesAndStayBelowTheCores) {
  scratch_.MakeDir("big/sub");
  for (int i = 0; i < 300; ++i) scratch_.WriteFile("big/f" + std::to_string(1000 + i), "x");
  const size_t before = ThreadCount();
  const size_t most = before + std::min<size_t>(ktx::UsableCores(), 4) - 1;
  {
    // Closed after its first entry, long before its last.
    OpenSearch early("T:\\big\\*", kEverything);
    ASSERT_EQ(early.rc, NO_ERROR);
    EXPECT_LE(ThreadCount(), most);
  }
  EXPECT_EQ(ThreadCountAfterJoins(before), before);
  // A search that finds nothing has no handle to hold any thread.
  EXPECT_EQ(FirstCode("T:\\big\\*.none"), ERROR_NO_MORE_FILES);
  EXPECT_EQ(ThreadCountAfterJoins(before), before);
  // Many searches open at once, on several threads, each with all its
  // entries; when all are closed, no thread is left.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&failures, t] {
      std::vector<std::unique_ptr<OpenSearch>> held;
      for (int round = 0; round < 40; ++round) {
        held.push_back(std::make_unique<OpenSearch>((round + t) % 2 ? "T:\\big\\f1*" : "T:\\big\\*",
                                                    kAllFiles));
        if (held.back()->rc != NO_ERROR) ++failures;
        if (Names("T:\\big\\*", kAllFiles).size() != 300) ++failures;
        if (Names("T:\\big\\*", kDirectoriesOnly).size() != 3) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ThreadCountAfterJoins(before), before);
  // In a walk, the threads a subdirectory started stay for the next ones
  // while the parent's search is open, and stop when it closes.
  timespec hour_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("").c_str(), hour_ago, 0), 0);
  {
    OpenSearch parent("T:\\*", kDirectoriesOnly);
    ASSERT_EQ(parent.rc, NO_ERROR);
    EXPECT_EQ(Names("T:\\big\\*", kAllFiles).size(), 300u);
    EXPECT_LE(ThreadCount(), most);
  }
  EXPECT_EQ(ThreadCountAfterJoins(before), before);
}

}  // namespace

namespace {

// A walk as SysFileTree makes it, through searches with FIND_WALK (or
// without): each directory's entries, then each subdirectory's walk while
// the directory's search for them is open. Names are the walk's relative
// paths, a directory's with a trailing "/".
void Walk(const std::string& directory, ULONG walk, std::vector<std::string>* names,
          const std::string& relative = "") {
  for (const SearchAt::Entry& entry :
       SearchAt(directory + "\\*", kEverything | walk, FIL_NAMESONLY).All()) {
    if (entry.first == "." || entry.first == "..") continue;
    names->push_back(relative + entry.first + (entry.second ? "/" : ""));
  }
  SearchAt subdirectories(directory + "\\*", kDirectoriesOnly | walk, FIL_NAMESONLY);
  for (const SearchAt::Entry& entry : subdirectories.All()) {
    if (entry.first == "." || entry.first == "..") continue;
    Walk(directory + "\\" + entry.first, walk, names, relative + entry.first + "/");
  }
}

// Waits at most 30 s for the listings read ahead to reach `count`.
bool ReadAheadReaches(size_t count) {
  for (int i = 0; i < 3000 && ktx::ReadAhead::ListingsRead() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ktx::ReadAhead::ListingsRead() >= count;
}

void SetHourOld(const std::string& path) {
  timespec hour_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), hour_ago, 0), 0);
}

}  // namespace

// A walk's directories are read ahead, and what it lists is what it lists
// without: the same names in the same order, also where a directory was
// replaced or changed after it was read ahead. At most a fixed number of
// listings are held ahead of a walk that does not go on, and no thread of
// the reading outlives the walk's searches.
TEST_F(FindTest, AWalkReadAheadListsWhatItWouldWithoutAndSeesEveryChange) {
  if (ktx::UsableCores() < ktx::ReadAhead::kFromCores) {
    GTEST_SKIP() << "too few cores: nothing is read ahead";
  }
  for (int d = 0; d < 3; ++d) {
    for (int s = 0; s < 3; ++s) {
      std::string dir = "w/d" + std::to_string(d) + "/s" + std::to_string(s);
      scratch_.MakeDir(dir + "/leaf");
      scratch_.WriteFile(dir + "/f", "x");
      scratch_.WriteFile(dir + "/leaf/g", "x");
    }
  }
  ASSERT_EQ(symlink("d0", scratch_.Path("w/link").c_str()), 0);
  std::vector<std::string> dirs = {"w"};
  for (size_t i = 0; i < dirs.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path(dirs[i]))) {
      if (entry.is_directory() && !entry.is_symlink()) {
        dirs.push_back(dirs[i] + "/" + entry.path().filename().string());
      }
    }
  }
  for (const std::string& dir : dirs) SetHourOld(scratch_.Path(dir));
  const size_t threads_before = ThreadCount();
  std::vector<std::string> plain, ahead;
  Walk("T:\\w", 0, &plain);
  EXPECT_EQ(plain.size(), 52u);  // 4 in w, 12 in each of d0, d1, d2 and the link
  size_t read_before = ktx::ReadAhead::ListingsRead();
  {
    // The walk's top directory searched first, and the threads given the
    // time to read ahead below it that a loaded machine may not give them
    // during a walk this small.
    SearchAt top("T:\\w\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY);
    ASSERT_TRUE(ReadAheadReaches(read_before + 1));
    Walk("T:\\w", FIND_WALK, &ahead);
  }
  EXPECT_EQ(ahead, plain);
  EXPECT_GT(ktx::ReadAhead::ListingsRead(), read_before);
  EXPECT_EQ(ThreadCountAfterJoins(threads_before), threads_before);

  // Read ahead, then replaced by another directory, or changed in place.
  for (const char* how : {"replaced", "changed"}) {
    SCOPED_TRACE(how);
    read_before = ktx::ReadAhead::ListingsRead();
    SearchAt top("T:\\w\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY);
    SearchAt d1("T:\\w\\d1\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY);
    // d1 and d2, and the three below d1 (d0 may have been passed by):
    // s2 is most likely among them.
    ASSERT_TRUE(ReadAheadReaches(read_before + 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (std::string(how) == "replaced") {
      std::filesystem::remove_all(scratch_.Path("w/d1/s2"));
      scratch_.MakeDir("w/d1/s2");
      scratch_.WriteFile("w/d1/s2/new", "x");
    } else {
      scratch_.WriteFile("w/d1/s2/added", "x");
    }
    SetHourOld(scratch_.Path("w/d1/s2"));
    SetHourOld(scratch_.Path("w/d1"));
    std::vector<std::string> now;
    for (const SearchAt::Entry& e :
         SearchAt("T:\\w\\d1\\s2\\*", kEverything | FIND_WALK, FIL_NAMESONLY).All()) {
      now.push_back(e.first);
    }
    std::vector<std::string> expected = std::string(how) == "replaced"
                                            ? std::vector<std::string>{".", "..", "new"}
                                            : std::vector<std::string>{".", "..", "added", "new"};
    EXPECT_EQ(now, expected);
  }

  // A walk that does not go on holds a bounded number of listings ahead.
  std::filesystem::remove_all(scratch_.Path("w"));
  for (int i = 0; i < 100; ++i) {
    scratch_.MakeDir("many/s" + std::to_string(100 + i));
    SetHourOld(scratch_.Path("many/s" + std::to_string(100 + i)));
  }
  SetHourOld(scratch_.Path("many"));
  read_before = ktx::ReadAhead::ListingsRead();
  {
    SearchAt stalled("T:\\many\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY);
    const size_t bound = ktx::ReadAhead::kReadyListings;
    ASSERT_TRUE(ReadAheadReaches(read_before + bound));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ktx::ReadAhead::ListingsRead(), read_before + bound);
  }
  EXPECT_EQ(ThreadCountAfterJoins(threads_before), threads_before);
}

// Subdirectories queued past the bound of the read-ahead's queue are let
// go, the last in the walk's order first, and queued again when the walk
// takes their parent's listing: the subtree of a directory that comes after
// a wide one is still read ahead.
TEST_F(FindTest, SubdirectoriesLetGoPastTheQueuesBoundAreReadAheadLater) {
  if (ktx::UsableCores() < ktx::ReadAhead::kFromCores) {
    GTEST_SKIP() << "too few cores: nothing is read ahead";
  }
  const size_t wide = ktx::ReadAhead::kQueuedDirectories + 100;
  const size_t after = 100;
  for (size_t i = 0; i < wide; ++i) scratch_.MakeDir("q/a/s" + std::to_string(1000 + i));
  for (size_t i = 0; i < after; ++i) scratch_.MakeDir("q/b/s" + std::to_string(1000 + i));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_.Path("q"))) {
    SetHourOld(entry.path().string());
  }
  SetHourOld(scratch_.Path("q"));
  const size_t read_before = ktx::ReadAhead::ListingsRead();
  SearchAt top("T:\\q\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY);
  // a and b and a full window: by then a's subdirectories filled the queue
  // and let go of b's (those not read yet), which come after them.
  ASSERT_TRUE(ReadAheadReaches(read_before + ktx::ReadAhead::kReadyListings));
  { SearchAt a("T:\\q\\a\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY); }
  const size_t at_b = ktx::ReadAhead::ListingsRead();
  SearchAt b("T:\\q\\b\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY);
  std::vector<SearchAt::Entry> subdirectories = b.All();
  for (const SearchAt::Entry& entry : subdirectories) {
    if (entry.first == "." || entry.first == "..") continue;
    // A walk slow enough for the threads to keep ahead of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SearchAt(std::string("T:\\q\\b\\") + entry.first + "\\*", kDirectoriesOnly | FIND_WALK,
             FIL_NAMESONLY);
  }
  // All but those read before the walk came to b (at most a window).
  EXPECT_GE(ktx::ReadAhead::ListingsRead() - at_b,
            after - ktx::ReadAhead::kReadyListings - 10);
}

namespace {

// A walk at the standard level: each directory's files as "path
// attributes size date time", then each subdirectory's walk while the
// directory's search for them is open.
void FullWalk(const std::string& directory, ULONG walk, std::vector<std::string>* lines,
              const std::string& relative = "") {
  for (const Found& f : List(directory + "\\*", kAllFiles | walk)) {
    lines->push_back(relative + f.name + " " + std::to_string(f.attributes) + " " +
                     std::to_string(f.size) + " " + std::to_string(f.date.value) + " " +
                     std::to_string(f.time.value));
  }
  SearchAt subdirectories(directory + "\\*", kDirectoriesOnly | walk, FIL_NAMESONLY);
  for (const SearchAt::Entry& entry : subdirectories.All()) {
    if (entry.first == "." || entry.first == "..") continue;
    FullWalk(directory + "\\" + entry.first, walk, lines, relative + entry.first + "/");
  }
}

}  // namespace

// The entries of a directory read ahead are looked at as it is read: a
// walk then lists the same attributes, sizes and times as one that reads
// nothing ahead (links, dangling links and hidden entries among them), and
// an entry changed through the host after its directory was read ahead is
// listed as it is now.
TEST_F(FindTest, EntriesLookedAtAheadOfAWalkAreListedAsTheyAreNow) {
  if (ktx::UsableCores() < ktx::ReadAhead::kHelpersFromCores) {
    GTEST_SKIP() << "too few cores: no entry is looked at ahead";
  }
  std::vector<std::string> dirs = {"w"};
  for (int d = 0; d < 3; ++d) {
    for (int s = 0; s < 3; ++s) {
      std::string dir = "w/d" + std::to_string(d) + "/s" + std::to_string(s);
      scratch_.MakeDir(dir);
      scratch_.WriteFile("w/d" + std::to_string(d) + "/g", "x");
      scratch_.WriteFile(dir + "/f", std::string(static_cast<size_t>(d * 3 + s), 'x'));
      scratch_.WriteFile(dir + "/hidden", "x");
      SetHostAttributes(scratch_.Path(dir + "/hidden"), FILE_HIDDEN | FILE_ARCHIVED);
      ASSERT_EQ(symlink("f", scratch_.Path(dir + "/to-f").c_str()), 0);
      ASSERT_EQ(symlink("missing", scratch_.Path(dir + "/dangling").c_str()), 0);
      dirs.push_back("w/d" + std::to_string(d));
      dirs.push_back(dir);
    }
  }
  for (const std::string& dir : dirs) SetHourOld(scratch_.Path(dir));
  std::vector<std::string> plain, ahead;
  FullWalk("T:\\w", 0, &plain);
  // g in each of the three, f, hidden, to-f and dangling in each of the nine
  ASSERT_EQ(plain.size(), 39u);
  size_t read_before = ktx::ReadAhead::ListingsRead();
  {
    SearchAt top("T:\\w\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY);
    List("T:\\w\\*", kAllFiles | FIND_WALK);  // notes the files search's looks
    SearchAt d0("T:\\w\\d0\\*", kDirectoriesOnly | FIND_WALK, FIL_NAMESONLY);
    ASSERT_TRUE(ReadAheadReaches(read_before + 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    FullWalk("T:\\w", FIND_WALK, &ahead);
  }
  EXPECT_EQ(ahead, plain);

  // Read ahead (with its entries looked at), then changed through the host:
  // the files search of d2, open while it holds g, notes its looks before
  // s0, s1 and s2 are read.
  read_before = ktx::ReadAhead::ListingsRead();
  SearchAt files("T:\\w\\d2\\*", kAllFiles | FIND_WALK, FIL_STANDARD);
  ASSERT_TRUE(ReadAheadReaches(read_before + 3));
  FILESTATUS3 status;
  ASSERT_EQ(DosQueryPathInfo("T:\\w\\d2\\s1\\f", FIL_STANDARD, &status, sizeof status), NO_ERROR);
  status.attrFile = FILE_READONLY;
  ASSERT_EQ(DosSetPathInfo("T:\\w\\d2\\s1\\f", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
  std::vector<Found> now = List("T:\\w\\d2\\s1\\*", kAllFiles | FIND_WALK);
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(now[0].name, "dangling");
  auto f = std::find_if(now.begin(), now.end(), [](const Found& e) { return e.name == "f"; });
  ASSERT_NE(f, now.end());
  EXPECT_EQ(f->attributes, ULONG{FILE_READONLY});
}
