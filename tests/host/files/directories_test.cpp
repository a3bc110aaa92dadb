// DosDelete, DosCreateDir, DosDeleteDir, DosSearchPath and DosGetDateTime.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/dos.h"
#include "host/linux/core/clock.h"
#include "host/linux/core/fault.h"
#include "support/scratch.h"

namespace {

using tavin_test::ScratchDrive;

// Every test starts from a fresh tree: Box with a file and a directory that is not empty. The
// tests pass host names to the Dos calls and then look at the result through scratch_, which uses
// the exact Linux path.
class DirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Armed faults outlive a test object. Disarming both here and in TearDown keeps one left by a
    // failed test from striking in another.
    ktx::DisarmAllFaults();
    scratch_.MakeDir("Box/Full");
    scratch_.WriteFile("Box/Full/item", "1");
    scratch_.WriteFile("Box/Note.txt", "n");
  }
  void TearDown() override { ktx::DisarmAllFaults(); }
  ScratchDrive scratch_;
};

TEST_F(DirectoriesTest, DeleteRemovesFilesAndLinksOnly) {
  // Both parts differ in case from the disk, so the name has to be looked up there and not just
  // have its backslash turned.
  EXPECT_EQ(DosDelete("box\\note.TXT"), NO_ERROR);
  EXPECT_FALSE(scratch_.Exists("Box/Note.txt"));

  // A link goes, what it points to stays; a dangling link goes too.
  ASSERT_EQ(symlink("Full", scratch_.Path("Box/to-full").c_str()), 0);
  // The targets are relative to Box, where the links are: "Full" is a directory and "gone" does
  // not exist. Following either link would give the wrong answer, a directory to refuse or a file
  // not found.
  ASSERT_EQ(symlink("gone", scratch_.Path("Box/dangling").c_str()), 0);
  EXPECT_EQ(DosDelete("Box\\dangling"), NO_ERROR);
  EXPECT_FALSE(scratch_.Exists("Box/dangling"));
  EXPECT_EQ(DosDelete("Box\\to-full"), NO_ERROR);
  EXPECT_TRUE(scratch_.Exists("Box/Full/item"));
}

TEST_F(DirectoriesTest, DeleteCodes) {
  scratch_.WriteFile("Box/locked", "r");
  // Linux asks for write permission on the directory, not on the file, before an unlink. The
  // refusal for this file therefore has to come from the host's own check of R.
  ASSERT_EQ(chmod(scratch_.Path("Box/locked").c_str(), 0444), 0);
  struct Case {
    const char* name;
    APIRET rc;
  } cases[] = {
      {"Box\\missing", ERROR_FILE_NOT_FOUND},
      {"Nowhere\\x", ERROR_PATH_NOT_FOUND},
      {"Box\\Full", ERROR_ACCESS_DENIED},
      {"Box\\locked", ERROR_ACCESS_DENIED},  // R set, as on the original host
      {"T:\\", ERROR_ACCESS_DENIED},
      {"Box\\*.txt", ERROR_INVALID_NAME},
      {"", ERROR_INVALID_NAME},
      {"Q:\\x", ERROR_INVALID_DRIVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosDelete(c.name), c.rc);
  }
  EXPECT_TRUE(scratch_.Exists("Box/locked"));
  // The armed code is returned for a file that could be deleted, and the file stays: the fault
  // strikes before any work is done.
  ktx::ArmFault("DosDelete", ERROR_SHARING_VIOLATION);
  EXPECT_EQ(DosDelete("Box\\Note.txt"), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(scratch_.Exists("Box/Note.txt"));
}

TEST_F(DirectoriesTest, CreateDirInTheCaseAsWritten) {
  EXPECT_EQ(DosCreateDir("box\\New Dir", nullptr), NO_ERROR);
  struct stat st;
  // stat takes the exact case, so this proves two things: "box" was matched to the existing Box,
  // and "New Dir" kept its capitals.
  ASSERT_EQ(stat(scratch_.Path("Box/New Dir").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  struct Case {
    const char* name;
    APIRET rc;
  } cases[] = {
      {"BOX\\FULL", ERROR_ACCESS_DENIED},      // exists, in another case
      {"Box\\Note.txt", ERROR_ACCESS_DENIED},  // a file of that name
      {"T:\\", ERROR_ACCESS_DENIED},
      {"Box\\No\\Deeper", ERROR_PATH_NOT_FOUND},
      {"Box\\Note.txt\\Sub", ERROR_PATH_NOT_FOUND},
      {"Box\\Wild?", ERROR_INVALID_NAME},
      {"", ERROR_INVALID_NAME},
  };
  // The order of checks shows in the codes: a parent that is missing or is a file gives a path
  // error, while a name that is taken, by a file or a directory, gives access denied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosCreateDir(c.name, nullptr), c.rc);
  }
  // Linux allows 255 bytes in one part of a path, so 256 is the first length that is too long.
  std::string long_name = "Box\\" + std::string(256, 'n');
  EXPECT_EQ(DosCreateDir(long_name.c_str(), nullptr), ERROR_FILENAME_EXCED_RANGE);
}

// An FEA2LIST of one attribute, COMMENT = "hi", with `list_length` in its
// header (22 is the true length).
std::vector<unsigned char> OneAttributeList(ULONG list_length) {
  // The 22 bytes are 4 for the list length, 8 for the entry header, 7 for the name, 1 for its zero
  // and 2 for the value. The zeros left in the header also say that no entry follows.
  std::vector<unsigned char> list(22, 0);
  std::memcpy(list.data(), &list_length, 4);
  list[4 + 5] = 7;  // cbName
  list[4 + 6] = 2;  // cbValue
  // The literal holds a zero byte in the middle, so the count of 10 is given; a string copy would
  // stop after COMMENT.
  std::memcpy(list.data() + 4 + 8, "COMMENT\0hi", 10);
  return list;
}

TEST_F(DirectoriesTest, CreateDirWithExtendedAttributesOrNotAtAll) {
  std::vector<unsigned char> list = OneAttributeList(22);
  // The request holds just a pointer, so the vector must live until the call has returned.
  EAOP2 eas{nullptr, reinterpret_cast<PFEA2LIST>(list.data()), 0};
  ASSERT_EQ(DosCreateDir("Box\\WithEas", &eas), NO_ERROR);
  char value[8] = {};
  // The stored value is the two letters without a zero. The comparison as a string below works
  // because the buffer was cleared first.
  EXPECT_EQ(getxattr(scratch_.Path("Box/WithEas").c_str(), "user.COMMENT", value, sizeof value), 2);
  EXPECT_STREQ(value, "hi");

  // A length of 10 ends the list inside the entry header, which takes bytes 4 to 11.
  std::vector<unsigned char> broken = OneAttributeList(10);
  EAOP2 bad{nullptr, reinterpret_cast<PFEA2LIST>(broken.data()), 0};
  EXPECT_EQ(DosCreateDir("Box\\Broken", &bad), ERROR_EA_LIST_INCONSISTENT);
  // A bad list must not leave a directory without its attributes behind.
  EXPECT_FALSE(scratch_.Exists("Box/Broken"));
}

TEST_F(DirectoriesTest, DeleteDirCodes) {
  scratch_.MakeDir("Box/Empty");
  scratch_.MakeDir("Box/Here");
  // This makes Box\Here the current directory for the table below, which is why the other rows
  // name the drive and the full path.
  ASSERT_EQ(chdir(scratch_.Path("Box/Here").c_str()), 0);
  struct Case {
    const char* name;
    APIRET rc;
  } cases[] = {
      {"T:\\Box\\Full", ERROR_DIR_NOT_EMPTY},
      {"T:\\Box\\Missing", ERROR_PATH_NOT_FOUND},
      {"T:\\Box\\Note.txt", ERROR_PATH_NOT_FOUND},
      {".", ERROR_CURRENT_DIRECTORY},
      {"T:\\BOX\\HERE", ERROR_CURRENT_DIRECTORY},
      {"T:\\Box\\E*", ERROR_INVALID_NAME},
      {"T:\\box\\empty", NO_ERROR},
  };
  // A missing directory gives a path error here, where DosDelete gives file not found for a
  // missing file. The current directory is recognised as "." and by its name in another case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosDeleteDir(c.name), c.rc);
  }
  EXPECT_FALSE(scratch_.Exists("Box/Empty"));
  EXPECT_TRUE(scratch_.Exists("Box/Full/item"));
  ASSERT_EQ(chdir(scratch_.path().c_str()), 0);
  EXPECT_EQ(DosDeleteDir("T:\\"), ERROR_CURRENT_DIRECTORY);
  // The root is never deleted, but the code depends on where the process stands: in the root it is
  // the current directory, one level below it is plain access denied.
  ASSERT_EQ(chdir(scratch_.Path("Box").c_str()), 0);
  EXPECT_EQ(DosDeleteDir("T:\\"), ERROR_ACCESS_DENIED);
}

// ---- DosSearchPath ----

class SearchPathTest : public DirectoriesTest {
 protected:
  void SetUp() override {
    // The base builds Box and disarms the faults first. "both" lies in two directories, so the
    // path found tells which list element was searched first.
    DirectoriesTest::SetUp();
    scratch_.MakeDir("One");
    scratch_.MakeDir("Two");
    scratch_.WriteFile("Two/Tool.CMD", "t");
    scratch_.WriteFile("One/both", "1");
    scratch_.WriteFile("Two/both", "2");
  }
  void TearDown() override {
    unsetenv("KTX_TEST_PATH");
    DirectoriesTest::TearDown();
  }
  std::string Search(ULONG flags, const std::string& list, const char* file, APIRET* rc,
                     ULONG size = 256) {
    char buffer[300];
    // The buffer is larger than any size the tests offer, and the filler makes a write past the
    // offered size visible. With size 16, bytes 16 to 299 must still be '#'.
    std::memset(buffer, '#', sizeof buffer);
    *rc = DosSearchPath(flags, list.c_str(), file, reinterpret_cast<PBYTE>(buffer), size);
    for (size_t i = size; i < sizeof buffer; ++i) {
      EXPECT_EQ(buffer[i], '#') << "written past the buffer at " << i;
    }
    // A failure gives an empty string, so a test that expects one also checks rc for the reason.
    return *rc == NO_ERROR ? std::string(buffer) : std::string();
  }
};

TEST_F(SearchPathTest, ListsSplitAtSemicolonsOrLinuxColons) {
  APIRET rc;
  const std::string one = scratch_.Path("One");
  const std::string two = scratch_.Path("Two");
  struct Case {
    std::string list;
    const char* file;
    std::string found;
  } cases[] = {
      {"T:\\One;T:\\Two", "tool.cmd", "T:\\Two\\Tool.CMD"},
      {"T:\\One;T:\\Two", "both", "T:\\One\\both"},
      {"T:\\Two\\;T:\\One", "both", "T:\\Two\\both"},
      {";;T:\\Missing;Q:\\;T:\\Two", "both", "T:\\Two\\both"},
      // A Linux list element gives a Linux path, in its case on disk.
      {one + ":" + two, "TOOL.CMD", two + "/Tool.CMD"},
      {"T:\\Missing:" + two, "both", two + "/both"},  // drive colon kept
      {scratch_.Path("TWO") + "/", "tool.cmd", two + "/Tool.CMD"},
      {"t:/one", "both", "T:\\One\\both"},
  };
  // Empty elements, missing directories and unknown drives are passed over, and a closing slash is
  // not doubled. In "T:\Missing:/..." the first colon belongs to the drive and the second one
  // separates.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(Search(SEARCH_PATH, c.list, c.file, &rc), c.found);
  }
  EXPECT_EQ(Search(SEARCH_PATH, "T:\\One;T:\\Two", "absent", &rc), "");
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(SearchPathTest, EnvironmentAndCurrentDirectory) {
  APIRET rc;
  setenv("KTX_TEST_PATH", "T:\\Two", 1);
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "KTX_TEST_PATH", "both", &rc), "T:\\Two\\both");
  ASSERT_EQ(chdir(scratch_.Path("One").c_str()), 0);
  // The variable names Two, yet the file in One is found: the current directory comes before the
  // list.
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT | SEARCH_CUR_DIRECTORY, "KTX_TEST_PATH", "both", &rc),
            "T:\\One\\both");
  // One has no such file, so the search goes on from the current directory to the list.
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT | SEARCH_CUR_DIRECTORY | SEARCH_IGNORENETERRS,
                   "KTX_TEST_PATH", "Tool.cmd", &rc),
            "T:\\Two\\Tool.CMD");
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "KTX_NO_SUCH_VARIABLE", "both", &rc), "");
  EXPECT_EQ(rc, ERROR_ENVVAR_NOT_FOUND);
}

TEST_F(SearchPathTest, BadInputAndSmallBuffers) {
  APIRET rc;
  // "T:\Two\Tool.CMD" is 15 bytes: 16 fit, 15 do not.
  EXPECT_EQ(Search(SEARCH_PATH, "T:\\Two", "Tool.CMD", &rc, 16), "T:\\Two\\Tool.CMD");
  // The closing zero counts against the size, so 15 characters need 16 bytes.
  EXPECT_EQ(Search(SEARCH_PATH, "T:\\Two", "Tool.CMD", &rc, 15), "");
  EXPECT_EQ(rc, ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(Search(SEARCH_PATH, "T:\\Two", "T*.CMD", &rc), "");
  EXPECT_EQ(rc, ERROR_INVALID_NAME);
  EXPECT_EQ(Search(SEARCH_PATH, "T:\\Two", "", &rc), "");
  EXPECT_EQ(rc, ERROR_INVALID_NAME);
  // Called directly, because Search has no way to pass a null buffer.
  EXPECT_EQ(DosSearchPath(SEARCH_PATH, "T:\\Two", "both", nullptr, 10), ERROR_INVALID_PARAMETER);
  // No file can have a name of 300 bytes on Linux; the search reports it as not found, not as too
  // long.
  std::string long_file(300, 'f');
  EXPECT_EQ(Search(SEARCH_PATH, "T:\\Two", long_file.c_str(), &rc), "");
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
}

// ---- DosGetDateTime ----

TEST(ClockTest, FixedClockSetting) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    const char* setting;
    bool valid;
    // A weekday of -1 means it is not checked: a setting without a date does not say which day it
    // is.
    int hours, minutes, seconds, hundredths, weekday;
  } cases[] = {
      {"12:34:56.78", true, 12, 34, 56, 78, -1},
      {"00:00:00", true, 0, 0, 0, 0, -1},
      {"2026-12-22 23:59:59.99", true, 23, 59, 59, 99, 2},
      {"2024-02-29T01:02:03", true, 1, 2, 3, 0, 4},
      {"24:00:00", false, 0, 0, 0, 0, 0},
      {"12:34", false, 0, 0, 0, 0, 0},
      {"12:34:56.7", false, 0, 0, 0, 0, 0},
      {"12:34:56.789", false, 0, 0, 0, 0, 0},
      {"2026-13-01 00:00:00", false, 0, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    auto parsed = ktx::ParseClockSetting(c.setting);
    // ASSERT, because the checks below read the parsed value, which exists for valid settings
    // only. The fraction must have exactly two digits, and a time without seconds is refused.
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(parsed->hours, c.hours);
    EXPECT_EQ(parsed->minutes, c.minutes);
    EXPECT_EQ(parsed->seconds, c.seconds);
    EXPECT_EQ(parsed->hundredths, c.hundredths);
    if (c.weekday >= 0) {
      EXPECT_EQ(parsed->weekday, c.weekday);
    }
  }

  setenv("KTX_CLOCK", "2026-12-22 12:34:56.78", 1);
  DATETIME dt{};
  ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
  EXPECT_EQ(dt.year, 2026);
  EXPECT_EQ(dt.month, 12);
  EXPECT_EQ(dt.day, 22);
  EXPECT_EQ(dt.hundredths, 78);
  EXPECT_EQ(dt.timezone, 0);
  // The setting is read from the environment of the whole process, so it has to go before the real
  // clock is tested.
  unsetenv("KTX_CLOCK");
  unsetenv("TZ");
  tzset();
}

TEST(ClockTest, RealClockIsTheLocalTime) {
  // In this form of TZ a positive number means west of Greenwich, so 5 hours give the 300 minutes
  // expected below.
  setenv("TZ", "EST5", 1);  // five hours behind, no summer time
  tzset();
  DATETIME dt{};
  time_t before = time(nullptr);
  ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
  struct tm local {};
  localtime_r(&before, &local);
  EXPECT_EQ(dt.timezone, 300);  // minutes west of Greenwich
  // Year and weekday are compared, but not minutes or seconds, which may move on between the two
  // readings of the clock.
  EXPECT_EQ(dt.year, local.tm_year + 1900);
  EXPECT_LT(dt.hundredths, 100);
  EXPECT_EQ(dt.weekday, local.tm_wday);
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(DosGetDateTime(nullptr), ERROR_INVALID_PARAMETER);
}

}  // namespace
