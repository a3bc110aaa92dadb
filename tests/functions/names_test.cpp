// Names across the file functions: blanks at the end of a host name's
// components are dropped, for finding and for creating, while a Linux path
// keeps every byte; and an entry whose name ends in a blank, which no host
// name can reach, is passed over by searches in host syntax only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame/call.h"
#include "support/function_test.h"

extern "C" RexxFunctionHandler SYSPUTEA, SYSGETEA, SYSFILETREE, SYSFILESEARCH, SYSMKDIR, SYSRMDIR,
    SYSFILEDELETE, SYSSEARCHPATH, SYSTEMPFILENAME, SYSINI;

namespace {

using tavin::CALL_VALID;
using namespace tavin_test;

class NamesAcrossFunctionsTest : public FunctionTest {
 protected:
  void TearDown() override { unsetenv("TAVIN_TEST_PATH"); }
};

TEST_F(NamesAcrossFunctionsTest, TrailingBlanksOfHostNamesAreDropped) {
  scratch_.MakeDir("work/Dir");
  scratch_.WriteFile("work/Report.txt", "a needle here\n");
  scratch_.WriteFile("work/Dir/tool.cmd", "");
  scratch_.WriteFile("work/report.tx1", "");
  ASSERT_EQ(chdir(scratch_.Path("work").c_str()), 0);
  setenv("TAVIN_TEST_PATH", "T:\\nowhere;T:\\work\\dir   ", 1);
  const std::string linux_dir = scratch_.Path("work");
  // In order: each call sees what the ones before it made.
  struct Case {
    const char* what;
    RexxFunctionHandler* entry;
    std::vector<Arg> args;
    std::string result;
    std::function<bool()> after;
  } cases[] = {
      {"put EA", SYSPUTEA, {Arg("report.txt "), Arg("Tag"), Arg("v")}, "0", {}},
      {"get EA",
       SYSGETEA,
       {Arg("T:\\work\\REPORT.TXT   "), Arg("TAG"), Arg("var")},
       "0",
       [] { return Interpreter().Get("VAR") == "v"; }},
      {"file search",
       SYSFILESEARCH,
       {Arg("needle"), Arg("report.txt "), Arg("hits")},
       "0",
       [] { return Interpreter().Get("HITS.0") == "1"; }},
      {"tree pattern",
       SYSFILETREE,
       {Arg("*.txt "), Arg("files"), Arg("FO")},
       "0",
       [] {
         return Interpreter().Get("FILES.0") == "1" &&
                Interpreter().Get("FILES.1") == "T:\\work\\Report.txt";
       }},
      {"tree directory",
       SYSFILETREE,
       {Arg("dir  \\*"), Arg("files"), Arg("FO")},
       "0",
       [] { return Interpreter().Get("FILES.1") == "T:\\work\\Dir\\tool.cmd"; }},
      {"search path",
       SYSSEARCHPATH,
       {Arg("TAVIN_TEST_PATH"), Arg("TOOL.CMD ")},
       "T:\\work\\Dir\\tool.cmd",
       {}},
      {"mkdir",
       SYSMKDIR,
       {Arg("newdir ")},
       "0",
       [&] { return scratch_.Exists("work/newdir") && !scratch_.Exists("work/newdir "); }},
      {"mkdir again", SYSMKDIR, {Arg("newdir")}, "5", {}},
      {"mkdir below",
       SYSMKDIR,
       {Arg("newdir \\sub  ")},
       "0",
       [&] { return scratch_.Exists("work/newdir/sub"); }},
      {"rmdir",
       SYSRMDIR,
       {Arg("T:newdir\\sub ")},
       "0",
       [&] { return !scratch_.Exists("work/newdir/sub"); }},
      {"rmdir top",
       SYSRMDIR,
       {Arg("newdir ")},
       "0",
       [&] { return !scratch_.Exists("work/newdir"); }},
      {"profile",
       SYSINI,
       {Arg("my.ini "), Arg("App"), Arg("Key"), Arg("val")},
       "",
       [&] { return scratch_.Exists("work/my.ini") && !scratch_.Exists("work/my.ini "); }},
      // A Linux path keeps every byte: the blank is part of the name.
      {"linux delete", SYSFILEDELETE, {Arg(linux_dir + "/Report.txt ")}, "2", {}},
      {"linux mkdir",
       SYSMKDIR,
       {Arg(linux_dir + "/odd ")},
       "0",
       [&] { return scratch_.Exists("work/odd ") && !scratch_.Exists("work/odd"); }},
      {"linux tree pattern",
       SYSFILETREE,
       {Arg(linux_dir + "/*.txt "), Arg("files"), Arg("FO")},
       "0",
       [] { return Interpreter().Get("FILES.0") == "0"; }},
      // Such an entry is listed by a Linux search, passed over by a host one.
      {"linux tree",
       SYSFILETREE,
       {Arg(linux_dir + "/o*"), Arg("files"), Arg("DO")},
       "0",
       [&] {
         return Interpreter().Get("FILES.0") == "1" &&
                Interpreter().Get("FILES.1") == linux_dir + "/odd ";
       }},
      {"host tree",
       SYSFILETREE,
       {Arg("o*"), Arg("files"), Arg("DO")},
       "0",
       [] { return Interpreter().Get("FILES.0") == "0"; }},
      // report.tx1 is taken: the name is probed without its blank.
      {"temp name", SYSTEMPFILENAME, {Arg("T:\\work\\report.tx? ")}, "T:\\work\\report.tx2 ", {}},
      {"delete",
       SYSFILEDELETE,
       {Arg("report.txt  ")},
       "0",
       [&] { return !scratch_.Exists("work/Report.txt"); }},
  };
  setenv("KTX_CLOCK", "00:00:00.00", 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Interpreter().Reset();
    auto result = Invoke(c.entry, c.args);
    EXPECT_EQ(result.rc, CALL_VALID);
    EXPECT_EQ(result.text, c.result);
    if (c.after) {
      EXPECT_TRUE(c.after());
    }
  }
  unsetenv("KTX_CLOCK");
}

}  // namespace
