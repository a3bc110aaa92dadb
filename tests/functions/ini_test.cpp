// SysIni: its forms, keywords, profile selection, long results, listings
// and every failure result, on real profiles in a scratch drive.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "frame/call.h"
#include "host/linux/core/fault.h"
#include "host/win.h"
#include "support/function_test.h"

extern "C" RexxFunctionHandler SYSINI;

namespace {

using namespace tavin;
using namespace tavin_test;

class IniTest : public FunctionTest {
 protected:
  void SetUp() override {
    setenv("KTX_USER_INI", scratch_.Path("USER.INI").c_str(), 1);
    setenv("KTX_SYSTEM_INI", scratch_.Path("SYSTEM.INI").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KTX_USER_INI");
    unsetenv("KTX_SYSTEM_INI");
  }

  static CallResult Ini(const std::vector<Arg>& args) { return Invoke(SYSINI, args); }
  // A call that must be valid; its result text.
  static std::string Valid(const std::vector<Arg>& args) {
    CallResult result = Ini(args);
    EXPECT_EQ(result.rc, CALL_VALID);
    return result.text;
  }
};

TEST_F(IniTest, IncorrectCallsTouchNothing) {
  const std::vector<Arg> calls[] = {
      {Arg(""), omitted},
      {Arg("USER"), Arg("")},
      {Arg("USER"), Arg("App")},  // two arguments: see the README
      {omitted, Arg("App")},
      {Arg(""), Arg("ALL:")},
      {Arg(""), Arg("all:"), Arg("s"), Arg("x")},
      {Arg(""), Arg("App"), Arg("ALL:")},
      {Arg(""), Arg("App"), Arg("All:"), Arg("s"), Arg("x")},
      {Arg(""), Arg("ALL:"), Arg(std::string("a\0b", 3))},
      {Arg("T:\\named.ini"), Arg("ALL:"), Arg(std::string(600, 'S'))},
  };
  for (const auto& args : calls) {
    SCOPED_TRACE(args.size());
    EXPECT_EQ(Ini(args).rc, CALL_INCORRECT);
  }
  EXPECT_TRUE(Interpreter().set_order.empty());
  EXPECT_FALSE(scratch_.Exists("USER.INI"));
  EXPECT_FALSE(scratch_.Exists("named.ini"));
}

TEST_F(IniTest, WritesReadsAndDeletesWithTheKeywordsInAnyCase) {
  EXPECT_EQ(Valid({omitted, Arg("App"), Arg("Key"), Arg("abc")}), "");
  CallResult read = Ini({Arg("user"), Arg("App"), Arg("Key")});
  EXPECT_EQ(read.text, "abc");  // exactly 3 bytes, no zero byte added
  EXPECT_EQ(Valid({Arg(""), Arg("App"), Arg("Key")}), "abc");

  const std::string binary("\0a\0\xff", 4);
  EXPECT_EQ(Valid({Arg("USER"), Arg("App"), Arg("Bin"), Arg(binary)}), "");
  EXPECT_EQ(Valid({Arg("USER"), Arg("App"), Arg("Bin")}), binary);
  // A value its writer stored with a closing zero byte keeps it.
  ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "App", "Z", const_cast<char*>("xyz"), 4));
  EXPECT_EQ(Valid({Arg("USER"), Arg("App"), Arg("Z")}), std::string("xyz\0", 4));
  // Only the whole keyword deletes.
  EXPECT_EQ(Valid({Arg("USER"), Arg("App"), Arg("K2"), Arg("DELETE:x")}), "");
  EXPECT_EQ(Valid({Arg("USER"), Arg("App"), Arg("K2")}), "DELETE:x");
  EXPECT_EQ(Valid({Arg("USER"), Arg("App"), Arg("K3"), Arg(std::string("DELETE:\0", 8))}), "");
  EXPECT_EQ(Valid({Arg("USER"), Arg("App"), Arg("K3")}), std::string("DELETE:\0", 8));

  struct Deletion {
    const char* label;
    std::vector<Arg> args;
    bool whole_application;
  } deletions[] = {
      {"empty value", {Arg(""), Arg("App"), Arg("Key"), Arg("")}, false},
      {"omitted value", {Arg(""), Arg("App"), Arg("Key"), omitted}, false},
      {"delete: value", {Arg(""), Arg("App"), Arg("Key"), Arg("delete:")}, false},
      {"DELETE: key", {Arg(""), Arg("App"), Arg("DELETE:")}, true},
      {"empty key", {Arg(""), Arg("App"), Arg(""), Arg("x")}, true},
      {"omitted key", {Arg(""), Arg("App"), omitted, Arg("x")}, true},
      {"Delete: key, 4 arguments", {Arg(""), Arg("App"), Arg("Delete:"), Arg("x")}, true},
  };
  for (const Deletion& d : deletions) {
    SCOPED_TRACE(d.label);
    ASSERT_EQ(Valid({Arg(""), Arg("App"), Arg("Key"), Arg("v")}), "");
    ASSERT_EQ(Valid({Arg(""), Arg("App"), Arg("Other"), Arg("o")}), "");
    EXPECT_EQ(Valid(d.args), "");
    EXPECT_EQ(Valid({Arg(""), Arg("App"), Arg("Key")}), "ERROR:");
    EXPECT_EQ(Valid({Arg(""), Arg("App"), Arg("Other")}), d.whole_application ? "ERROR:" : "o");
  }
  // Reading what is not there, and the omitted key of the read form.
  EXPECT_EQ(Valid({Arg(""), Arg("App"), Arg("Missing")}), "ERROR:");
  EXPECT_EQ(Valid({Arg(""), Arg("App"), omitted}), "ERROR:");
}

TEST_F(IniTest, LongValuesFollowTheLongResultRule) {
  for (size_t size : {256u, 257u, 65535u}) {
    SCOPED_TRACE(size);
    std::string value(size, 'v');
    value[size - 1] = 'e';
    ASSERT_EQ(Valid({Arg(""), Arg("App"), Arg("Key"), Arg(value)}), "");
    CallResult read = Ini({Arg(""), Arg("App"), Arg("Key")});
    EXPECT_EQ(read.text, value);
    EXPECT_EQ(read.allocated, size > 256);
  }
  // The query buffer, then the long result's block, refused.
  ktx::ArmFault("DosAllocMem", 8);
  EXPECT_EQ(Valid({Arg(""), Arg("App"), Arg("Key")}), "2");
  ktx::ArmFault("DosAllocMem", 8, 1);
  CallResult refused = Ini({Arg(""), Arg("App"), Arg("Key")});
  EXPECT_EQ(refused.text, "2");
  EXPECT_FALSE(refused.allocated);
}

TEST_F(IniTest, ListsApplicationsAndKeysIntoTheStem) {
  for (const char* app : {"One", "Two\n", "Three\n\n"}) {
    ASSERT_EQ(Valid({Arg(""), Arg(app), Arg("k1"), Arg("v")}), "");
    ASSERT_EQ(Valid({Arg(""), Arg(app), Arg("k2\n"), Arg("v")}), "");
  }
  for (const char* stem : {"list", "List."}) {
    SCOPED_TRACE(stem);
    Interpreter().Reset();
    EXPECT_EQ(Valid({Arg(""), Arg("ALL:"), Arg(stem)}), "");
    EXPECT_EQ(Interpreter().Get("LIST.0"), "3");
    EXPECT_EQ(Interpreter().Get("LIST.1"), "One");
    EXPECT_EQ(Interpreter().Get("LIST.2"), "Two");  // one line feed left out
    EXPECT_EQ(Interpreter().Get("LIST.3"), "Three\n");
  }
  Interpreter().Reset();
  EXPECT_EQ(Valid({Arg(""), Arg("One"), Arg("all:"), Arg("keys")}), "");
  EXPECT_EQ(Interpreter().set_order, (std::vector<std::string>{"KEYS.1", "KEYS.2", "KEYS.0"}));
  EXPECT_EQ(Interpreter().Get("KEYS.2"), "k2");

  // A name as long as a profile takes is set whole.
  const std::string long_key(4095, 'k');
  ASSERT_EQ(Valid({Arg(""), Arg("Long"), Arg(long_key), Arg("v")}), "");
  Interpreter().Reset();
  EXPECT_EQ(Valid({Arg(""), Arg("Long"), Arg("ALL:"), Arg("keys")}), "");
  EXPECT_EQ(Interpreter().Get("KEYS.1"), long_key);

  // The keys of an application that is not there: ERROR:, count 0.
  Interpreter().Reset();
  EXPECT_EQ(Valid({Arg(""), Arg("None"), Arg("ALL:"), Arg("keys")}), "ERROR:");
  EXPECT_EQ(Interpreter().set_order, (std::vector<std::string>{"KEYS.0"}));
  EXPECT_EQ(Interpreter().Get("KEYS.0"), "0");

  // A stem the pool refuses: an incorrect call after the listing, with the
  // variables set before it kept.
  Interpreter().Reset();
  Interpreter().refuse = [](const std::string& name) { return name == "S.2"; };
  EXPECT_EQ(Ini({Arg(""), Arg("ALL:"), Arg("s")}).rc, CALL_INCORRECT);
  EXPECT_EQ(Interpreter().Get("S.1"), "One");
  Interpreter().refuse = nullptr;
  EXPECT_EQ(Ini({Arg(""), Arg("ALL:"), Arg("")}).rc, CALL_INCORRECT);               // ".1"
  EXPECT_EQ(Ini({Arg(""), Arg("None"), Arg("ALL:"), omitted}).rc, CALL_INCORRECT);  // ".0"

  // No query buffer: "2" and no variable; a refused query: ERROR:, count 0.
  Interpreter().Reset();
  ktx::ArmFault("DosAllocMem", 8);
  EXPECT_EQ(Valid({Arg(""), Arg("ALL:"), Arg("list")}), "2");
  EXPECT_TRUE(Interpreter().set_order.empty());
  ktx::DisarmAllFaults();
  ktx::ArmFault("PrfQueryProfileData", 5);
  EXPECT_EQ(Valid({Arg(""), Arg("ALL:"), Arg("list")}), "ERROR:");
  EXPECT_EQ(Interpreter().set_order, (std::vector<std::string>{"LIST.0"}));
}

// Runs statements straight on a profile's file, as a program of an earlier
// version (or any SQLite user) could.
void RunOnProfile(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(IniTest, ListsEveryNameHoweverLargeTheListAndRefusesOverlongNames) {
  // 100,000 keys: a list of about 690 kB, far over the query buffer.
  ASSERT_EQ(Valid({Arg(""), Arg("Big"), Arg("K1"), Arg("v")}), "");
  RunOnProfile(scratch_.Path("USER.INI"),
               "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)"
               " INSERT INTO entry(app, name, value)"
               " SELECT (SELECT id FROM app WHERE name = CAST('Big' AS BLOB)),"
               " CAST('K' || i AS BLOB), CAST('v' AS BLOB) FROM n;");
  EXPECT_EQ(Valid({Arg(""), Arg("Big"), Arg("ALL:"), Arg("keys")}), "");
  EXPECT_EQ(Interpreter().Get("KEYS.0"), "100000");
  for (int i : {1, 2, 54321, 100000}) {
    std::string name = "KEYS." + std::to_string(i);
    EXPECT_EQ(Interpreter().Get(name), "K" + std::to_string(i)) << name;
  }

  // A name over 4095 bytes is refused, and nothing written; one that an
  // earlier version let in is still listed whole, and can be deleted.
  const std::string longest(4095, 'a'), over(4096, 'a'), huge(70000, 'h');
  EXPECT_EQ(Valid({Arg(""), Arg(over), Arg("Key"), Arg("v")}), "ERROR:");
  EXPECT_EQ(Valid({Arg(""), Arg("App"), Arg(over), Arg("v")}), "ERROR:");
  EXPECT_EQ(Valid({Arg(""), Arg(longest), Arg(longest), Arg("v")}), "");
  RunOnProfile(scratch_.Path("USER.INI"),
               "INSERT INTO app(name) VALUES(CAST(printf('%.70000c', 'h') AS BLOB));"
               "INSERT INTO entry(app, name, value) VALUES(last_insert_rowid(),"
               " CAST('Key' AS BLOB), CAST('v' AS BLOB));");
  Interpreter().Reset();
  EXPECT_EQ(Valid({Arg(""), Arg("ALL:"), Arg("apps")}), "");
  EXPECT_EQ(Interpreter().Get("APPS.0"), "3");
  EXPECT_EQ(Interpreter().Get("APPS.1"), "Big");
  EXPECT_EQ(Interpreter().Get("APPS.2"), longest);
  EXPECT_EQ(Interpreter().Get("APPS.3"), huge);
  EXPECT_EQ(Valid({Arg(""), Arg(huge), Arg("DELETE:")}), "");
  EXPECT_EQ(Valid({Arg(""), Arg(huge), Arg("Key")}), "ERROR:");

  // No memory for the larger buffer: "2", and no variable set.
  Interpreter().Reset();
  ktx::ArmFault("DosAllocMem", 8, 1);
  EXPECT_EQ(Valid({Arg(""), Arg("Big"), Arg("ALL:"), Arg("keys")}), "2");
  EXPECT_TRUE(Interpreter().set_order.empty());
}

// The highest descriptor number open in this process.
rlim_t HighestOpenDescriptor() {
  rlim_t highest = 2;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(fds)) {
      if (entry->d_name[0] == '.') continue;
      rlim_t fd = std::strtoul(entry->d_name, nullptr, 10);
      if (fd > highest) highest = fd;
    }
    closedir(fds);
  }
  return highest;
}

TEST_F(IniTest, AProgramWritesAThousandProfilesWithFewDescriptors) {
  scratch_.MakeDir("many");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 48 descriptors beyond those the test process holds already (from the
    // tests before this one, when they share a process): far too few for a
    // connection to each of the thousand profiles.
    rlimit limit = {HighestOpenDescriptor() + 1 + 48, 0};
    limit.rlim_max = limit.rlim_cur;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(2);
    for (int i = 0; i < 1000; ++i) {
      std::string name = "T:\\many\\P" + std::to_string(i) + ".INI";
      if (Invoke(SYSINI, {Arg(name), Arg("App"), Arg("Key"), Arg("v")}).text != "") _exit(3);
    }
    if (Invoke(SYSINI, {Arg("USER"), Arg("App"), Arg("Key"), Arg("v")}).text != "") _exit(4);
    if (Invoke(SYSINI, {Arg("T:\\many\\P0.INI"), Arg("App"), Arg("Key")}).text != "v") _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IniTest, SelectsTheProfileByKeywordOrFileName) {
  ASSERT_EQ(Valid({Arg("USER"), Arg("App"), Arg("Key"), Arg("user")}), "");
  ASSERT_EQ(Valid({Arg("SYSTEM"), Arg("App"), Arg("Key"), Arg("system")}), "");
  ASSERT_EQ(Valid({Arg("system"), Arg("App"), Arg("Only"), Arg("s")}), "");
  EXPECT_EQ(Valid({Arg("Both"), Arg("App"), Arg("Key")}), "user");
  EXPECT_EQ(Valid({Arg("BOTH"), Arg("App"), Arg("Only")}), "s");

  // The full names of the predefined profiles, in any case, open nothing.
  ktx::ArmFault("PrfOpenProfile", 5, 1000000);
  EXPECT_EQ(Valid({Arg("t:\\system.ini"), Arg("App"), Arg("Key")}), "system");
  EXPECT_EQ(Valid({Arg("T:\\User.Ini"), Arg("App"), Arg("Key")}), "user");
  EXPECT_EQ(ktx::FaultCalls("PrfOpenProfile"), 0u);
  // A shorter form of the same file goes to PrfOpenProfile.
  EXPECT_EQ(Valid({Arg("USER.INI"), Arg("App"), Arg("Key")}), "user");
  EXPECT_EQ(ktx::FaultCalls("PrfOpenProfile"), 1u);
  ktx::DisarmAllFaults();

  // Without the names, the text goes to PrfOpenProfile as well.
  ktx::ArmFault("PrfQueryProfile", 5);
  EXPECT_EQ(Valid({Arg("T:\\USER.INI"), Arg("App"), Arg("Key")}), "user");
  ktx::DisarmAllFaults();

  EXPECT_EQ(Valid({Arg("T:\\mine.ini"), Arg("App"), Arg("Key"), Arg("mine")}), "");
  EXPECT_EQ(Valid({Arg("t:/MINE.INI"), Arg("App"), Arg("Key")}), "mine");
  EXPECT_TRUE(scratch_.Exists("mine.ini"));
}

TEST_F(IniTest, ProfilesThatCannotBeOpenedGiveError) {
  scratch_.WriteFile("text.ini", "not a profile\n");
  struct Case {
    const char* label;
    std::vector<Arg> args;
  } cases[] = {
      {"read", {Arg("T:\\text.ini"), Arg("App"), Arg("Key")}},
      {"write", {Arg("T:\\text.ini"), Arg("App"), Arg("Key"), Arg("v")}},
      {"delete", {Arg("T:\\text.ini"), Arg("App"), Arg("DELETE:")}},
      {"list", {Arg("T:\\text.ini"), Arg("ALL:"), Arg("list")}},
      {"no directory", {Arg("T:\\none\\x.ini"), Arg("ALL:"), Arg("list")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Valid(c.args), "ERROR:");
  }
  EXPECT_TRUE(Interpreter().set_order.empty());  // not even LIST.0
  EXPECT_EQ(scratch_.ReadFile("text.ini"), "not a profile\n");

  ktx::ArmFault("PrfWriteProfileData", 5);
  EXPECT_EQ(Valid({Arg(""), Arg("App"), Arg("Key"), Arg("v")}), "ERROR:");
  EXPECT_EQ(Valid({Arg(""), Arg("App"), Arg("DELETE:")}), "ERROR:");
}

TEST_F(IniTest, AnchorBlockIsGivenBackOnlyWhenTheCallTookIt) {
  ASSERT_EQ(WinQueryAnchorBlock(HWND_DESKTOP), 0u);
  EXPECT_EQ(Valid({Arg("T:\\a.ini"), Arg("App"), Arg("Key"), Arg("v")}), "");
  EXPECT_EQ(Valid({Arg("T:\\none\\a.ini"), Arg("App"), Arg("Key")}), "ERROR:");
  EXPECT_EQ(WinQueryAnchorBlock(HWND_DESKTOP), 0u);

  HAB own = WinInitialize(0);
  ASSERT_NE(own, 0u);
  EXPECT_EQ(Valid({Arg("T:\\a.ini"), Arg("App"), Arg("Key")}), "v");
  EXPECT_EQ(WinQueryAnchorBlock(HWND_DESKTOP), own);
  WinTerminate(own);
}

}  // namespace
