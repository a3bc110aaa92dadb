// SysGetEA and SysPutEA: arguments, the value as raw bytes, the limits of
// the records, the empty list, and every failure road.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/call.h"
#include "host/linux/core/fault.h"
#include "support/function_test.h"

// Each test calls the two functions through Invoke on a file of the scratch drive, then compares
// the return code and result text with what is expected. Written values are also checked with
// getxattr on the Linux path, so an error shared by both functions can't hide itself. Attributes
// set directly with setxattr give the failure tests something that must survive. Variables set by
// a read land in the Interpreter() pool, and armed faults stay in force between calls, so loops
// that need a clean start reset both.
extern "C" RexxFunctionHandler SYSGETEA, SYSPUTEA;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using namespace tavin_test;

class ExtAttrTest : public FunctionTest {
 protected:
  void SetUp() override { scratch_.WriteFile("file.txt", "data"); }

  // Reads past the functions under test. A failed getxattr gives "<absent>", while an attribute
  // with an empty value gives "", so the two stay distinct. The buffer exceeds the 65536 bytes
  // Linux allows for one value, so size alone can't make the read fail.
  std::string LinuxValue(const std::string& name) {
    char value[70000];
    ssize_t size = getxattr(scratch_.Path("file.txt").c_str(), name.c_str(), value, sizeof value);
    return size < 0 ? "<absent>" : std::string(value, static_cast<size_t>(size));
  }
};

TEST_F(ExtAttrTest, IncorrectCalls) {
  struct Case {
    RexxFunctionHandler* entry;
    std::vector<Arg> args;
  } cases[] = {
      {SYSGETEA, {Arg("file.txt"), Arg("N")}},
      {SYSGETEA, {omitted, Arg("N"), Arg("v")}},
      {SYSGETEA, {Arg("file.txt"), Arg(""), Arg("v")}},
      {SYSGETEA, {Arg("file.txt"), Arg("N"), Arg("")}},
      {SYSGETEA, {Arg("file.txt"), Arg("N"), omitted}},
      {SYSGETEA, {Arg("file.txt"), Arg("N"), Arg(std::string(512, 'V'))}},
      {SYSPUTEA, {Arg("file.txt")}},
      {SYSPUTEA, {Arg("file.txt"), omitted}},
      {SYSPUTEA, {Arg("file.txt"), Arg("N"), Arg("v"), Arg("w")}},
      {SYSPUTEA, {Arg(""), Arg("N"), Arg("v")}},
      {SYSPUTEA, {Arg("file.txt"), omitted, Arg("v")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    EXPECT_EQ(Invoke(c.entry, c.args).rc, CALL_INCORRECT);
  }
  // One check after the loop covers all the cases, as the pool isn't reset between them. The
  // four-argument SysPutEA would have left user.N behind had its extra argument merely been
  // ignored.
  EXPECT_TRUE(Interpreter().variables.empty());
  EXPECT_EQ(LinuxValue("user.N"), "<absent>");
}

TEST_F(ExtAttrTest, ValuesComeBackByteForByte) {
  // The lengths are explicit because a plain literal would end at its first zero byte, making the
  // second value empty. The third must keep its first four bytes, not lose them as a header.
  const std::string values[] = {"text", std::string("\0\x01\xFF\0", 4),
                                std::string("\xFD\xFF\x05\0hello", 9),  // a type word
                                std::string(4000, 'z')};
  for (const std::string& value : values) {
    SCOPED_TRACE(value.size());
    auto put = Invoke(SYSPUTEA, {Arg("file.txt"), Arg("Note"), Arg(value)});
    ASSERT_EQ(put.rc, CALL_VALID);
    ASSERT_EQ(put.text, "0");
    EXPECT_EQ(LinuxValue("user.Note"), value);
    // The file and the attribute are both asked for in another case than they were written in, so
    // this also proves that a read finds "Note" as "NOTE".
    auto get = Invoke(SYSGETEA, {Arg("T:\\FILE.TXT"), Arg("NOTE"), Arg("ea.val")});
    ASSERT_EQ(get.rc, CALL_VALID);
    EXPECT_EQ(get.text, "0");
    EXPECT_EQ(Interpreter().Get("EA.VAL"), value) << "the name in upper case";
  }
}

TEST_F(ExtAttrTest, TheNameReachesTheHostAsWritten) {
  ASSERT_EQ(Invoke(SYSPUTEA, {Arg("file.txt"), Arg("MixedCase"), Arg("v")}).text, "0");
  EXPECT_EQ(LinuxValue("user.MixedCase"), "v");
  // Linux attribute names are case-sensitive, so a name folded on the way to the host would show
  // up here.
  EXPECT_EQ(LinuxValue("user.MIXEDCASE"), "<absent>");
}

TEST_F(ExtAttrTest, EmptyOrOmittedValueRemovesTheAttribute) {
  // Two arguments are the value omitted, as the interpreter passes
  // SysPutEA(file, name, ) and SysPutEA(file, name).
  const std::vector<Arg> removals[] = {
      {Arg("file.txt"), Arg("X"), Arg("")},
      {Arg("file.txt"), Arg("X"), omitted},
      {Arg("file.txt"), Arg("X")},
  };
  for (const std::vector<Arg>& removal : removals) {
    SCOPED_TRACE(removal.size());
    // The attribute is put back before each removal; otherwise the second and third forms would
    // pass with nothing to remove.
    ASSERT_EQ(Invoke(SYSPUTEA, {Arg("file.txt"), Arg("X"), Arg("1")}).text, "0");
    CallResult r = Invoke(SYSPUTEA, removal);
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text, "0");
    EXPECT_EQ(LinuxValue("user.X"), "<absent>");
  }
  // Reading it now gives a value length of 0: result 0, the empty string.
  Interpreter().variables["V"] = "old";
  // V holds "old" beforehand, so an empty V proves that the read assigned it and didn't just leave
  // it alone.
  auto get = Invoke(SYSGETEA, {Arg("file.txt"), Arg("X"), Arg("v")});
  EXPECT_EQ(get.text, "0");
  EXPECT_EQ(Interpreter().Get("V"), "");
}

TEST_F(ExtAttrTest, EmptyListIs282AndLeavesTheVariableAlone) {
  // This replaces the whole drive list, so T: is named again beside P:.
  setenv("KTX_DRIVES", ("T=" + scratch_.path() + ";P=/proc").c_str(), 1);
  auto get = Invoke(SYSGETEA, {Arg("P:\\version"), Arg("Any"), Arg("v")});
  EXPECT_EQ(get.rc, CALL_VALID);
  EXPECT_EQ(get.text, "282");
  EXPECT_FALSE(Interpreter().Has("V"));
  EXPECT_EQ(Invoke(SYSPUTEA, {Arg("P:\\version"), Arg("Any"), Arg("v")}).text, "282");
}

TEST_F(ExtAttrTest, HostFailuresAreResults) {
  // A failed DosAllocMem is turned into "2" whatever its code 8 says; the codes of the path
  // services come back unchanged as text.
  struct Case {
    const char* service;
    APIRET code;
    RexxFunctionHandler* entry;
    std::string want;
  } cases[] = {
      {"DosAllocMem", 8, SYSGETEA, "2"},          {"DosAllocMem", 8, SYSPUTEA, "2"},
      {"DosQueryPathInfo", 282, SYSGETEA, "282"}, {"DosQueryPathInfo", 5, SYSGETEA, "5"},
      {"DosSetPathInfo", 282, SYSPUTEA, "282"},   {"DosSetPathInfo", 112, SYSPUTEA, "112"},
  };
  // The value "k" differs from the "v" that SysPutEA tries to write, so a write that slipped
  // through a failure would be seen.
  ASSERT_EQ(setxattr(scratch_.Path("file.txt").c_str(), "user.Key", "k", 1, 0), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service + std::string("=") + std::to_string(c.code));
    ktx::DisarmAllFaults();
    ktx::ArmFault(c.service, c.code);
    Interpreter().Reset();
    auto result = Invoke(c.entry, {Arg("file.txt"), Arg("Key"), Arg("v")});
    EXPECT_EQ(result.rc, CALL_VALID);
    EXPECT_EQ(result.text, c.want);
    EXPECT_FALSE(Interpreter().Has("V"));
    EXPECT_EQ(LinuxValue("user.Key"), "k");
  }
  ktx::DisarmAllFaults();
  // With no fault armed these codes come from real lookups: 2 for a missing file, 3 for a missing
  // directory. A caller can't tell this 2 from the one for refused memory.
  EXPECT_EQ(Invoke(SYSGETEA, {Arg("missing.txt"), Arg("Key"), Arg("v")}).text, "2");
  EXPECT_EQ(Invoke(SYSPUTEA, {Arg("nodir\\file.txt"), Arg("Key"), Arg("v")}).text, "3");
}

// The buffer is freed on this road too: the sanitizer build sees a leak.
TEST_F(ExtAttrTest, RefusedVariableNameIsIncorrect) {
  // The attribute must exist so that the read itself succeeds and only the variable name "A B",
  // which is no valid symbol, is left to fail.
  ASSERT_EQ(setxattr(scratch_.Path("file.txt").c_str(), "user.Key", "k", 1, 0), 0);
  auto result = Invoke(SYSGETEA, {Arg("file.txt"), Arg("Key"), Arg("A B")});
  EXPECT_EQ(result.rc, CALL_INCORRECT);
  EXPECT_TRUE(Interpreter().variables.empty());
}

TEST_F(ExtAttrTest, LimitsOfTheRecordsGiveHostCodes) {
  const std::string name255(255, 'n');
  const std::string name256(256, 'n');
  // For "N" with 65522 bytes the sum is 13 + 1 + 65522 = 65536, one too many; "NN" reaches the
  // same sum with 65521. The 255-byte name fails because "user." makes it 260 bytes, over the 255
  // Linux allows.
  struct Case {
    RexxFunctionHandler* entry;
    std::string name;
    std::string value;
    std::string want;
  } cases[] = {
      {SYSGETEA, name256, "", "254"},
      {SYSPUTEA, name256, "v", "254"},
      // cbName holds 255, but Linux keeps no such long name.
      {SYSPUTEA, name255, "v", "254"},
      {SYSPUTEA, "N", std::string(65536, 'v'), "255"},
      // 13 + name + value must fit the 65535 bytes a read offers.
      {SYSPUTEA, "N", std::string(65522, 'v'), "255"},
      {SYSPUTEA, "NN", std::string(65521, 'v'), "255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want + " " + std::to_string(c.name.size()) + "/" +
                 std::to_string(c.value.size()));
    // An empty value marks the SysGetEA case, whose third argument is a variable name and may not
    // be empty.
    auto result =
        Invoke(c.entry, {Arg("file.txt"), Arg(c.name), Arg(c.value.empty() ? "v" : c.value)});
    EXPECT_EQ(result.rc, CALL_VALID);
    EXPECT_EQ(result.text, c.want);
  }
  // The largest record that fits reaches the host, which answers for its
  // file system: 0 where it holds 64 KB, else its own code.
  ktx::ArmFault("DosSetPathInfo", 99);
  // Here 13 + 1 + 65521 = 65535 just fits. The armed 99 shows that the request got as far as
  // DosSetPathInfo; a refusal before it would give 255.
  EXPECT_EQ(Invoke(SYSPUTEA, {Arg("file.txt"), Arg("N"), Arg(std::string(65521, 'v'))}).text, "99");
}

// tmpfs keeps values of up to 64 KB, so there the largest record a read can
// take must write and read back, and one byte more must not be written.
TEST_F(ExtAttrTest, EveryValueWrittenCanBeReadBack) {
  ScratchDrive shm('S', true, "/dev/shm");
  const std::string file = "S:\\big.txt";
  shm.WriteFile("big.txt", "data");
  // Whether tmpfs takes user attributes depends on the kernel, so a direct write tries it first
  // and the test is skipped if that fails.
  if (setxattr(shm.Path("big.txt").c_str(), "user.probe", "x", 1, 0) != 0) {
    GTEST_SKIP() << "/dev/shm keeps no user attributes here";
  }
  const std::string fits(65520, 'f');  // 13 + 2 + 65520 = 65535
  ASSERT_EQ(Invoke(SYSPUTEA, {Arg(file), Arg("AB"), Arg(fits)}).text, "0");
  auto get = Invoke(SYSGETEA, {Arg(file), Arg("AB"), Arg("v")});
  EXPECT_EQ(get.text, "0");
  EXPECT_EQ(Interpreter().Get("V"), fits);

  // One byte more gives 13 + 2 + 65521 = 65536. The filler is 'g' instead of 'f', so the read
  // below would reveal any part of it that was stored.
  EXPECT_EQ(Invoke(SYSPUTEA, {Arg(file), Arg("AB"), Arg(std::string(65521, 'g'))}).text, "255");
  get = Invoke(SYSGETEA, {Arg(file), Arg("AB"), Arg("v")});
  EXPECT_EQ(get.text, "0");
  EXPECT_EQ(Interpreter().Get("V"), fits) << "the refused write changed nothing";
}

}  // namespace
