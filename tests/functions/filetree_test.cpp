// SysFileTree on real trees in a scratch drive: arguments, the two line
// formats, the specification forms, the walk order, the masks, attribute
// changes and the pool refusing an element.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "frame/call.h"
#include "host/dos.h"
#include "host/linux/core/fault.h"
#include "support/function_test.h"

extern "C" RexxFunctionHandler SYSFILETREE;

namespace {

using tavin::CALL_INCORRECT;
using tavin::CALL_VALID;
using namespace tavin_test;

class FileTreeTest : public FunctionTest {
 protected:
  // The stem's elements after a call that must succeed with "0".
  std::vector<std::string> Tree(std::vector<Arg> args) {
    Interpreter().Reset();
    auto result = Invoke(SYSFILETREE, args);
    EXPECT_EQ(result.rc, CALL_VALID);
    EXPECT_EQ(result.text, "0");
    return Elements("FILES.");
  }
  static std::vector<std::string> Elements(const std::string& stem) {
    std::vector<std::string> items;
    if (!Interpreter().Has(stem + "0")) return {"<no count>"};
    int count = std::stoi(Interpreter().Get(stem + "0"));
    for (int i = 1; i <= count; ++i) items.push_back(Interpreter().Get(stem + std::to_string(i)));
    return items;
  }
  // The full names only, for order and selection checks.
  std::vector<std::string> Names(const std::string& spec, const std::string& options) {
    return Tree({Arg(spec), Arg("files"), Arg(options + "O")});
  }
  void SetTime(const std::string& relative, int year, int month, int day, int hour, int minute,
               int second = 0) {
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    time_t t = mktime(&local);
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path(relative).c_str(), times, 0), 0);
  }
  void SetHostAttributes(const std::string& relative, unsigned char bits) {
    ASSERT_EQ(setxattr(scratch_.Path(relative).c_str(), "user.ktx.attrib", &bits, 1, 0), 0);
  }
  // The lowest search handle is free again: nothing was left open.
  static void ExpectNoSearchOpen() {
    unsigned char buffer[sizeof(FILEFINDBUF3)];
    HDIR handle = HDIR_CREATE;
    ULONG count = 1;
    ASSERT_EQ(DosFindFirst("T:\\*", &handle, 0x37, buffer, sizeof buffer, &count, FIL_STANDARD),
              NO_ERROR);
    EXPECT_EQ(handle, 2u);
    DosFindClose(handle);
  }
};

TEST_F(FileTreeTest, IncorrectCallsSetNothing) {
  scratch_.WriteFile("a.txt", "x");
  std::string too_long(256, 'x');
  struct Case {
    const char* what;
    std::vector<Arg> args;
  } cases[] = {
      {"one argument", {Arg("*")}},
      {"empty specification", {Arg(""), Arg("files")}},
      {"omitted specification", {omitted, Arg("files")}},
      {"omitted stem", {Arg("*"), omitted}},
      {"empty stem", {Arg("*"), Arg("")}},
      {"specification over 255 bytes", {Arg(too_long), Arg("files")}},
      {"empty options", {Arg("*"), Arg("files"), Arg("")}},
      {"unknown option", {Arg("*"), Arg("files"), Arg("FX")}},
      {"blank option", {Arg("*"), Arg("files"), Arg("F S")}},
      {"target mask of 6", {Arg("*"), Arg("files"), Arg("F"), Arg("******")}},
      {"target mask with a blank", {Arg("*"), Arg("files"), Arg("F"), Arg("+ ")}},
      {"new mask with a letter", {Arg("*"), Arg("files"), omitted, omitted, Arg("+A")}},
      {"stem too long for its numbers", {Arg("*"), Arg(std::string(250, 'S'))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Interpreter().Reset();
    auto result = Invoke(SYSFILETREE, c.args);
    EXPECT_EQ(result.rc, CALL_INCORRECT);
    EXPECT_TRUE(Interpreter().set_order.empty());
  }
  // 255 bytes is still allowed; it names nothing.
  std::string longest = "T:\\" + std::string(252, 'x');
  EXPECT_EQ(Tree({Arg(longest), Arg("files")}), std::vector<std::string>{});
}

TEST_F(FileTreeTest, LinesShowDateTimeSizeAttributesAndFullName) {
  scratch_.MakeDir("Data");
  scratch_.WriteFile("Data/Report.TXT", std::string(1234, 'r'));
  SetTime("Data/Report.TXT", 2024, 3, 5, 14, 7);
  ASSERT_EQ(chdir(scratch_.Path("Data").c_str()), 0);
  EXPECT_EQ(Tree({Arg("*.txt"), Arg("files")}),
            std::vector<std::string>{" 3/05/24   2:07p        1234  A----  T:\\Data\\Report.TXT"});
  EXPECT_EQ(Tree({Arg("*.txt"), Arg("files"), Arg("T")}),
            std::vector<std::string>{"24/03/05/14/07        1234  A----  T:\\Data\\Report.TXT"});
  EXPECT_EQ(Tree({Arg("*.txt"), Arg("files"), Arg("OT")}),
            std::vector<std::string>{"T:\\Data\\Report.TXT"});
}

TEST_F(FileTreeTest, TwelveHourClockAndYearsAroundTheCentury) {
  struct Case {
    const char* name;
    int year, month, day, hour, minute;
    const char* stamp;
  } cases[] = {
      {"a", 2024, 1, 1, 0, 5, " 1/01/24   0:05a"},
      {"b", 2024, 1, 1, 12, 0, " 1/01/24  12:00p"},
      {"c", 2024, 1, 1, 11, 59, " 1/01/24  11:59a"},
      {"d", 2024, 1, 1, 13, 0, " 1/01/24   1:00p"},
      {"e", 1999, 12, 31, 23, 59, "12/31/99  11:59p"},
      {"f", 2000, 2, 29, 9, 30, " 2/29/00   9:30a"},
      {"g", 1970, 6, 1, 10, 0, " 1/01/80   0:00a"},
  };
  for (const Case& c : cases) {
    scratch_.WriteFile(c.name, "");
    SetTime(c.name, c.year, c.month, c.day, c.hour, c.minute);
  }
  std::vector<std::string> lines = Tree({Arg("T:\\*"), Arg("files"), Arg("F")});
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], std::string(cases[i].stamp) + "           0  A----  T:\\" + cases[i].name);
  }
}

TEST_F(FileTreeTest, LongTimeStampHasFourDigitYearsAndSeconds) {
  scratch_.MakeDir("Data");
  scratch_.WriteFile("Data/Report.TXT", std::string(1234, 'r'));
  SetTime("Data/Report.TXT", 2024, 3, 5, 14, 7, 9);
  scratch_.WriteFile("Data/old", "");
  SetTime("Data/old", 1999, 12, 31, 23, 59, 58);
  const std::string line = "2024-03-05 14:07:08        1234  A----  T:\\Data\\Report.TXT";
  struct Case {
    const char* options;
    std::vector<std::string> lines;
  } cases[] = {
      // The host keeps even seconds.
      {"L", {line}},
      {"l", {line}},
      // L decides the stamp's form whichever comes first.
      {"LT", {line}},
      {"TL", {line}},
      {"FL", {line}},
      // Names only: no stamp at all.
      {"LO", {"T:\\Data\\Report.TXT"}},
      {"OLT", {"T:\\Data\\Report.TXT"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tree({Arg("T:\\Data\\*.txt"), Arg("files"), Arg(c.options)}), c.lines) << c.options;
  }
  EXPECT_EQ(Tree({Arg("T:\\Data\\old"), Arg("files"), Arg("L")}),
            std::vector<std::string>{"1999-12-31 23:59:58           0  A----  T:\\Data\\old"});
  // A directory, and a time before 1980.
  SetTime("Data", 1970, 6, 1, 10, 0);
  EXPECT_EQ(Tree({Arg("T:\\Data"), Arg("files"), Arg("DL")}),
            std::vector<std::string>{"1980-01-01 00:00:00           0  -D---  T:\\Data"});
  // Any other letter is still an incorrect call.
  EXPECT_EQ(Invoke(SYSFILETREE, {Arg("*"), Arg("files"), Arg("LX")}).rc, CALL_INCORRECT);
}

TEST_F(FileTreeTest, SizesAboveFourGigabytesAreTrue) {
  // Sparse files: no data is written, and the scratch drive goes with
  // the test.
  struct Case {
    const char* name;
    long long size;
    const char* column;
  } cases[] = {
      {"a", 4294967295LL, "4294967295"},
      {"b", 4294967296LL, "4294967296"},
      {"c", 5000000000LL, "5000000000"},
      {"d", 9999999999LL, "9999999999"},
      // The column widens only from 10^10 bytes on.
      {"e", 10000000000LL, "10000000000"},
  };
  for (const Case& c : cases) {
    int fd = open(scratch_.Path(c.name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.size), 0);
    close(fd);
  }
  std::vector<std::string> lines = Tree({Arg("T:\\?"), Arg("files"), Arg("F")});
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    std::string rest = std::string("  ") + cases[i].column + "  A----  T:\\" + cases[i].name;
    if (std::strlen(cases[i].column) < 10) rest.insert(2, 10 - std::strlen(cases[i].column), ' ');
    EXPECT_EQ(lines[i].substr(16), rest);
  }
  // The same column in both other forms.
  lines = Tree({Arg("T:\\c"), Arg("files"), Arg("T")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(14), "  5000000000  A----  T:\\c");
  lines = Tree({Arg("T:\\c"), Arg("files"), Arg("L")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(19), "  5000000000  A----  T:\\c");
}

TEST_F(FileTreeTest, WalksDepthFirstFilesThenDirectoriesThenSubtrees) {
  scratch_.MakeDir("top/A/DEEP");
  scratch_.MakeDir("top/b");
  scratch_.WriteFile("top/z.txt", "");
  scratch_.WriteFile("top/a.TXT", "");
  scratch_.WriteFile("top/A/x.txt", "");
  scratch_.WriteFile("top/A/DEEP/y.txt", "");
  scratch_.WriteFile("top/b/w.dat", "");
  EXPECT_EQ(Names("T:\\top\\*", "S"),
            (std::vector<std::string>{"T:\\top\\a.TXT", "T:\\top\\z.txt", "T:\\top\\A",
                                      "T:\\top\\b", "T:\\top\\A\\x.txt", "T:\\top\\A\\DEEP",
                                      "T:\\top\\A\\DEEP\\y.txt", "T:\\top\\b\\w.dat"}));
  // The pattern picks entries, never the directories walked into.
  EXPECT_EQ(Names("T:\\top\\*.TXT", "FS"),
            (std::vector<std::string>{"T:\\top\\a.TXT", "T:\\top\\z.txt", "T:\\top\\A\\x.txt",
                                      "T:\\top\\A\\DEEP\\y.txt"}));
  EXPECT_EQ(Names("T:\\top\\*", "sd"),
            (std::vector<std::string>{"T:\\top\\A", "T:\\top\\b", "T:\\top\\A\\DEEP"}));
  // A later B, D or F wins.
  EXPECT_EQ(Names("T:\\top\\*", "DF"),
            (std::vector<std::string>{"T:\\top\\a.TXT", "T:\\top\\z.txt"}));
  EXPECT_EQ(Names("T:\\top\\*", "FD"), (std::vector<std::string>{"T:\\top\\A", "T:\\top\\b"}));
  EXPECT_EQ(Names("T:\\top\\*", "DB").size(), 4u);
}

// A names-only list is the full list's names, in its order: through
// links to files and directories, dangling ones and links back up, with
// hidden and system entries, whether the host is asked for the names alone
// (no masks) or for the whole entries (a target mask that lets all pass).
TEST_F(FileTreeTest, NamesOnlyListsTheNamesOfTheFullList) {
  scratch_.MakeDir("top/sub/deeper");
  scratch_.MakeDir("top/.hidden-dir");
  for (const char* name :
       {"top/plain", "top/.dot", "top/marked", "top/system", "top/sub/in", "top/sub/deeper/leaf"}) {
    scratch_.WriteFile(name, "x");
  }
  SetHostAttributes("top/marked", 0x02);
  SetHostAttributes("top/system", 0x04);
  ASSERT_EQ(symlink("plain", scratch_.Path("top/tofile").c_str()), 0);
  ASSERT_EQ(symlink("sub", scratch_.Path("top/todir").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", scratch_.Path("top/dangling").c_str()), 0);
  ASSERT_EQ(symlink("..", scratch_.Path("top/sub/up").c_str()), 0);
  for (const char* options : {"BS", "FS", "DS", "B", "F", "D"}) {
    SCOPED_TRACE(options);
    std::vector<std::string> full = Tree({Arg("T:\\top\\*"), Arg("files"), Arg(options)});
    for (std::string& line : full) line.erase(0, line.find("T:\\"));
    EXPECT_EQ(Names("T:\\top\\*", options), full);
    EXPECT_EQ(
        Tree({Arg("T:\\top\\*"), Arg("files"), Arg(std::string(options) + "O"), Arg("*****")}),
        full);
  }
  EXPECT_EQ(Names("T:\\top\\*", "FS").size(), 10u);
}

TEST_F(FileTreeTest, SpecificationFormsGiveFullNames) {
  scratch_.MakeDir("work/SUB");
  scratch_.WriteFile("root.txt", "");
  scratch_.WriteFile("work/w.txt", "");
  scratch_.WriteFile("work/SUB/s.txt", "");
  ASSERT_EQ(chdir(scratch_.Path("work").c_str()), 0);
  std::string linux_dir = scratch_.Path("work/SUB");
  struct Case {
    std::string spec;
    std::string options;
    std::vector<std::string> names;
  } cases[] = {
      {".", "F", {"T:\\work\\w.txt"}},
      {"..", "F", {"T:\\root.txt"}},
      {"SUB\\", "F", {"T:\\work\\SUB\\s.txt"}},
      {"sub/", "F", {"T:\\work\\SUB\\s.txt"}},
      {"*.TXT", "F", {"T:\\work\\w.txt"}},
      {"sub\\*.txt", "F", {"T:\\work\\SUB\\s.txt"}},
      {"T:", "B", {"T:\\root.txt", "T:\\work"}},
      {"t:*.txt", "F", {"t:\\root.txt"}},
      {"T:SUB\\*.TXT", "F", {"T:SUB\\s.txt"}},
      {"T:sub/*.txt", "F", {"T:sub\\s.txt"}},
      {"\\*.TXT", "F", {"T:\\root.txt"}},
      // A Linux path gives Linux paths, "\" in it read as "/".
      {linux_dir + "/*.txt", "F", {linux_dir + "/s.txt"}},
      {linux_dir + "\\*.TXT", "F", {linux_dir + "/s.txt"}},
      {scratch_.Path("WORK/sub/"), "F", {linux_dir + "/s.txt"}},
      {scratch_.Path("work"), "D", {scratch_.Path("work")}},
      {scratch_.Path("work/s*"),
       "BS",
       {scratch_.Path("work/SUB"), scratch_.Path("work/SUB/s.txt")}},
      {"T:\\WORK\\sub\\S.TXT", "F", {"T:\\WORK\\sub\\s.txt"}},
      {"missing\\*", "B", {}},
      {"Q:\\*", "B", {}},
      {"*.none", "B", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(c.spec, c.options), c.names) << c.spec;
  }
}

TEST_F(FileTreeTest, LinuxPathUnderNoDriveIsListedInItsOwnForm) {
  // T: is a directory of its own, and "outside" lies under no drive.
  ScratchDrive only_t('T', false);
  only_t.MakeDir("drive/usr");
  only_t.WriteFile("drive/usr/wrong", "");
  only_t.MakeDir("Outside/Sub");
  only_t.WriteFile("Outside/a.txt", std::string(7, 'a'));
  only_t.WriteFile("Outside/Sub/b.txt", "");
  std::string drives = "T=" + only_t.Path("drive");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  const std::string out = only_t.Path("Outside");
  struct Case {
    std::string spec;
    std::string options;
    std::vector<std::string> names;
  } cases[] = {
      {out + "/*", "B", {out + "/a.txt", out + "/Sub"}},
      {out + "/*", "F", {out + "/a.txt"}},
      {out + "/*", "D", {out + "/Sub"}},
      {out + "/*.TXT", "FS", {out + "/a.txt", out + "/Sub/b.txt"}},
      {out + "/", "BS", {out + "/a.txt", out + "/Sub", out + "/Sub/b.txt"}},
      {out + "/*", "DS", {out + "/Sub"}},
      // Found by the case rule, answered in the case on disk.
      {only_t.Path("OUTSIDE/sub/*"), "B", {out + "/Sub/b.txt"}},
      {"/nonexistent-dir-of-this-test/*", "B", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec + " " + c.options);
    // Names only, then the same names at the end of the lines of each stamp.
    EXPECT_EQ(Names(c.spec, c.options), c.names);
    for (const char* stamp : {"", "T", "L"}) {
      std::vector<std::string> lines = Tree({Arg(c.spec), Arg("files"), Arg(c.options + stamp)});
      ASSERT_EQ(lines.size(), c.names.size()) << stamp;
      for (size_t i = 0; i < lines.size(); ++i) {
        ASSERT_GT(lines[i].size(), c.names[i].size() + 7);
        EXPECT_EQ(lines[i].substr(lines[i].size() - c.names[i].size() - 2), "  " + c.names[i]);
      }
    }
  }
  // The masks work there too: clear the archive bit, then select by it.
  Tree({Arg(out + "/a.txt"), Arg("files"), Arg("F"), omitted, Arg("-")});
  EXPECT_EQ(Tree({Arg(out + "/*"), Arg("files"), Arg("FO"), Arg("-")}),
            std::vector<std::string>{out + "/a.txt"});
  EXPECT_EQ(Tree({Arg(out + "/*"), Arg("files"), Arg("FO"), Arg("+")}), std::vector<std::string>{});
  // "\usr" is on the current drive, T:, whose directory is not "/".
  EXPECT_EQ(Names("\\usr\\*", "B"), std::vector<std::string>{"T:\\usr\\wrong"});
}

TEST_F(FileTreeTest, TargetMaskSelectsByAttributes) {
  scratch_.MakeDir("dir");
  scratch_.MakeDir(".secret");
  scratch_.WriteFile("plain", "");
  scratch_.WriteFile("clean", "");
  scratch_.WriteFile("ro", "");
  ASSERT_EQ(chmod(scratch_.Path("ro").c_str(), 0444), 0);
  SetHostAttributes("clean", 0);
  SetHostAttributes(".secret", FILE_HIDDEN);
  struct Case {
    const char* mask;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"T:\\clean", "T:\\plain", "T:\\ro", "T:\\.secret", "T:\\dir"}},
      {"+", {"T:\\plain", "T:\\ro"}},
      {"-", {"T:\\clean", "T:\\.secret", "T:\\dir"}},
      {"*-", {"T:\\clean", "T:\\plain", "T:\\ro"}},
      {"*+", {"T:\\.secret", "T:\\dir"}},
      {"**+", {"T:\\.secret"}},
      {"***+*", {"T:\\ro"}},
      {"****+", {}},
  };
  for (const Case& c : cases) {
    Interpreter().Reset();
    EXPECT_EQ(Tree({Arg("T:\\*"), Arg("files"), Arg("O"), Arg(c.mask)}), c.names)
        << "mask '" << c.mask << "'";
  }
  std::vector<std::string> lines = Tree({Arg("T:\\.secret"), Arg("files"), Arg("D")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(30), "-DH--  T:\\.secret");
}

TEST_F(FileTreeTest, NewMaskChangesAttributesAndTheLinesShowThem) {
  scratch_.MakeDir("dir");
  scratch_.WriteFile("one", "");
  scratch_.WriteFile("two", "");
  auto letters = [](const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(line.substr(30));
    return out;
  };
  // The D position is forced to 0: '*+' changes nothing.
  EXPECT_EQ(letters(Tree({Arg("T:\\*"), Arg("files"), omitted, omitted, Arg("*+")})),
            (std::vector<std::string>{"A----  T:\\one", "A----  T:\\two", "-D---  T:\\dir"}));
  // Names only: the mask is not applied.
  Tree({Arg("T:\\*"), Arg("files"), Arg("O"), omitted, Arg("-")});
  EXPECT_EQ(letters(Tree({Arg("T:\\*"), Arg("files"), Arg("F")})),
            (std::vector<std::string>{"A----  T:\\one", "A----  T:\\two"}));
  // Shown as changed, and changed on disk.
  EXPECT_EQ(letters(Tree({Arg("T:\\*"), Arg("files"), Arg("F"), omitted, Arg("-*+++")})),
            (std::vector<std::string>{"--HRS  T:\\one", "--HRS  T:\\two"}));
  EXPECT_EQ(letters(Tree({Arg("T:\\*"), Arg("files"), Arg("F")})),
            (std::vector<std::string>{"--HRS  T:\\one", "--HRS  T:\\two"}));
  // A refused change leaves the old letters, and the call still answers "0".
  ktx::ArmFault("DosSetPathInfo", ERROR_ACCESS_DENIED);
  EXPECT_EQ(letters(Tree({Arg("T:\\*"), Arg("files"), Arg("F"), omitted, Arg("+*---")})),
            (std::vector<std::string>{"--HRS  T:\\one", "--HRS  T:\\two"}));
  ktx::DisarmAllFaults();
  EXPECT_EQ(letters(Tree({Arg("T:\\*"), Arg("files"), Arg("F"), omitted, Arg("+*---")})),
            (std::vector<std::string>{"A----  T:\\one", "A----  T:\\two"}));
  // An empty fifth argument is a mask of five zeros: nothing changes.
  EXPECT_EQ(letters(Tree({Arg("T:\\*"), Arg("files"), Arg("F"), omitted, Arg("")})),
            (std::vector<std::string>{"A----  T:\\one", "A----  T:\\two"}));
}

TEST_F(FileTreeTest, NewMaskNeverChangesAnythingThroughALinkMetOnTheWalk) {
  // Outside the tree: a file and a directory holding a file, which links
  // planted in the tree point to.
  scratch_.MakeDir("outside/dir");
  scratch_.WriteFile("outside/file", "");
  scratch_.WriteFile("outside/dir/inner", "");
  scratch_.MakeDir("tree/share");
  scratch_.WriteFile("tree/share/own", "");
  ASSERT_EQ(
      symlink(scratch_.Path("outside/file").c_str(), scratch_.Path("tree/share/planted").c_str()),
      0);
  ASSERT_EQ(
      symlink(scratch_.Path("outside/dir").c_str(), scratch_.Path("tree/share/linked").c_str()), 0);
  struct stat st;
  auto mode = [&](const std::string& relative) {
    EXPECT_EQ(stat(scratch_.Path(relative).c_str(), &st), 0);
    return st.st_mode & 07777;
  };
  auto has_record = [&](const std::string& relative) {
    return getxattr(scratch_.Path(relative).c_str(), "user.ktx.attrib", nullptr, 0) >= 0;
  };
  const mode_t file_mode = mode("outside/file"), dir_mode = mode("outside/dir"),
               inner_mode = mode("outside/dir/inner");

  std::vector<std::string> lines =
      Tree({Arg("T:\\tree\\*"), Arg("files"), Arg("BS"), omitted, Arg("-**+")});
  std::vector<std::string> letters;
  for (const std::string& line : lines) letters.push_back(line.substr(30));
  // The links and everything reached through one are listed as they are.
  EXPECT_EQ(letters, (std::vector<std::string>{
                         "-D-R-  T:\\tree\\share",
                         "---R-  T:\\tree\\share\\own",
                         "A----  T:\\tree\\share\\planted",
                         "-D---  T:\\tree\\share\\linked",
                         "A----  T:\\tree\\share\\linked\\inner",
                     }));
  EXPECT_EQ(mode("outside/file"), file_mode);
  EXPECT_EQ(mode("outside/dir"), dir_mode);
  EXPECT_EQ(mode("outside/dir/inner"), inner_mode);
  for (const char* outside : {"outside/file", "outside/dir", "outside/dir/inner"}) {
    EXPECT_FALSE(has_record(outside)) << outside;
  }
  EXPECT_TRUE(has_record("tree/share/own"));

  // A link in the directory the caller names is followed for the change,
  // as chmod -R follows a link it is given.
  ASSERT_EQ(symlink(scratch_.Path("tree/share").c_str(), scratch_.Path("named").c_str()), 0);
  lines = Tree({Arg("T:\\named\\own"), Arg("files"), Arg("F"), omitted, Arg("+")});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(30), "A--R-  T:\\named\\own");
}

TEST_F(FileTreeTest, NamesHandedBackKeepTheirFormWhenTheFullNameCannotBeHad) {
  scratch_.MakeDir("a/b");
  scratch_.WriteFile("a/b/f", "");
  // A Linux path whose full name the host cannot give: the search still
  // runs where it points, and the names come back as Linux paths, with
  // "/" only.
  std::string linux_dir = scratch_.Path("a");
  for (std::string spec : {linux_dir + "/*", linux_dir + "\\*"}) {
    for (std::string options : {"SO", "S"}) {
      SCOPED_TRACE(spec + " " + options);
      ktx::ArmFault("DosQueryPathInfo", ERROR_ACCESS_DENIED);
      std::vector<std::string> lines = Tree({Arg(spec), Arg("files"), Arg(options)});
      ktx::DisarmAllFaults();
      std::vector<std::string> names;
      for (const std::string& line : lines) names.push_back(line.substr(line.find(linux_dir)));
      EXPECT_EQ(names, (std::vector<std::string>{linux_dir + "/b", linux_dir + "/b/f"}));
      for (const std::string& line : lines) EXPECT_EQ(line.find('\\'), std::string::npos) << line;
    }
  }
}

TEST_F(FileTreeTest, AWalkReadsEachDirectoryOnce) {
  scratch_.MakeDir("a/b/c");
  for (const char* name : {"a/1", "a/b/2", "a/b/c/3"}) scratch_.WriteFile(name, "");
  // Directories last changed an hour ago, whose readings can be shared.
  for (const char* dir : {"a", "a/b", "a/b/c"}) {
    timespec hour_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path(dir).c_str(), hour_ago, 0), 0);
  }
  for (const char* options : {"BS", "FS", "DS"}) {
    SCOPED_TRACE(options);
    ktx::ArmFault("ReadDirectory", NO_ERROR, UINT32_MAX);  // counts only
    EXPECT_FALSE(Names("T:\\a\\*", options).empty());
    EXPECT_EQ(ktx::FaultCalls("ReadDirectory"), 3u);
    ktx::DisarmAllFaults();
  }
}

// A walk of a tree runs on a thread of its own beside the caller's, which
// sets what it finds, where the process may use three cores or more, and
// on the caller's thread alone where it may use one: both list the same
// lines in the same order, over more elements than one batch holds.
TEST_F(FileTreeTest, AWalkBesideTheCallersThreadListsWhatItListsAlone) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "too few cores for a walk beside the caller";
  for (const char* dir : {"w/a", "w/b/c", "w/B2"}) scratch_.MakeDir(dir);
  for (int i = 0; i < 150; ++i) {
    for (const char* dir : {"w/", "w/a/", "w/b/c/"}) {
      scratch_.WriteFile(std::string(dir) + "f" + std::to_string(i), std::string(i % 7, 'x'));
    }
  }
  struct Case {
    const char* options;
    size_t lines;
  } cases[] = {{"FS", 450}, {"BSO", 454}, {"DS", 4}, {"BS", 454}};
  for (const auto& [options, lines] : cases) {
    SCOPED_TRACE(options);
    const std::vector<std::string> beside = Tree({Arg("T:\\w\\*"), Arg("files"), Arg(options)});
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const std::vector<std::string> alone = Tree({Arg("T:\\w\\*"), Arg("files"), Arg(options)});
    // Given back before anything is checked, so no later test runs on one core.
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(beside.size(), lines);
    EXPECT_EQ(beside, alone);
  }
}

TEST_F(FileTreeTest, NothingFoundSetsOnlyTheCount) {
  Interpreter().Reset();
  auto result = Invoke(SYSFILETREE, {Arg("T:\\*.none"), Arg("Files.")});
  EXPECT_EQ(result.rc, CALL_VALID);
  EXPECT_EQ(Interpreter().set_order, std::vector<std::string>{"FILES.0"});
  EXPECT_EQ(Interpreter().Get("FILES.0"), "0");
}

TEST_F(FileTreeTest, ARefusedElementStopsTheWalkAndClosesEverySearch) {
  scratch_.MakeDir("a/b/c");
  for (const char* name : {"a/1", "a/b/2", "a/b/c/3", "a/b/c/4"}) scratch_.WriteFile(name, "");
  // Every element is set the moment it is found; the fourth is refused
  // three levels down.
  Interpreter().Reset();
  Interpreter().refuse = [](const std::string& name) { return name == "FILES.4"; };
  auto result = Invoke(SYSFILETREE, {Arg("T:\\a\\*"), Arg("files"), Arg("FSO")});
  EXPECT_EQ(result.rc, CALL_INCORRECT);
  EXPECT_EQ(Interpreter().set_order, (std::vector<std::string>{"FILES.1", "FILES.2", "FILES.3"}));
  EXPECT_EQ(Interpreter().Get("FILES.3"), "T:\\a\\b\\c\\3");
  ExpectNoSearchOpen();
  // The count refused after a complete walk.
  Interpreter().Reset();
  Interpreter().refuse = [](const std::string& name) { return name == "FILES.0"; };
  EXPECT_EQ(Invoke(SYSFILETREE, {Arg("T:\\a\\*"), Arg("files"), Arg("FS")}).rc, CALL_INCORRECT);
  EXPECT_EQ(Interpreter().set_order.size(), 4u);
  ExpectNoSearchOpen();
}

TEST_F(FileTreeTest, FailingSearchesYieldNothingAndLeaveNoSearchOpen) {
  scratch_.MakeDir("a/b");
  for (const char* name : {"a/1", "a/2", "a/3", "a/b/4"}) scratch_.WriteFile(name, "");
  struct Case {
    const char* service;
    ULONG skip;
    std::vector<std::string> names;
  } cases[] = {
      // Only the files of the top directory: its other searches fail.
      {"DosFindFirst", 1, {"T:\\a\\1", "T:\\a\\2", "T:\\a\\3"}},
      // Every listing ends after its first entry, "." for the directories.
      {"DosFindNext", 0, {"T:\\a\\1"}},
      // The current directory's full name cannot be had: the search still
      // runs where the specification points.
      {"DosQueryPathInfo", 0, {"b\\4"}},
  };
  ASSERT_EQ(chdir(scratch_.Path("a").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    ktx::ArmFault(c.service, ERROR_ACCESS_DENIED, c.skip);
    std::string spec = std::string(c.service) == "DosQueryPathInfo" ? "b\\*" : "T:\\a\\*";
    EXPECT_EQ(Names(spec, "S"), c.names);
    ktx::DisarmAllFaults();
    ExpectNoSearchOpen();
  }
}

TEST_F(FileTreeTest, LinkBackToAnAncestorIsListedButNotWalked) {
  scratch_.MakeDir("a/b");
  scratch_.WriteFile("a/b/f", "");
  ASSERT_EQ(symlink("../..", scratch_.Path("a/b/loop").c_str()), 0);
  EXPECT_EQ(Names("T:\\a\\*", "S"),
            (std::vector<std::string>{"T:\\a\\b", "T:\\a\\b\\f", "T:\\a\\b\\loop"}));
}

TEST_F(FileTreeTest, EntriesTooLongForTheBuffersArePassedOver) {
  // A directory whose full name is 250 bytes: a name of 5 fits the 261-byte
  // full name, one of 20 does not, and no subdirectory fits the 264-byte
  // search specification.
  std::string path;
  while (path.size() + 3 < 240) path += (path.empty() ? "" : "/") + std::string(9, 'd');
  path += "/" + std::string(250 - 3 - path.size() - 1, 'e');
  ASSERT_EQ(path.size() + 3, 250u);
  scratch_.MakeDir(path + "/" + std::string(12, 's'));
  scratch_.WriteFile(path + "/" + std::string(12, 's') + "/inner", "");
  scratch_.WriteFile(path + "/short", "");
  scratch_.WriteFile(path + "/" + std::string(20, 'l'), "");
  std::string dir = "T:\\" + path;
  for (char& c : dir) c = c == '/' ? '\\' : c;
  EXPECT_EQ(Names(dir + "\\*", "FS"), std::vector<std::string>{dir + "\\short"});
  ExpectNoSearchOpen();
}

}  // namespace
