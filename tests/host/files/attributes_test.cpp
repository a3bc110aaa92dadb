// Attribute bits and file dates of the Linux host, on real files in a
// scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/dos.h"
#include "host/linux/files/attributes.h"
#include "host/linux/files/filetime.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a directory of its own and works on real files in it. The query and set helpers
// stat the file anew on each call, so the attribute code sees the mode and modification time of
// that moment, not those of an earlier step.
class AttributesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array, and dir_ is
    // copied from it after the call.
    char pattern[] = "/tmp/ktx-attrib.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string MakeFile(const std::string& name, const std::string& text = "x") {
    std::string path = dir_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // a caller stats it or changes its mode.
    std::ofstream(path) << text;
    return path;
  }
  static struct stat Stat(const std::string& path) {
    struct stat st {};
    // EXPECT rather than ASSERT, because ASSERT can return from void functions only. On a failure
    // the caller gets the zeroed struct and goes on.
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st;
  }
  // The name is passed apart from the path, so that one directory can be queried under "." and
  // ".." as well as under its own name.
  static ULONG Query(const std::string& path, const std::string& name) {
    return ktx::QueryAttributes(path, Stat(path), name);
  }
  static APIRET Set(const std::string& path, const std::string& name, ULONG attributes) {
    return ktx::SetAttributes(path, Stat(path), name, attributes);
  }
  static void SetModificationTime(const std::string& path, time_t seconds, long nanoseconds) {
    // The first element is the access time and the second the modification time; both get the same
    // value.
    struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  std::string dir_;
};

TEST_F(AttributesTest, DefaultsWithoutStoredRecord) {
  std::string file = MakeFile("plain.txt");
  std::string dot = MakeFile(".profile");
  std::string sub = dir_ + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string dotdir = dir_ + "/.cache";
  ASSERT_EQ(mkdir(dotdir.c_str(), 0755), 0);

  EXPECT_EQ(Query(file, "plain.txt"), ULONG{FILE_ARCHIVED});
  EXPECT_EQ(Query(dot, ".profile"), ULONG{FILE_ARCHIVED | FILE_HIDDEN});
  EXPECT_EQ(Query(sub, "sub"), ULONG{FILE_DIRECTORY});
  EXPECT_EQ(Query(dotdir, ".cache"), ULONG{FILE_DIRECTORY | FILE_HIDDEN});
  // The leading dot of these two names must not count as hidden, unlike that of ".cache" above.
  EXPECT_EQ(Query(sub, "."), ULONG{FILE_DIRECTORY});
  EXPECT_EQ(Query(sub, ".."), ULONG{FILE_DIRECTORY});
}

TEST_F(AttributesTest, ReadOnlyFollowsOwnerWritePermission) {
  std::string file = MakeFile("f");
  ASSERT_EQ(chmod(file.c_str(), 0466), 0);  // others may write, owner not
  // Read-only comes from the owner's write bit alone: in 0466 the group and others have theirs,
  // and the file still reads as R.
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_ARCHIVED | FILE_READONLY});

  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  EXPECT_EQ(Set(file, "f", FILE_ARCHIVED | FILE_READONLY), NO_ERROR);
  EXPECT_EQ(Stat(file).st_mode & 0777, 0444u);  // every write bit removed
  EXPECT_EQ(Set(file, "f", FILE_ARCHIVED), NO_ERROR);
  // Going 0666, 0444, 0644 shows that the write bits of group and others are not remembered:
  // clearing R adds 0200 and nothing more.
  EXPECT_EQ(Stat(file).st_mode & 0777, 0644u);  // the owner's comes back
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_ARCHIVED});
}

TEST_F(AttributesTest, HiddenAndSystemAreKeptAndDirectoryBitNeverChanges) {
  std::string file = MakeFile("f");
  // Asking for the directory bit on a plain file is no error; the bit is dropped, as the next
  // query shows.
  EXPECT_EQ(Set(file, "f", FILE_ARCHIVED | FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY), NO_ERROR);
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_ARCHIVED | FILE_HIDDEN | FILE_SYSTEM});

  std::string sub = dir_ + "/d";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  EXPECT_EQ(Set(sub, "d", FILE_SYSTEM), NO_ERROR);  // D left out: stays
  EXPECT_EQ(Query(sub, "d"), ULONG{FILE_DIRECTORY | FILE_SYSTEM});

  // A dot name can lose its H.
  std::string dot = MakeFile(".rc");
  // The default for this name has H, so its absence must be stored. Without a record the query
  // below would give H again.
  EXPECT_EQ(Set(dot, ".rc", FILE_ARCHIVED), NO_ERROR);
  EXPECT_EQ(Query(dot, ".rc"), ULONG{FILE_ARCHIVED});
}

TEST_F(AttributesTest, BackToDefaultsLeavesNoRecord) {
  std::string file = MakeFile("f");
  ASSERT_EQ(Set(file, "f", FILE_ARCHIVED | FILE_HIDDEN), NO_ERROR);
  // With a null buffer and size 0, getxattr returns the length of the value, so more than 0 means
  // a record with content. An absent one gives -1, while an empty one left behind would give 0 and
  // fail the check below.
  ASSERT_GT(getxattr(file.c_str(), "user.ktx.attrib", nullptr, 0), 0);
  ASSERT_EQ(Set(file, "f", FILE_ARCHIVED), NO_ERROR);
  EXPECT_LT(getxattr(file.c_str(), "user.ktx.attrib", nullptr, 0), 0);
}

TEST_F(AttributesTest, ArchiveComesBackWhenTheFileIsModified) {
  std::string file = MakeFile("f");
  // A fixed time makes the later step exact: 500 to 501 nanoseconds within the same second. A
  // comparison of whole seconds would miss it.
  SetModificationTime(file, 1700000000, 500);
  ASSERT_EQ(Set(file, "f", FILE_NORMAL), NO_ERROR);
  // The cleared A holds as long as the file keeps the modification time it had when A was cleared.
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_NORMAL});

  // A change of a nanosecond is a modification too.
  SetModificationTime(file, 1700000000, 501);
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_ARCHIVED});

  // Clearing again records the new time.
  ASSERT_EQ(Set(file, "f", FILE_NORMAL), NO_ERROR);
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_NORMAL});
  // Appending sets the modification time to now, far from the 1700000000 recorded above, so no
  // delay is needed for the change to show.
  std::ofstream(file, std::ios::app) << "more";
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_ARCHIVED});
}

TEST_F(AttributesTest, ReadOnlyFileCanStillChangeItsStoredBits) {
  std::string file = MakeFile("f");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // Linux wants write permission on the file for setting a user attribute, and 0444 denies it even
  // to an ordinary owner. The set must succeed all the same, and the mode must be 0444 again
  // afterwards.
  EXPECT_EQ(Set(file, "f", FILE_READONLY | FILE_SYSTEM), NO_ERROR);
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_READONLY | FILE_SYSTEM});
  EXPECT_EQ(Stat(file).st_mode & 0777, 0444u);
}

TEST_F(AttributesTest, ForeignRecordReadsAsAbsent) {
  std::string file = MakeFile("f");
  ASSERT_EQ(setxattr(file.c_str(), "user.ktx.attrib", "abcdef", 6, 0), 0);
  // Six bytes that are no record of the host neither fail the query nor give stray bits; the
  // defaults for the name apply.
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_ARCHIVED});
}

// ramfs keeps no user attributes: A, H and S cannot change there (5, and
// nothing changes, R included), while R alone still works.
TEST_F(AttributesTest, FileSystemWithoutExtendedAttributes) {
  std::string mount_point = dir_ + "/ramfs";
  ASSERT_EQ(mkdir(mount_point.c_str(), 0755), 0);
  // Mounting needs privileges that an ordinary user lacks, so the test is skipped there instead of
  // failing.
  if (mount("none", mount_point.c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount ramfs here";
  }
  // The destructor runs on each way out of the test body, a failed ASSERT included, and before
  // TearDown, which could not remove a directory that is still a mount point.
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{mount_point};
  std::string file = mount_point + "/f";
  std::ofstream(file) << "x";
  EXPECT_EQ(Set(file, "f", FILE_ARCHIVED | FILE_HIDDEN | FILE_READONLY), ERROR_ACCESS_DENIED);
  // Leaving A out differs from the default and so needs a record, which makes even this request
  // for R fail.
  EXPECT_EQ(Set(file, "f", FILE_READONLY), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_ARCHIVED});
  // R was part of both refused requests, so a mode changed before the record failed would show
  // here as a lost owner write bit.
  EXPECT_EQ(Stat(file).st_mode & 0200, 0200u);
  // A alone is the default for this name and needs no record, so the mode is all that changes.
  EXPECT_EQ(Set(file, "f", FILE_ARCHIVED | FILE_READONLY), NO_ERROR);
  EXPECT_EQ(Query(file, "f"), ULONG{FILE_ARCHIVED | FILE_READONLY});
}

// ---- dates and times ----

struct DateCase {
  const char* label;
  int year, month, day, hour, minute, second;
  // The packed words expected. A date is (year - 1980) << 9 | month << 5 | day, a time is hour <<
  // 11 | minute << 5 | second / 2. So 0x0021 is 1 January 1980, and 0xFF9F is 127, 12 and 31.
  USHORT date, time;
};

TEST(FileTimeTest, HostDateTimeFieldsAndRange) {
  // The conversion goes by local time while timegm below counts in UTC; with this zone the two
  // agree. tzset makes the C library take up the change.
  setenv("TZ", "UTC", 1);
  tzset();
  const DateCase cases[] = {
      {"first day", 1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {"odd second rounds down", 2024, 2, 29, 13, 45, 59, (44 << 9) | (2 << 5) | 29,
       (13 << 11) | (45 << 5) | 29},
      {"before 1980", 1975, 6, 1, 12, 0, 0, 0x0021, 0x0000},
      {"last day", 2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
      {"after 2107", 2150, 1, 1, 0, 0, 0, 0xFF9F, 0xBF7D},
  };
  // Second 59 is stored as 29 and so reads as 58. Times outside 1980 to 2107 stop at the nearest
  // end of the range instead of wrapping in the seven bits of the year.
  for (const DateCase& c : cases) {
    struct tm t {};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    FDATE date{};
    FTIME time{};
    ktx::HostDateTimeOf(timegm(&t), &date, &time);
    EXPECT_EQ(date.value, c.date) << c.label;
    EXPECT_EQ(time.value, c.time) << c.label;
  }
  // The way back gives 13:45:58, the even second, since the odd one is lost in packing.
  EXPECT_EQ(ktx::LinuxTimeOf(FDATE{(44 << 9) | (2 << 5) | 29}, FTIME{(13 << 11) | (45 << 5) | 29}),
            time_t{1709214358});
  unsetenv("TZ");
  tzset();
}

// Each of the three dates is its own time, also where one conversion is
// shared: creation is the earlier of change and write, and access may
// equal either or neither.
TEST(FileTimeTest, ThreeDatesFromThreeTimes) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    const char* label;
    time_t changed, written, accessed;
    time_t created_want, accessed_want;
  } cases[] = {
      {"all the same", 1700000000, 1700000000, 1700000000, 1700000000, 1700000000},
      {"read later", 1700000000, 1700000000, 1700086400, 1700000000, 1700086400},
      {"changed first", 1600000000, 1700000000, 1700000000, 1600000000, 1700000000},
      {"read when created", 1600000000, 1700000000, 1600000000, 1600000000, 1600000000},
      {"changed after writing", 1700086400, 1700000000, 1650000000, 1700000000, 1650000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    struct stat st {};
    st.st_mode = S_IFREG | 0644;
    st.st_ctim.tv_sec = c.changed;
    st.st_mtim.tv_sec = c.written;
    st.st_atim.tv_sec = c.accessed;
    FILESTATUS3 status{};
    ktx::FillFileStatus(st, FILE_ARCHIVED, &status);
    FDATE date{};
    FTIME time{};
    // The expected words come from the same conversion the test above checks, so this test is
    // about which time lands in which field.
    ktx::HostDateTimeOf(c.written, &date, &time);
    EXPECT_EQ(status.fdateLastWrite.value, date.value);
    EXPECT_EQ(status.ftimeLastWrite.value, time.value);
    ktx::HostDateTimeOf(c.created_want, &date, &time);
    EXPECT_EQ(status.fdateCreation.value, date.value);
    EXPECT_EQ(status.ftimeCreation.value, time.value);
    ktx::HostDateTimeOf(c.accessed_want, &date, &time);
    EXPECT_EQ(status.fdateLastAccess.value, date.value);
    EXPECT_EQ(status.ftimeLastAccess.value, time.value);
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(AttributesTest, FileStatusSizesAndDates) {
  std::string big = dir_ + "/big";
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 5,000,000,000 does not fit in 32 bits. The size must stop at 0xFFFFFFFF, as a plain cast would
  // give 705,032,704.
  ASSERT_EQ(ftruncate(fd, 5'000'000'000LL), 0);  // sparse, over 32 bits
  close(fd);
  FILESTATUS3 status{};
  ktx::FillFileStatus(Stat(big), FILE_ARCHIVED, &status);
  EXPECT_EQ(status.cbFile, 0xFFFFFFFFu);
  EXPECT_EQ(status.attrFile, ULONG{FILE_ARCHIVED});

  std::string small = MakeFile("small", "12345");
  SetModificationTime(small, 0, 0);  // 1970: before the host's first day
  ktx::FillFileStatus(Stat(small), FILE_ARCHIVED, &status);
  EXPECT_EQ(status.cbFile, 5u);
  EXPECT_EQ(status.fdateLastWrite.value, 0x0021);
  EXPECT_EQ(status.ftimeLastWrite.value, 0);

  // Linux may give a directory a size of its own, and status still holds the 5 of the file before,
  // so both zeros have to be written.
  ktx::FillFileStatus(Stat(dir_), FILE_DIRECTORY, &status);
  EXPECT_EQ(status.cbFile, 0u);
  EXPECT_EQ(status.cbFileAlloc, 0u);
}

}  // namespace
