// SysFileDelete, SysMkDir, SysRmDir, SysSearchPath and SysTempFileName on a
// scratch drive, with the clock fixed where the start number matters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/call.h"
#include "host/errors.h"
#include "host/linux/core/fault.h"
#include "support/function_test.h"

extern "C" RexxFunctionHandler SYSFILEDELETE, SYSMKDIR, SYSRMDIR, SYSSEARCHPATH, SYSTEMPFILENAME;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using namespace tavin_test;

class FileOpsTest : public FunctionTest {
 protected:
  void SetUp() override {
    scratch_.MakeDir("Full");
    scratch_.WriteFile("Full/item", "1");
    scratch_.WriteFile("old.txt", "o");
  }
  void TearDown() override {
    unsetenv("KTX_CLOCK");
    unsetenv("FILEOPS_PATH");
  }
  // Counts the calls of a service without making any fail.
  static void Count(const char* service) { ktx::ArmFault(service, NO_ERROR, UINT32_MAX); }
  static void Clock(const char* time) { setenv("KTX_CLOCK", time, 1); }
};

TEST_F(FileOpsTest, DeleteMakeAndRemoveGiveTheHostCode) {
  struct Case {
    RexxFunctionHandler* function;
    Arg argument;
    const char* result;
  } cases[] = {
      {SYSFILEDELETE, "old.txt", "0"},  {SYSFILEDELETE, "old.txt", "2"},
      {SYSFILEDELETE, "nodir\\x", "3"}, {SYSFILEDELETE, "Full", "5"},
      {SYSFILEDELETE, "", "123"},       // the host refuses the empty name
      {SYSFILEDELETE, omitted, "123"},  // counted: passed on as ""
      {SYSMKDIR, "New", "0"},           {SYSMKDIR, "NEW", "5"},
      {SYSMKDIR, "a\\b\\c", "3"},       {SYSRMDIR, "Full", "145"},
      {SYSRMDIR, "new", "0"},           {SYSRMDIR, "New", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument.value_or("(omitted)"));
    CallResult r = Invoke(c.function, {c.argument});
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text, c.result);
  }
  EXPECT_FALSE(scratch_.Exists("old.txt"));
  EXPECT_FALSE(scratch_.Exists("New"));
  for (RexxFunctionHandler* f : {SYSFILEDELETE, SYSMKDIR, SYSRMDIR}) {
    EXPECT_EQ(Invoke(f, {}).rc, CALL_INCORRECT);
    EXPECT_EQ(Invoke(f, {Arg("a"), Arg("b")}).rc, CALL_INCORRECT);
  }
}

TEST_F(FileOpsTest, SearchPathFindsTheFullNameOrNothing) {
  scratch_.MakeDir("Bin");
  scratch_.WriteFile("Bin/Tool.cmd", "t");
  setenv("FILEOPS_PATH", "T:\\Missing;T:\\Bin", 1);
  struct Case {
    std::vector<Arg> args;
    unsigned long rc;
    const char* result;
  } cases[] = {
      {{Arg("FILEOPS_PATH"), Arg("TOOL.CMD")}, CALL_VALID, "T:\\Bin\\Tool.cmd"},
      {{Arg("FILEOPS_PATH"), Arg("old.txt")}, CALL_VALID, "T:\\old.txt"},  // current dir first
      {{Arg("FILEOPS_PATH"), Arg("absent")}, CALL_VALID, ""},
      {{Arg("FILEOPS_NO_SUCH_VARIABLE"), Arg("Tool.cmd")}, CALL_VALID, ""},
      {{Arg(""), Arg("Tool.cmd")}, CALL_INCORRECT, ""},
      {{Arg("FILEOPS_PATH"), Arg("")}, CALL_INCORRECT, ""},
      {{omitted, Arg("Tool.cmd")}, CALL_INCORRECT, ""},
      {{Arg("FILEOPS_PATH"), omitted}, CALL_INCORRECT, ""},
  };
  for (const Case& c : cases) {
    CallResult r = Invoke(SYSSEARCHPATH, c.args);
    EXPECT_EQ(r.rc, c.rc) << c.result;
    if (c.rc == CALL_VALID) {
      EXPECT_EQ(r.text, c.result);
    }
  }
  ktx::ArmFault("DosSearchPath", ERROR_BAD_NET_NAME);
  EXPECT_EQ(Invoke(SYSSEARCHPATH, {Arg("FILEOPS_PATH"), Arg("Tool.cmd")}).text, "");
}

TEST_F(FileOpsTest, TempFileNameArgumentTerms) {
  std::string longest(512, 'x');
  longest[511] = '?';
  struct Case {
    std::vector<Arg> args;
    unsigned long rc;
  } cases[] = {
      {{Arg(std::string(513, 'x'))}, CALL_INCORRECT},
      {{Arg(longest)}, CALL_VALID},
      {{Arg("")}, CALL_INCORRECT},
      {{omitted}, CALL_INCORRECT},
      {{omitted, Arg("#")}, CALL_INCORRECT},
      {{Arg("f#"), Arg("##")}, CALL_INCORRECT},
      {{Arg("f#"), Arg("")}, CALL_INCORRECT},
      {{Arg("f?"), omitted}, CALL_VALID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Invoke(SYSTEMPFILENAME, c.args).rc, c.rc);
  }
}

TEST_F(FileOpsTest, TempFileNameStartNumberAndPlaceholders) {
  scratch_.MakeDir("d0");
  struct Case {
    const char* clock;
    std::vector<Arg> args;
    const char* result;
  } cases[] = {
      {"00:00:00.00", {Arg("f?.tmp")}, "f1.tmp"},
      {"00:00:00.00", {Arg("f?????")}, "f00001"},
      {"12:34:56.78", {Arg("x???")}, "x471"},
      {"12:34:56.78", {Arg("x#y#z#"), Arg("#")}, "x4y7z1"},
      {"12:34:56.78", {Arg("x???"), omitted}, "x471"},
      // Placeholders in the directory part count too, left to right.
      {"00:00:00.00", {Arg("d#\\f##"), Arg("#")}, "d0\\f01"},
      {"00:00:00.00", {Arg("plain.tmp")}, ""},
      {"00:00:00.00", {Arg("f??????")}, ""},
  };
  for (const Case& c : cases) {
    Clock(c.clock);
    CallResult r = Invoke(SYSTEMPFILENAME, c.args);
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text, c.result) << c.clock;
  }
}

TEST_F(FileOpsTest, TempFileNameProbes) {
  Clock("00:00:00.00");  // start number 1 for one placeholder
  // Directories and hidden files take a name as a file does.
  scratch_.MakeDir("n1");
  scratch_.WriteFile(".h1", "");
  EXPECT_EQ(Invoke(SYSTEMPFILENAME, {Arg("n?")}).text, "n2");
  EXPECT_EQ(Invoke(SYSTEMPFILENAME, {Arg(".h?")}).text, ".h2");

  // From 6 to the end of the number space and round to 0.
  Clock("00:00:00.01");
  for (char d = '6'; d <= '9'; ++d) scratch_.WriteFile(std::string("w") + d, "");
  Count("DosFindFirst");
  EXPECT_EQ(Invoke(SYSTEMPFILENAME, {Arg("w?")}).text, "w0");
  EXPECT_EQ(ktx::FaultCalls("DosFindFirst"), 5u);

  // Every name taken: ten probes, each search closed, nothing found.
  for (char d = '0'; d <= '9'; ++d) scratch_.WriteFile(std::string("t") + d, "");
  Count("DosFindFirst");
  Count("DosFindClose");
  CallResult r = Invoke(SYSTEMPFILENAME, {Arg("t?")});
  EXPECT_EQ(r.rc, CALL_VALID);
  EXPECT_EQ(r.text, "");
  EXPECT_EQ(ktx::FaultCalls("DosFindFirst"), 10u);
  EXPECT_EQ(ktx::FaultCalls("DosFindClose"), 10u);

  // A directory that does not exist: one probe, answered 3.
  Count("DosFindFirst");
  Count("DosFindClose");
  EXPECT_EQ(Invoke(SYSTEMPFILENAME, {Arg("nodir\\f???")}).text, "");
  EXPECT_EQ(ktx::FaultCalls("DosFindFirst"), 1u);
  EXPECT_EQ(ktx::FaultCalls("DosFindClose"), 1u);

  // Any other failure of the search ends it as well.
  ktx::ArmFault("DosFindFirst", ERROR_ACCESS_DENIED);
  EXPECT_EQ(Invoke(SYSTEMPFILENAME, {Arg("f?")}).text, "");
  EXPECT_EQ(ktx::FaultCalls("DosFindFirst"), 1u);
}

// Placeholders that a later ".." cancels make numbers that name the same
// entry: each entry is probed once, and the digits that do count are
// still tried in full.
TEST_F(FileOpsTest, TempFileNameProbesEachEntryOnce) {
  Clock("00:00:00.00");  // start number 1, whatever the placeholders
  scratch_.MakeDir("sub");
  for (char d = '0'; d <= '9'; ++d) {
    scratch_.WriteFile(std::string("n") + d, "");
    scratch_.MakeDir(std::string("d") + d);
    if (d != '7') scratch_.WriteFile(std::string("d") + d + "/f", "");
  }
  struct Case {
    const char* pattern;
    const char* result;
    ULONG probes;
  } cases[] = {
      {"T:\\?????\\..\\sub", "", 1},                // every number names T:\sub
      {"T:\\????\\..\\n?", "", 10},                 // n0 to n9, each once
      {"T:\\d?\\?\\..\\f", "T:\\d7\\1\\..\\f", 8},  // a cancelled last digit
      {"T:\\d?\\x?", "T:\\d0\\x1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    Count("DosFindFirst");
    CallResult r = Invoke(SYSTEMPFILENAME, {Arg(c.pattern)});
    EXPECT_EQ(r.rc, CALL_VALID);
    EXPECT_EQ(r.text, c.result);
    EXPECT_EQ(ktx::FaultCalls("DosFindFirst"), c.probes);
  }
  // Without full names every number is probed, as written.
  ktx::ArmFault("DosQueryPathInfo", ERROR_ACCESS_DENIED);
  Count("DosFindFirst");
  EXPECT_EQ(Invoke(SYSTEMPFILENAME, {Arg("T:\\??\\..\\sub")}).text, "");
  EXPECT_EQ(ktx::FaultCalls("DosFindFirst"), 100u);
}

// A Linux path comes back with "/" only, as REXX's own streams read it.
TEST_F(FileOpsTest, TempFileNameOfALinuxPath) {
  Clock("00:00:00.00");
  scratch_.MakeDir("mx");
  struct Case {
    std::string pattern;
    std::string result;
  } cases[] = {
      {scratch_.Path("mx\\y?"), scratch_.Path("mx/y1")},
      {scratch_.Path("mx/y?"), scratch_.Path("mx/y1")},
      {scratch_.Path("mx\\n\\y?"), ""},  // no directory mx/n
      {"T:\\mx/y?", "T:\\mx/y1"},        // a host name keeps its separators
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(Invoke(SYSTEMPFILENAME, {Arg(c.pattern)}).text, c.result);
  }
}

// A template longer than the interpreter's buffer gives a name as long,
// handed back in a block of its own; "2" when that block is refused.
TEST_F(FileOpsTest, TempFileNameLongerThanTheResultBuffer) {
  Clock("00:00:00.00");
  std::string pattern;
  while (pattern.size() < 300) pattern += ".\\";
  pattern += "long?.tmp";
  CallResult r = Invoke(SYSTEMPFILENAME, {Arg(pattern)});
  EXPECT_EQ(r.rc, CALL_VALID);
  EXPECT_TRUE(r.allocated);
  EXPECT_EQ(r.text, pattern.substr(0, pattern.size() - 5) + "1.tmp");

  ktx::ArmFault("DosAllocMem", ERROR_NOT_ENOUGH_MEMORY);
  r = Invoke(SYSTEMPFILENAME, {Arg(pattern)});
  EXPECT_FALSE(r.allocated);
  EXPECT_EQ(r.text, "2");
}

}  // namespace
