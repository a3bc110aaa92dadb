// SysDriveInfo and SysDriveMap with drives mapped to scratch directories.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "frame/call.h"
#include "host/linux/core/fault.h"
#include "host/linux/core/injected_values.h"
#include "support/function_test.h"

// Runs the two drive functions through Invoke against drive letters that an environment variable
// ties to scratch directories, and compares the text and return code they give. The fixture sets
// up the drives C:, D: and Z:; a test that needs others replaces the whole list before it calls.
// Disk sizes come from the real file system or from injected figures, and failures from armed
// faults, so odd disks and dead servers need no hardware. The last tests add a made-up mount table
// to tell local, remote and detached drives apart.
extern "C" RexxFunctionHandler SYSDRIVEINFO, SYSDRIVEMAP;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using namespace tavin_test;

class DriveFunctionsTest : public FunctionTest {
 protected:
  void SetUp() override {
    // Directories net and gone exist for each test but get a letter only in WithNetworkDrives.
    for (const char* dir : {"c", "d", "z", "net", "gone"}) scratch_.MakeDir(dir);
    setenv("KTX_DISK_DIR", scratch_.Path("nodisks").c_str(), 1);
    Map("C=" + scratch_.Path("c") + ";D=" + scratch_.Path("d") + ";Z=" + scratch_.Path("z"));
  }
  void TearDown() override {
    // KTX_MOUNTINFO is set by WithNetworkDrives alone; unsetting an absent variable does no harm,
    // so one teardown serves all tests.
    unsetenv("KTX_DISK_DIR");
    unsetenv("KTX_MOUNTINFO");
  }

  // Overwrites the whole list, so a caller must name each drive it still needs.
  void Map(const std::string& drives) { setenv("KTX_DRIVES", drives.c_str(), 1); }

  std::string Info(const Arg& drive) { return Invoke(SYSDRIVEINFO, {drive}).text; }
  std::string DriveMap(const std::vector<Arg>& args) { return Invoke(SYSDRIVEMAP, args).text; }

  // Maps N: and G: to directories that the mount table makes network
  // drives, beside the local C:, D: and Z:.
  void WithNetworkDrives() {
    std::ifstream real("/proc/self/mountinfo");
    // The real mounts stay in the table, so the directories of the local drives are still covered
    // by an entry. The parentheses around the first iterator keep this a variable; without them it
    // would declare a function.
    std::string table((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
    for (const char* dir : {"net", "gone"}) {
      // The fifth field is the mount point and the word after the lone hyphen is the file system
      // type, here nfs4.
      table += "900 1 0:99 / " + scratch_.Path(dir) + " rw - nfs4 server:/x rw\n";
    }
    scratch_.WriteFile("mountinfo", table);
    setenv("KTX_MOUNTINFO", scratch_.Path("mountinfo").c_str(), 1);
    Map("C=" + scratch_.Path("c") + ";D=" + scratch_.Path("d") + ";Z=" + scratch_.Path("z") +
        ";G=" + scratch_.Path("gone") + ";N=" + scratch_.Path("net"));
  }
};

TEST_F(DriveFunctionsTest, InfoLineHasFixedColumns) {
  struct statvfs fs;
  ASSERT_EQ(statvfs(scratch_.Path("d").c_str(), &fs), 0);
  const unsigned long long total = static_cast<unsigned long long>(fs.f_frsize) * fs.f_blocks;
  // 10^12 has 13 digits: it would overflow its 12 columns and shift the fixed offsets used below.
  if (total >= 1000000000000ull) GTEST_SKIP() << "a disk of 10^12 bytes or more widens the line";
  char want_total[16];
  std::snprintf(want_total, sizeof want_total, "%-12llu", total);

  const std::string line = Info("d");
  // 4 for the drive, 12 for the free count, a blank, 12 for the total, a blank and 13 for the
  // label make 43.
  ASSERT_EQ(line.size(), 43u);
  EXPECT_EQ(line.substr(0, 4), "D:  ");
  EXPECT_EQ(line[16], ' ');
  EXPECT_EQ(line.substr(17, 12), want_total);
  EXPECT_EQ(line.substr(30), std::string(13, ' ')) << "no label: 13 blanks";
  const std::string free_field = line.substr(4, 12);
  // The first character that is no digit must be the first blank. With all 12 columns filled both
  // searches give npos and still agree.
  EXPECT_EQ(free_field.find_first_not_of("0123456789"), free_field.find(' '));
  // An all-blank field would pass the check above, both searches giving 0.
  EXPECT_NE(free_field[0], ' ');
  for (const char* form : {"D:", "d:"}) {
    const std::string again = Info(form);
    EXPECT_EQ(again.substr(0, 4), "D:  ") << form;
    // Columns 4 to 15 are not compared, since the free space may change between calls.
    EXPECT_EQ(again.substr(16), line.substr(16)) << form;
  }
}

// The machine's own disk holds more than 4 GB: the counts are the full
// products, as statvfs gives them.
TEST_F(DriveFunctionsTest, InfoCountsTheMachinesOwnDiskInFull) {
  struct statvfs before;
  ASSERT_EQ(statvfs(scratch_.path().c_str(), &before), 0);
  const unsigned long long total =
      static_cast<unsigned long long>(before.f_frsize) * before.f_blocks;
  if (total <= 0xFFFFFFFFull) GTEST_SKIP() << "the scratch file system holds 4 GB or less";
  Map("C=/;T=" + scratch_.path());
  const std::string line = Info("T");
  struct statvfs after;
  ASSERT_EQ(statvfs(scratch_.path().c_str(), &after), 0);

  unsigned long long free_bytes = 0, total_bytes = 0;
  // A blank in the format matches any run of blanks, so the padding does not matter.
  ASSERT_EQ(std::sscanf(line.c_str(), "T:  %llu %llu", &free_bytes, &total_bytes), 2) << line;
  EXPECT_EQ(total_bytes, total);
  // Others use the disk meanwhile: the free count lies between the two
  // readings, give or take what they wrote or removed in between.
  const unsigned long long free_before =
      static_cast<unsigned long long>(before.f_frsize) * before.f_bavail;
  const unsigned long long free_after =
      static_cast<unsigned long long>(after.f_frsize) * after.f_bavail;
  const unsigned long long slack = 1ull << 30;
  // The slack is added on this side because subtracting it from a smaller unsigned count would
  // wrap around.
  EXPECT_GE(free_bytes + slack, std::min(free_before, free_after));
  EXPECT_LE(free_bytes, std::max(free_before, free_after) + slack);
  EXPECT_EQ(line.size(), 4 + std::max<size_t>(12, std::to_string(free_bytes).size()) + 1 +
                             std::max<size_t>(12, std::to_string(total_bytes).size()) + 1 + 13);
}

// Injected allocation figures: sectors per unit, total units, available
// units, bytes per sector.
TEST_F(DriveFunctionsTest, InfoCountsAroundTheColumnWidth) {
  // Bytes are sectors times bytes per sector times units, free before total. In the second case 8
  // * 512 = 4096, so one free unit gives 4096 and 1048575 units give 4294963200, just under 2^32.
  // 999999 * 1000001 is 10^12 - 1, the largest count that fits 12 columns.
  struct Case {
    std::vector<uint64_t> figures;
    std::string want;
  } cases[] = {
      {{8, 1u << 20, 1u << 20, 512}, "D:  4294967296   4294967296   "},
      {{8, (1u << 20) - 1, 1, 512}, "D:  4096         4294963200   "},
      {{999999, 1000001, 1000001, 1}, "D:  999999999999 999999999999 "},
      {{1000000, 1000000, 1, 1}, "D:  1000000      1000000000000 "},
      {{1000000, 1000000, 1000000, 1}, "D:  1000000000000 1000000000000 "},
      {{4096, 0xFFFFFFFFu, 0xFFFFFFFFu, 512}, "D:  9007199252643840 9007199252643840 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ktx::InjectValues("DosQueryFSInfo", c.figures);
    const std::string line = Info("D");
    EXPECT_EQ(line, c.want + std::string(13, ' '));
  }
}

TEST_F(DriveFunctionsTest, InfoOfDrivesThatCannotBeQueriedIsEmpty) {
  // This list drops Z:, so E and z have no mapping, while M: has one to a directory that was never
  // made.
  Map("C=" + scratch_.Path("c") + ";M=" + scratch_.Path("missing"));
  for (const char* drive : {"E", "M:", "z"}) {
    auto result = Invoke(SYSDRIVEINFO, {Arg(drive)});
    EXPECT_EQ(result.rc, CALL_VALID) << drive;
    EXPECT_EQ(result.text, "") << drive;
  }
  ktx::ArmFault("DosQueryFSInfo", 67);
  EXPECT_EQ(Info("C"), "");
  ktx::DisarmAllFaults();
  // The allocation query failing after the volume query succeeded.
  ktx::ArmFault("DosQueryFSInfo", 5, 1);
  EXPECT_EQ(Info("C"), "");
}

TEST_F(DriveFunctionsTest, IncorrectCalls) {
  struct Case {
    RexxFunctionHandler* entry;
    std::vector<Arg> args;
  } cases[] = {
      {SYSDRIVEINFO, {Arg("")}},
      {SYSDRIVEINFO, {omitted}},
      {SYSDRIVEINFO, {Arg("C:\\")}},
      {SYSDRIVEINFO, {Arg("CD")}},
      {SYSDRIVEINFO, {Arg("1:")}},
      {SYSDRIVEINFO, {Arg("@")}},
      {SYSDRIVEMAP, {Arg("")}},
      {SYSDRIVEMAP, {Arg("C:\\")}},
      {SYSDRIVEMAP, {Arg("CD")}},
      {SYSDRIVEMAP, {Arg("[")}},
      {SYSDRIVEMAP, {Arg("C:"), Arg("ALL")}},
      {SYSDRIVEMAP, {omitted, Arg("USE")}},
  };
  // Armed so that any call would be counted.
  ktx::ArmFault("DosQueryCurrentDisk", 99);
  ktx::ArmFault("DosQueryFSInfo", 99);
  for (const Case& c : cases) {
    // Names the case by its second argument if that is given, otherwise by its first.
    SCOPED_TRACE(c.args.size() > 1 && c.args[1] ? *c.args[1] : c.args[0].value_or("<omitted>"));
    EXPECT_EQ(Invoke(c.entry, c.args).rc, CALL_INCORRECT);
  }
  EXPECT_EQ(ktx::FaultCalls("DosQueryCurrentDisk"), 0u) << "nothing asked of the host";
  EXPECT_EQ(ktx::FaultCalls("DosQueryFSInfo"), 0u);
}

// The start letter is itself included and need not be in use: E: gives Z: alone. An empty option
// acts as USED, and case does not matter.
TEST_F(DriveFunctionsTest, MapForms) {
  struct Case {
    std::vector<Arg> args;
    std::string want;
  } cases[] = {
      {{}, "C: D: Z:"},
      {{omitted, Arg("used")}, "C: D: Z:"},
      {{omitted, Arg("")}, "C: D: Z:"},
      {{Arg("d")}, "D: Z:"},
      {{Arg("E:")}, "Z:"},
      {{Arg("A:"), Arg("FREE")},
       "A: B: E: F: G: H: I: J: K: L: M: N: O: P: Q: R: S: T: U: V: W: X: Y:"},
      {{Arg("x"), Arg("Free")}, "X: Y:"},
      {{Arg("A"), Arg("USED")}, "C: D: Z:"},
      {{omitted, Arg("LOCAL")}, "C: D: Z:"},
      {{omitted, Arg("remote")}, ""},
      {{omitted, Arg("DETACHED")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto result = Invoke(SYSDRIVEMAP, c.args);
    EXPECT_EQ(result.rc, CALL_VALID);
    EXPECT_EQ(result.text, c.want);
  }
}

TEST_F(DriveFunctionsTest, NetworkDrivesRemoteAndDetached) {
  WithNetworkDrives();
  EXPECT_EQ(DriveMap({}), "C: D: G: N: Z:");
  EXPECT_EQ(DriveMap({omitted, Arg("LOCAL")}), "C: D: Z:");
  EXPECT_EQ(DriveMap({omitted, Arg("REMOTE")}), "G: N:");
  // Both servers answer: neither drive is detached.
  EXPECT_EQ(DriveMap({omitted, Arg("DETACHED")}), "");
  // G:'s server is gone: the first volume query, G:'s, answers 67.
  ktx::ArmFault("DosQueryFSInfo", 67, 0, 1);
  // The single fault reaches G: only because C: and D: are passed over without a volume query.
  EXPECT_EQ(DriveMap({omitted, Arg("DETACHED")}), "G:");
  ktx::ArmFault("DosQueryFSInfo", 67);
  // Every volume query now fails, yet both drives are listed, so REMOTE does not depend on that
  // query.
  EXPECT_EQ(DriveMap({omitted, Arg("REMOTE")}), "G: N:") << "detached ones too";
  EXPECT_EQ(DriveMap({Arg("H"), Arg("DETACHED")}), "N:") << "none before the start";
  // Any other failure of the volume query leaves a drive out.
  ktx::ArmFault("DosQueryFSInfo", 21);
  EXPECT_EQ(DriveMap({omitted, Arg("DETACHED")}), "");
  // An attachment that cannot be queried counts as neither kind.
  ktx::ArmFault("DosQueryFSAttach", 15);
  EXPECT_EQ(DriveMap({omitted, Arg("LOCAL")}), "");
  EXPECT_EQ(DriveMap({omitted, Arg("REMOTE")}), "");
}

TEST_F(DriveFunctionsTest, MapWithNoDriveSelectedIsEmpty) {
  ktx::ArmFault("DosQueryCurrentDisk", 5);
  auto result = Invoke(SYSDRIVEMAP, {});
  EXPECT_EQ(result.rc, CALL_VALID);
  EXPECT_EQ(result.text, "");
  // Without the map no drive is known to be free either.
  result = Invoke(SYSDRIVEMAP, {omitted, Arg("FREE")});
  // Had the failure been taken for a map without drives, every letter would be listed as free.
  EXPECT_EQ(result.rc, CALL_VALID);
  EXPECT_EQ(result.text, "");
}

}  // namespace
