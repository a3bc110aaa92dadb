// Host names: drives, separators, case, "." and "..", limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/errors.h"
#include "host/linux/files/names.h"
#include "support/scratch.h"

namespace {

using ktx::ResolvedName;
using tavin_test::ScratchDrive;

// Checks how host names turn into full names, Linux paths and error codes, against real
// directories. The fixture's tests share a small tree on drive T:, with mixed-case names so that a
// match ignoring case can be told from an echo of the input. The NamesDrives tests set KTX_DRIVES
// themselves instead, and expect the next call to follow the new setting with no reload between.
// Relative names also depend on the working directory, which belongs to the whole process, so a
// test calls chdir before resolving them.
class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeDir("Data/Sub");
    scratch_.WriteFile("Data/Report.TXT", "x");
    scratch_.WriteFile("Data/Sub/a.txt", "y");
  }

  // The result lands in out_, which the next call reuses, so its fields must be checked before
  // resolving another name.
  APIRET Resolve(const std::string& name) { return ktx::ResolveName(name.c_str(), &out_); }

  ScratchDrive scratch_;
  ResolvedName out_;
};

TEST_F(NamesTest, ResolvesFormsToFullNamesInTheirCaseOnDisk) {
  // Names without a drive or a leading separator start here, and so does a bare "T:", while "T:\"
  // is the root.
  ASSERT_EQ(chdir(scratch_.Path("Data").c_str()), 0);
  // ".\sub\..\Report.txt" stays in Data, enters Sub, comes back and then finds Report.TXT. A ".."
  // at the root stays at the root. Components found on disk take the disk's case; a missing last
  // one keeps the case it was given.
  struct Case {
    std::string name;
    std::string full_name;
    bool exists;
  } cases[] = {
      {"T:\\DATA\\REPORT.TXT", "T:\\Data\\Report.TXT", true},
      {"t:/data/report.txt", "T:\\Data\\Report.TXT", true},
      {"report.txt", "T:\\Data\\Report.TXT", true},
      {"SUB\\A.TXT", "T:\\Data\\Sub\\a.txt", true},
      {"sub//a.txt", "T:\\Data\\Sub\\a.txt", true},
      {".\\sub\\..\\Report.txt", "T:\\Data\\Report.TXT", true},
      {"\\data", "T:\\Data", true},
      {"T:", "T:\\Data", true},
      {"T:\\", "T:\\", true},
      {"T:\\..\\..\\Data", "T:\\Data", true},
      {"..\\..\\..", "T:\\", true},
      {"new.txt", "T:\\Data\\new.txt", false},
      {"T:\\DATA\\New File", "T:\\Data\\New File", false},
      {scratch_.Path("data/sub/A.TXT"), "T:\\Data\\Sub\\a.txt", true},
      {scratch_.path(), "T:\\", true},
      {"C:\\", "C:\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing last component is no error: "new.txt" resolves too, and only the exists field
    // tells the difference.
    ASSERT_EQ(Resolve(c.name), NO_ERROR);
    EXPECT_EQ(out_.full_name, c.full_name);
    EXPECT_EQ(out_.exists, c.exists);
  }
}

TEST_F(NamesTest, LinuxPathOfAResolvedNameIsTheEntryOnDisk) {
  ASSERT_EQ(Resolve("t:\\data\\sub\\A.TXT"), NO_ERROR);
  EXPECT_EQ(out_.linux_path, scratch_.Path("Data/Sub/a.txt"));
  // Drives count from 1 for A, so T is 20.
  EXPECT_EQ(out_.drive, 20);
  ASSERT_EQ(Resolve("T:\\"), NO_ERROR);
  EXPECT_TRUE(out_.is_root);
  EXPECT_EQ(out_.linux_path, scratch_.path());
}

TEST_F(NamesTest, ExactNameWinsOverOneThatDiffersInCase) {
  // Now two entries differ only in case, which needs a file system that tells case apart.
  scratch_.WriteFile("Data/report.txt", "exact");
  ASSERT_EQ(Resolve("T:\\Data\\report.txt"), NO_ERROR);
  EXPECT_EQ(out_.full_name, "T:\\Data\\report.txt");
  // With no exact match, the first byte-wise of the case variants.
  ASSERT_EQ(Resolve("T:\\Data\\REPORT.txt"), NO_ERROR);
  // "R" (0x52) sorts before "r" (0x72), so Report.TXT comes ahead of report.txt.
  EXPECT_EQ(out_.full_name, "T:\\Data\\Report.TXT");
}

TEST_F(NamesTest, AnswersTheHostCodes) {
  // With "T:\" in front this makes 259 characters, fewer than long_name has, so it is the single
  // component that is too long.
  std::string long_component(256, 'a');
  // Each round adds 9 characters to the first 2, so the loop stops after 29 rounds at 263. No
  // component is over 8 long, and none exists on disk, yet the length is what must be reported,
  // not a missing path.
  std::string long_name = "T:";
  while (long_name.size() < 262) long_name += "\\abcdefgh";
  // A wildcard is refused in a middle component as well as in the last. A file used as a directory
  // answers like a missing directory.
  struct Case {
    std::string name;
    APIRET code;
  } cases[] = {
      {"", ERROR_INVALID_NAME},
      {"T:\\Data\\*.txt", ERROR_INVALID_NAME},
      {"T:\\D?ta\\x", ERROR_INVALID_NAME},
      {"T:\\Missing\\x.txt", ERROR_PATH_NOT_FOUND},
      {"T:\\Data\\Report.TXT\\x", ERROR_PATH_NOT_FOUND},
      {"Q:\\x", ERROR_INVALID_DRIVE},
      {"T:\\" + long_component, ERROR_FILENAME_EXCED_RANGE},
      {long_name, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resolve(c.name), c.code);
  }
}

TEST(NamesDrives, LinuxPathsBelongToTheLongestPrefixDrive) {
  ScratchDrive scratch('T');
  scratch.MakeDir("inner/deep");
  // The drives are nested: inner/deep lies under C:, T: and D:, and D: has the longest prefix.
  std::string drives = "C=/;T=" + scratch.path() + ";D=" + scratch.Path("inner");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  ResolvedName out;
  ASSERT_EQ(ktx::ResolveName(scratch.Path("inner/deep").c_str(), &out), NO_ERROR);
  EXPECT_EQ(out.full_name, "D:\\deep");
  // The working directory makes D the current drive, with deep current.
  ASSERT_EQ(chdir(scratch.Path("inner/deep").c_str()), 0);
  EXPECT_EQ(ktx::CurrentDrive(), 4);
  ASSERT_EQ(ktx::ResolveName("D:x", &out), NO_ERROR);
  EXPECT_EQ(out.full_name, "D:\\deep\\x");
  // Every other drive's current directory is its root.
  ASSERT_EQ(ktx::ResolveName("T:inner", &out), NO_ERROR);
  // T:'s directory also contains the working directory, but that counts for D: alone, so "T:inner"
  // starts at T:'s root.
  EXPECT_EQ(out.full_name, "T:\\inner");
  std::string host;
  // No file f was made: the translation works for a name that does not exist yet.
  ASSERT_EQ(ktx::HostNameOfLinuxPath(scratch.Path("inner/deep/f"), &host), NO_ERROR);
  EXPECT_EQ(host, "D:\\deep\\f");
}

TEST(NamesDrives, ADriveMappedThroughALinkNamesItsLinuxPathsEitherWay) {
  ScratchDrive scratch('T');
  scratch.MakeDir("real/sub");
  ASSERT_EQ(symlink(scratch.Path("real").c_str(), scratch.Path("link").c_str()), 0);
  std::string drives = "C=/;D=" + scratch.Path("link");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  ResolvedName out;
  // Both spellings must give the same host name, and the Linux path comes out with the link
  // resolved.
  for (const std::string& path : {scratch.Path("link/sub"), scratch.Path("real/sub")}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(ktx::ResolveName(path.c_str(), &out), NO_ERROR);
    EXPECT_EQ(out.full_name, "D:\\sub");
    EXPECT_EQ(out.linux_path, scratch.Path("real/sub"));
    std::string host;
    ASSERT_EQ(ktx::HostNameOfLinuxPath(path + "/f", &host), NO_ERROR);
    EXPECT_EQ(host, "D:\\sub\\f");
  }
  // Without C: the path as written is still D's.
  drives = "D=" + scratch.Path("link");
  // With C=/ gone, no other drive can claim the path if the match with D: fails.
  setenv("KTX_DRIVES", drives.c_str(), 1);
  ASSERT_EQ(ktx::ResolveName(scratch.Path("link/sub").c_str(), &out), NO_ERROR);
  EXPECT_EQ(out.full_name, "D:\\sub");
}

TEST(NamesDrives, PathsUnderNoDriveAndMissingDriveDirectories) {
  ScratchDrive scratch('T', /*with_root=*/false);
  ResolvedName out;
  EXPECT_EQ(ktx::ResolveName("/usr/bin", &out), ERROR_PATH_NOT_FOUND);
  std::string host;
  EXPECT_EQ(ktx::HostNameOfLinuxPath("/usr/bin", &host), ERROR_PATH_NOT_FOUND);
  std::string drives = "T=" + scratch.path() + ";M=" + scratch.Path("gone");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  // M: is mapped but its directory was never made, which is a different answer from the
  // ERROR_INVALID_DRIVE of an unmapped letter.
  EXPECT_EQ(ktx::ResolveName("M:\\x", &out), ERROR_NOT_READY);
  // Without the setting the only drive is C=/.
  unsetenv("KTX_DRIVES");
  // The mask counts from bit 0 for A, so C is bit 2, while CurrentDrive counts from 1 and gives 3.
  EXPECT_EQ(ktx::CurrentDriveTable().MappedMask(), 1u << 2);
  EXPECT_EQ(ktx::CurrentDrive(), 3);
}

TEST(NamesDrives, AWorkingDirectoryOutsideEveryDriveGivesTheLowest) {
  ScratchDrive scratch('T', /*with_root=*/false);
  scratch.MakeDir("d");
  // T comes first in the setting, yet K (11) is expected: the letter decides, not the order of the
  // list.
  std::string drives = "T=" + scratch.Path("d") + ";K=" + scratch.Path("d");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  EXPECT_EQ(ktx::CurrentDrive(), 11);  // the working directory is above both
}

TEST_F(NamesTest, SearchSpecSplitsOffThePattern) {
  ASSERT_EQ(chdir(scratch_.Path("Data").c_str()), 0);
  // The split comes after the last separator, or after the colon in "T:*.TXT". The directory takes
  // its case from the disk, while the pattern is handed back as written, and is empty after a
  // trailing separator.
  struct Case {
    std::string spec;
    std::string directory;
    std::string pattern;
  } cases[] = {
      {"*.txt", "T:\\Data", "*.txt"},
      {"sub\\*", "T:\\Data\\Sub", "*"},
      {"T:\\data\\", "T:\\Data", ""},
      {"T:*.TXT", "T:\\Data", "*.TXT"},
      {"T:\\*.*", "T:\\", "*.*"},
      {"\\*", "T:\\", "*"},
      {scratch_.Path("data") + "/R*", "T:\\Data", "R*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    // Fresh results for each case, so that values left by the one before cannot satisfy the
    // checks.
    ResolvedName dir;
    std::string pattern;
    ASSERT_EQ(ktx::ResolveSearchSpec(c.spec.c_str(), &dir, &pattern), NO_ERROR);
    EXPECT_EQ(dir.full_name, c.directory);
    EXPECT_EQ(pattern, c.pattern);
  }
  ResolvedName dir;
  std::string pattern;
  EXPECT_EQ(ktx::ResolveSearchSpec("nothere\\*", &dir, &pattern), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ktx::ResolveSearchSpec("Report.TXT\\*", &dir, &pattern), ERROR_PATH_NOT_FOUND);
  // Wildcards are allowed in the last component only; one in the directory part makes the name
  // invalid, not its path missing.
  EXPECT_EQ(ktx::ResolveSearchSpec("s*\\*.txt", &dir, &pattern), ERROR_INVALID_NAME);
}

}  // namespace
