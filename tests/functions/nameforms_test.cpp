// SysLinuxName and SysHostName on a scratch drive T: (cwd its root) with C=/.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "frame/call.h"
#include "support/function_test.h"

extern "C" RexxFunctionHandler SYSLINUXNAME, SYSHOSTNAME;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using namespace tavin_test;

class NameFormsTest : public FunctionTest {
 protected:
  void SetUp() override {
    scratch_.MakeDir("Data");
    scratch_.MakeDir("Data/Sub");
    scratch_.WriteFile("Data/Sub/Report.Txt", "r");
    scratch_.WriteFile("Data/Blank ", "b");
    scratch_.WriteFile("Data/a*b", "w");
  }
};

TEST_F(NameFormsTest, LinuxNameKeepsTheCaseOnDiskAndTheRestAsWritten) {
  const std::string root = scratch_.path();
  struct Case {
    std::string name;
    std::string linux_path;
  } cases[] = {
      {"T:\\DATA\\SUB\\REPORT.TXT", root + "/Data/Sub/Report.Txt"},
      {"t:/data/sub/report.txt", root + "/Data/Sub/Report.Txt"},
      {"T:\\data\\sub\\new.txt", root + "/Data/Sub/new.txt"},
      // Missing directories on the way: as written from the first one on.
      {"T:\\DATA\\New\\Deeper\\x.TXT", root + "/Data/New/Deeper/x.TXT"},
      {"T:\\data\\*.txt", root + "/Data/*.txt"},
      // Trailing blanks of host name components go, found or not.
      {"T:\\DATA \\New \\x.txt  ", root + "/Data/New/x.txt"},
      {root + "/Data/New /x ", root + "/Data/New /x "},
      {"T:\\DATA\\SUB\\", root + "/Data/Sub"},
      {"T:\\", root},
      {"T:", root},  // the drive's current directory
      {"T:new\\x", root + "/new/x"},
      {"\\", root},
      {".", root},
      {"DATA\\SUB", root + "/Data/Sub"},  // below the current directory
      {"\\data", root + "/Data"},         // the current drive's root
      {"T:\\Data\\..\\DATA", root + "/Data"},
      {"/", "/"},
      {"Q:\\X", ""},  // no drive maps it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallResult r = Invoke(SYSLINUXNAME, {Arg(c.name.c_str())});
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text, c.linux_path);
  }
}

TEST_F(NameFormsTest, HostNameOfALinuxPath) {
  const std::string root = scratch_.path();
  struct Case {
    std::string path;
    const char* host_name;
  } cases[] = {
      {root + "/Data/Sub/Report.Txt", "T:\\Data\\Sub\\Report.Txt"},
      {root + "/data/SUB/report.txt", "T:\\Data\\Sub\\Report.Txt"},
      {root + "/Data/New/x", "T:\\Data\\New\\x"},
      {root, "T:\\"},
      {root + "/Data/../Data/", "T:\\Data"},
      {"Data/Sub", "T:\\Data\\Sub"},  // relative to the working directory
      {"/", "C:\\"},
      {root + "/a\\b", ""},  // a "\" no host name can hold
      // A component ending in a blank, which a host name drops, or
      // holding a wildcard, which a host name takes as a pattern: found
      // or not, such a path has no host name.
      {root + "/Data/Blank ", ""},
      {root + "/Data/Blank /x", ""},
      {root + "/Data/ /x", ""},
      {root + "/Data/Missing ", ""},
      {root + "/Data/a*b", ""},
      {root + "/Data/a?b/x", ""},
      {root + "/Data/*", ""},
      {root + "/Data/ lead", "T:\\Data\\ lead"},  // leading blanks are kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CallResult r = Invoke(SYSHOSTNAME, {Arg(c.path)});
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text, c.host_name);
  }
}

TEST_F(NameFormsTest, HostNameIsEmptyWhereNoDriveHoldsThePath) {
  setenv("KTX_DRIVES", ("T=" + scratch_.path()).c_str(), 1);
  EXPECT_EQ(Invoke(SYSHOSTNAME, {Arg("/etc")}).text, "");
  EXPECT_EQ(Invoke(SYSHOSTNAME, {Arg(scratch_.Path("Data"))}).text, "T:\\Data");
}

TEST_F(NameFormsTest, ALinuxNameLongerThanTheResultBufferComesBackWhole) {
  // A host name of 250 bytes, within the host's 259, whose Linux path is
  // longer than the interpreter's 256-byte result buffer.
  std::string name = "T:\\Data";
  std::string want = scratch_.path() + "/Data";
  while (name.size() + 11 <= 250) {
    name += "\\component";
    want += "/component";
  }
  ASSERT_GT(want.size(), 256u);
  CallResult r = Invoke(SYSLINUXNAME, {Arg(name)});
  EXPECT_EQ(r.rc, CALL_VALID);
  EXPECT_EQ(r.text, want);
  // Past 259 bytes it is no host name.
  EXPECT_EQ(Invoke(SYSLINUXNAME, {Arg(name + "\\0123456789abcdef")}).text, "");
}

TEST_F(NameFormsTest, ExactlyOneNonEmptyArgument) {
  for (RexxFunctionHandler* f : {SYSLINUXNAME, SYSHOSTNAME}) {
    EXPECT_EQ(Invoke(f, {}).rc, CALL_INCORRECT);
    EXPECT_EQ(Invoke(f, {omitted}).rc, CALL_INCORRECT);
    EXPECT_EQ(Invoke(f, {Arg("")}).rc, CALL_INCORRECT);
    EXPECT_EQ(Invoke(f, {Arg("T:\\"), Arg("x")}).rc, CALL_INCORRECT);
  }
}

}  // namespace
