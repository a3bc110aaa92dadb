// DosQueryPathInfo and DosSetPathInfo on a scratch drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/filetime.h"
#include "support/scratch.h"

namespace {

using tavin_test::ScratchDrive;

// Runs the path query and set calls on real files in a scratch directory mapped as T:, and checks
// the answers against expected codes and Linux's own stat. Each test starts with an empty
// Docs/Inner and a five-byte Docs/Letter.TXT. Query and FullName go through the host calls while
// Stat bypasses them, so a change made by a set call can be seen from both sides. Names without a
// drive rely on the working directory being the root of T:. Armed faults outlive a single call, so
// they are cleared around each test.
class PathInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ktx::DisarmAllFaults();
    scratch_.MakeDir("Docs/Inner");
    scratch_.WriteFile("Docs/Letter.TXT", "hello");
  }
  // Runs even when a failed ASSERT leaves a test early, before the test's own disarm.
  void TearDown() override { ktx::DisarmAllFaults(); }

  APIRET Query(const char* name, FILESTATUS3* status) {
    return DosQueryPathInfo(name, FIL_STANDARD, status, sizeof *status);
  }
  // Passes size as the buffer's capacity and returns the name, or an empty string when the call
  // fails; rc tells the two apart. size must not exceed the 300 bytes of the local buffer.
  std::string FullName(const char* name, APIRET* rc, ULONG size = 260) {
    char buffer[300];
    std::memset(buffer, '#', sizeof buffer);
    *rc = DosQueryPathInfo(name, FIL_QUERYFULLNAME, buffer, size);
    // Checked after failures too: a refused call must not write past the given size either.
    for (size_t i = size; i < sizeof buffer; ++i) {
      EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    }
    return *rc == NO_ERROR ? std::string(buffer) : std::string();
  }
  struct stat Stat(const std::string& relative) {
    struct stat st {};
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. On failure the caller gets a zeroed record.
    EXPECT_EQ(stat(scratch_.Path(relative).c_str(), &st), 0);
    return st;
  }

  ScratchDrive scratch_;
};

TEST_F(PathInfoTest, StandardRecordOfFilesAndDirectories) {
  FILESTATUS3 status{};
  ASSERT_EQ(Query("t:\\docs\\letter.txt", &status), NO_ERROR);
  EXPECT_EQ(status.cbFile, 5u);
  EXPECT_EQ(status.attrFile, ULONG{FILE_ARCHIVED});
  FDATE date;
  FTIME time;
  // The expected stamp is computed from the file's real modification time, so the test needs no
  // fixed date.
  ktx::HostDateTimeOf(Stat("Docs/Letter.TXT").st_mtime, &date, &time);
  EXPECT_EQ(status.fdateLastWrite.value, date.value);
  EXPECT_EQ(status.ftimeLastWrite.value, time.value);

  ASSERT_EQ(Query("DOCS/INNER", &status), NO_ERROR);
  EXPECT_EQ(status.attrFile, ULONG{FILE_DIRECTORY});
  EXPECT_EQ(status.cbFile, 0u);
  ASSERT_EQ(Query("T:\\", &status), NO_ERROR);
  // Only the directory bit is compared, so the root may carry other attributes.
  EXPECT_EQ(status.attrFile & FILE_DIRECTORY, ULONG{FILE_DIRECTORY});
}

TEST_F(PathInfoTest, DanglingLinkIsAFileOfSizeZero) {
  // The target does not exist, so a stat that follows the link fails; the query must still report
  // the link's own entry.
  ASSERT_EQ(symlink("nowhere", scratch_.Path("Docs/broken").c_str()), 0);
  FILESTATUS3 status{};
  ASSERT_EQ(Query("Docs\\broken", &status), NO_ERROR);
  EXPECT_EQ(status.cbFile, 0u);
  EXPECT_EQ(status.attrFile & FILE_DIRECTORY, 0u);
}

TEST_F(PathInfoTest, QueryCodes) {
  struct Case {
    const char* name;
    ULONG level;
    ULONG size;
    APIRET rc;
  } cases[] = {
      {"Docs\\missing.txt", FIL_STANDARD, 24, ERROR_FILE_NOT_FOUND},
      {"Nope\\Letter.txt", FIL_STANDARD, 24, ERROR_PATH_NOT_FOUND},
      {"Docs\\Letter.TXT\\x", FIL_STANDARD, 24, ERROR_PATH_NOT_FOUND},
      {"Docs\\*.TXT", FIL_STANDARD, 24, ERROR_INVALID_NAME},
      {"", FIL_STANDARD, 24, ERROR_INVALID_NAME},
      {"Q:\\x", FIL_STANDARD, 24, ERROR_INVALID_DRIVE},
      {"Docs\\Letter.TXT", FIL_STANDARD, 23, ERROR_BUFFER_OVERFLOW},
      {"Docs\\Letter.TXT", FIL_QUERYEASIZE, 24, ERROR_INVALID_PARAMETER},
      {"Docs\\Letter.TXT", 99, 24, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FILESTATUS3 status{};
    EXPECT_EQ(DosQueryPathInfo(c.name, c.level, &status, c.size), c.rc);
  }
  EXPECT_EQ(DosQueryPathInfo(nullptr, FIL_STANDARD, nullptr, 24), ERROR_INVALID_PARAMETER);
  // One byte over the longest component allowed, which is 255.
  std::string long_component(256, 'a');
  FILESTATUS3 status{};
  EXPECT_EQ(Query(long_component.c_str(), &status), ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(PathInfoTest, FullNamesInTheirCaseOnDiskAndWithinTheBuffer) {
  APIRET rc;
  EXPECT_EQ(FullName("docs\\inner\\", &rc), "T:\\Docs\\Inner");
  // No chdir is made here, so "." is the root of T:.
  EXPECT_EQ(FullName(".", &rc), "T:\\");
  // A missing last component is no error: it stays as written, while "docs" takes its case on
  // disk. A missing directory before it, as in the next call, is one.
  EXPECT_EQ(FullName("docs/new file", &rc), "T:\\Docs\\new file");
  EXPECT_EQ(FullName("Missing\\x", &rc), "");
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);

  // "T:\Docs\Letter.TXT" is 18 bytes: 19 fit, 18 do not.
  EXPECT_EQ(FullName("docs\\letter.txt", &rc, 19), "T:\\Docs\\Letter.TXT");
  // With 18 bytes the characters fit but the terminating zero does not.
  EXPECT_EQ(FullName("docs\\letter.txt", &rc, 18), "");
  EXPECT_EQ(rc, ERROR_BUFFER_OVERFLOW);

  // 3 + 255 + 1 + 1 = 260 bytes: one past the limit of 259.
  std::string dir(255, 'd');
  scratch_.MakeDir(dir);
  std::string too_long = "T:\\" + dir + "\\x";
  // The size of 299 has room for the name, so the refusal comes from the length limit, and one
  // guard byte is left to check.
  EXPECT_EQ(FullName(too_long.c_str(), &rc, 300 - 1), "");
  EXPECT_EQ(rc, ERROR_FILENAME_EXCED_RANGE);
  std::string longest = "T:\\" + dir;  // 258 bytes
  // 258 characters and the terminating zero fill the 259 bytes exactly.
  EXPECT_EQ(FullName(longest.c_str(), &rc, 259), longest);
}

TEST_F(PathInfoTest, SetChangesAttributesAndTimesButNeverTheDirectoryBit) {
  FILESTATUS3 status{};
  ASSERT_EQ(Query("Docs\\Letter.TXT", &status), NO_ERROR);
  // The directory bit on a plain file is ignored, not refused: the set succeeds and the bit is
  // absent when read back.
  status.attrFile = FILE_READONLY | FILE_HIDDEN | FILE_DIRECTORY;
  // The year counts from 1980, so 30 is 2010; seconds are stored halved, so 15 is 30.
  status.fdateLastWrite.value = (30 << 9) | (6 << 5) | 15;    // 2010-06-15
  status.ftimeLastWrite.value = (10 << 11) | (20 << 5) | 15;  // 10:20:30
  status.fdateLastAccess.value = 0;                           // zero: left alone
  status.ftimeLastAccess.value = 0;
  const time_t access_before = Stat("Docs/Letter.TXT").st_atime;
  ASSERT_EQ(DosSetPathInfo("docs\\letter.txt", FIL_STANDARD, &status, sizeof status, 0), NO_ERROR);
  FILESTATUS3 after{};
  ASSERT_EQ(Query("Docs\\Letter.TXT", &after), NO_ERROR);
  EXPECT_EQ(after.attrFile, ULONG{FILE_READONLY | FILE_HIDDEN});
  EXPECT_EQ(after.fdateLastWrite.value, status.fdateLastWrite.value);
  EXPECT_EQ(after.ftimeLastWrite.value, status.ftimeLastWrite.value);
  EXPECT_EQ(Stat("Docs/Letter.TXT").st_atime, access_before);
  // Read-only shows in Linux as no write permission for owner, group or others.
  EXPECT_EQ(Stat("Docs/Letter.TXT").st_mode & 0222, 0u);

  // The directory bit cannot be taken from a directory either.
  ASSERT_EQ(Query("Docs\\Inner", &status), NO_ERROR);
  status.attrFile = FILE_NORMAL;
  ASSERT_EQ(DosSetPathInfo("Docs\\Inner", FIL_STANDARD, &status, 24, 0), NO_ERROR);
  ASSERT_EQ(Query("Docs\\Inner", &after), NO_ERROR);
  EXPECT_EQ(after.attrFile, ULONG{FILE_DIRECTORY});
}

// A record written back as it was read keeps the file's exact time, though
// the record holds only even seconds: changing attributes alone must not
// move the modification time (and so must not bring back A).
TEST_F(PathInfoTest, RecordWrittenBackKeepsTheExactTimeAndTheArchiveRule) {
  const char* path_name = "Docs\\Letter.TXT";
  // An odd second with a fraction cannot be held in the record, so rebuilding the time from the
  // record would change it.
  struct timespec times[2] = {{1700000001, 123456789}, {1700000001, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("Docs/Letter.TXT").c_str(), times, 0), 0);
  FILESTATUS3 status{};
  ASSERT_EQ(Query(path_name, &status), NO_ERROR);
  status.attrFile &= ~ULONG{FILE_ARCHIVED};
  ASSERT_EQ(DosSetPathInfo(path_name, FIL_STANDARD, &status, 24, 0), NO_ERROR);
  struct stat st = Stat("Docs/Letter.TXT");
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000001);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  ASSERT_EQ(Query(path_name, &status), NO_ERROR);
  EXPECT_EQ(status.attrFile, ULONG{FILE_NORMAL});

  // A new last-write time with A cleared in the same call: A stays clear.
  status.fdateLastWrite.value = (40 << 9) | (1 << 5) | 2;
  // The date is now 2020-01-02, with the time of day left as it was read.
  ASSERT_EQ(DosSetPathInfo(path_name, FIL_STANDARD, &status, 24, 0), NO_ERROR);
  ASSERT_EQ(Query(path_name, &status), NO_ERROR);
  EXPECT_EQ(status.attrFile, ULONG{FILE_NORMAL});

  // Then the file is written: A is back.
  scratch_.WriteFile("Docs/Letter.TXT", "changed");
  ASSERT_EQ(Query(path_name, &status), NO_ERROR);
  EXPECT_EQ(status.attrFile, ULONG{FILE_ARCHIVED});
}

TEST_F(PathInfoTest, SetCodesAndInjectedRefusal) {
  FILESTATUS3 status{};
  ASSERT_EQ(Query("Docs\\Letter.TXT", &status), NO_ERROR);
  EXPECT_EQ(DosSetPathInfo("Docs\\none", FIL_STANDARD, &status, 24, 0), ERROR_FILE_NOT_FOUND);
  // A short record is an invalid parameter here, whereas the query answers the same size with a
  // buffer overflow.
  EXPECT_EQ(DosSetPathInfo("Docs\\Letter.TXT", FIL_STANDARD, &status, 23, 0),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSetPathInfo("Docs\\Letter.TXT", FIL_QUERYEASFROMLIST, &status, 24, 0),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSetPathInfo("Docs\\L*", FIL_STANDARD, &status, 24, 0), ERROR_INVALID_NAME);

  // Dates that name no real moment are refused before anything changes.
  const USHORT good_date = (30 << 9) | (6 << 5) | 15;
  const USHORT good_time = (10 << 11) | (20 << 5) | 15;
  // One field is out of range in each: month 13, day 0, hour 24, minute 60, and 30 two-second
  // units, which is 60 seconds.
  const struct {
    USHORT date, time;
  } bad[] = {{(30 << 9) | (13 << 5) | 1, good_time},
             {(30 << 9) | (6 << 5) | 0, good_time},
             {good_date, (24 << 11)},
             {good_date, (10 << 11) | (60 << 5)},
             {good_date, (10 << 11) | 30}};
  for (const auto& b : bad) {
    FILESTATUS3 wrong = status;
    // A marker: had the attributes been applied before the dates were checked, the last query
    // would show the file hidden.
    wrong.attrFile = FILE_HIDDEN;
    wrong.fdateLastWrite.value = b.date;
    wrong.ftimeLastWrite.value = b.time;
    EXPECT_EQ(DosSetPathInfo("Docs\\Letter.TXT", FIL_STANDARD, &wrong, 24, 0),
              ERROR_INVALID_PARAMETER);
  }

  ktx::ArmFault("DosSetPathInfo", ERROR_ACCESS_DENIED);
  status.attrFile = FILE_HIDDEN;
  EXPECT_EQ(DosSetPathInfo("Docs\\Letter.TXT", FIL_STANDARD, &status, 24, 0), ERROR_ACCESS_DENIED);
  ktx::DisarmAllFaults();
  ASSERT_EQ(Query("Docs\\Letter.TXT", &status), NO_ERROR);
  // Still just A, so neither the bad dates nor the injected refusal changed the attributes.
  EXPECT_EQ(status.attrFile, ULONG{FILE_ARCHIVED});
}

}  // namespace

namespace {

TEST_F(PathInfoTest, SetRefusesALinkAmongTheComponentsItMustReachWithoutOne) {
  scratch_.MakeDir("away/dir");
  scratch_.WriteFile("away/file", "");
  scratch_.WriteFile("away/dir/file", "");
  ASSERT_EQ(symlink("../away/file", scratch_.Path("Docs/to_file").c_str()), 0);
  ASSERT_EQ(symlink("../away/dir", scratch_.Path("Docs/to_dir").c_str()), 0);
  ASSERT_EQ(symlink("Docs", scratch_.Path("docs_link").c_str()), 0);
  struct Case {
    const char* name;
    // How many components, counted from the end of the name, must not be links. For to_dir\file, 1
    // covers only the file and passes; 2 reaches to_dir and is refused.
    ULONG unlinked;
    APIRET rc;
    const char* changed;  // the entry whose R is set, when done
  } cases[] = {
      {"T:\\Docs\\to_file", 0, NO_ERROR, "away/file"},  // links followed as always
      {"T:\\Docs\\to_file", 1, ERROR_ACCESS_DENIED, nullptr},
      {"T:\\Docs\\to_dir\\file", 1, NO_ERROR, "away/dir/file"},
      {"T:\\Docs\\to_dir\\file", 2, ERROR_ACCESS_DENIED, nullptr},
      {"T:\\docs_link\\Letter.TXT", 1, NO_ERROR, "Docs/Letter.TXT"},
      {"T:\\docs_link\\Letter.TXT", 2, ERROR_ACCESS_DENIED, nullptr},
      {"T:\\Docs\\Letter.TXT", 255, NO_ERROR, "Docs/Letter.TXT"},  // more than there are
  };
  const char* entries[] = {"away/file", "away/dir/file", "Docs/Letter.TXT"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.unlinked));
    // Makes the targets writable again, since an earlier case may have left one read-only.
    for (const char* entry : entries) ASSERT_EQ(chmod(scratch_.Path(entry).c_str(), 0644), 0);
    FILESTATUS3 status{};
    // The query takes no such count and follows the links, so it succeeds even for names the set
    // will refuse.
    ASSERT_EQ(Query(c.name, &status), NO_ERROR);
    status.attrFile |= FILE_READONLY;
    EXPECT_EQ(DosSetPathInfo(c.name, FIL_STANDARD, &status, sizeof status,
                             c.unlinked << DSPI_UNLINKED_SHIFT),
              c.rc);
    // Looks at all three targets by their real paths, so a change to the wrong file, or by a
    // refused call, is caught.
    for (const char* entry : entries) {
      bool read_only = (Stat(entry).st_mode & 0222) == 0;
      EXPECT_EQ(read_only, c.changed != nullptr && std::strcmp(entry, c.changed) == 0) << entry;
    }
  }
}

}  // namespace
