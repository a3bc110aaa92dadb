// The directory search for a name without wildcards: the entry that name
// names, looked up without reading the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "support/scratch.h"

namespace {

using tavin_test::ScratchDrive;

constexpr ULONG kEverything = 0x37;
constexpr ULONG kAllFiles = 0x27;

struct Found {
  APIRET rc;
  std::string name;
  ULONG attributes = 0;
  ULONG size = 0;
};

// The first entry of a search, and whether the search ended after it.
Found FindOne(const std::string& spec, ULONG attributes) {
  FILEFINDBUF3 entry{};
  HDIR handle = HDIR_CREATE;
  ULONG count = 1;
  APIRET rc =
      DosFindFirst(spec.c_str(), &handle, attributes, &entry, sizeof entry, &count, FIL_STANDARD);
  if (rc != NO_ERROR) return {rc, ""};
  Found found{rc, entry.achName, entry.attrFile, entry.cbFile};
  count = 1;
  EXPECT_EQ(DosFindNext(handle, &entry, sizeof entry, &count), ERROR_NO_MORE_FILES) << spec;
  DosFindClose(handle);
  return found;
}

class FindNamedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ktx::DisarmAllFaults();
    scratch_.MakeDir("Dir/Sub");
    scratch_.WriteFile("Dir/Report.TXT", "12345");
    scratch_.WriteFile("Dir/.hidden", "");
    for (int i = 0; i < 20; ++i) scratch_.WriteFile("Dir/other" + std::to_string(i), "");
    EXPECT_EQ(symlink("nowhere", scratch_.Path("Dir/dead").c_str()), 0);
    ktx::ArmFault("ReadDirectory", NO_ERROR, UINT32_MAX);  // counts only
  }
  void TearDown() override { ktx::DisarmAllFaults(); }

  ScratchDrive scratch_;
};

TEST_F(FindNamedTest, NamesOneEntryWithoutReadingTheDirectory) {
  struct Case {
    std::string spec;
    ULONG attributes;
    APIRET rc;
    std::string name;
    ULONG size;
  } cases[] = {
      {"T:\\Dir\\Report.TXT", kEverything, NO_ERROR, "Report.TXT", 5},
      {"T:\\DIR\\report.txt", kEverything, NO_ERROR, "Report.TXT", 5},
      {scratch_.Path("Dir/REPORT.txt"), kEverything, NO_ERROR, "Report.TXT", 5},
      {"T:\\Dir\\sub", kEverything, NO_ERROR, "Sub", 0},
      {"T:\\Dir\\sub", kAllFiles, ERROR_NO_MORE_FILES, "", 0},  // the attribute still selects
      {"T:\\Dir\\.hidden", kAllFiles & ~FILE_HIDDEN, ERROR_NO_MORE_FILES, "", 0},
      {"T:\\Dir\\.HIDDEN", kEverything, NO_ERROR, ".hidden", 0},
      {"T:\\Dir\\DEAD", kEverything, NO_ERROR, "dead", 0},  // a dangling link: a file of size 0
      {"T:\\Dir\\absent", kEverything, ERROR_NO_MORE_FILES, "", 0},
      {"T:\\Dir\\12345", kEverything, ERROR_NO_MORE_FILES, "", 0},
      {"T:\\Nowhere\\x", kEverything, ERROR_PATH_NOT_FOUND, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    Found found = FindOne(c.spec, c.attributes);
    EXPECT_EQ(found.rc, c.rc);
    EXPECT_EQ(found.name, c.name);
    if (found.rc == NO_ERROR) {
      EXPECT_EQ(found.size, c.size);
    }
  }
  // A name in its case on disk, or one that no case can change, is one
  // look at the entry: the directory is not read.
  ktx::ArmFault("ReadDirectory", NO_ERROR, UINT32_MAX);
  EXPECT_EQ(FindOne("T:\\Dir\\Report.TXT", kEverything).rc, NO_ERROR);
  EXPECT_EQ(FindOne("T:\\Dir\\12345", kEverything).rc, ERROR_NO_MORE_FILES);
  EXPECT_EQ(ktx::FaultCalls("ReadDirectory"), 0u);
  // A pattern reads the directory, and "." and ".." are patterns too.
  EXPECT_EQ(FindOne("T:\\Dir\\Rep*", kEverything).name, "Report.TXT");
  EXPECT_EQ(FindOne("T:\\Dir\\..", kEverything).name, "..");
  EXPECT_EQ(ktx::FaultCalls("ReadDirectory"), 2u);
}

// A directory that cannot be read can still be probed for a name in it.
TEST_F(FindNamedTest, ANameIsFoundWhereTheDirectoryCannotBeRead) {
  ktx::ArmFault("ReadDirectory", ERROR_ACCESS_DENIED);
  EXPECT_EQ(FindOne("T:\\Dir\\Report.TXT", kEverything).name, "Report.TXT");
  EXPECT_EQ(FindOne("T:\\Dir\\*.TXT", kEverything).rc, ERROR_ACCESS_DENIED);
}

}  // namespace
