// The profile service: the predefined and named profiles, values byte for
// byte, name lists, deletions, foreign files, and the reliability rules
// (several writing processes, a writer killed in the middle).
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/linux/core/fault.h"
#include "host/linux/profiles/profile_store.h"
#include "host/win.h"
#include "support/profile_fixture.h"

namespace {

using tavin_test::ProfileFixture;

class ProfilesTest : public ProfileFixture {
 protected:
  // A name list as delivered, split; checks that it is closed by an empty
  // name at its end.
  static std::optional<std::vector<std::string>> List(HINI hini, const char* app) {
    std::optional<std::string> list = Read(hini, app, nullptr);
    if (!list) return std::nullopt;
    EXPECT_GE(list->size(), 1u);
    EXPECT_EQ(list->back(), '\0');
    std::vector<std::string> names;
    size_t place = 0;
    while (place + 1 < list->size()) {
      size_t end = list->find('\0', place);
      names.push_back(list->substr(place, end - place));
      place = end + 1;
    }
    EXPECT_EQ(place + 1, list->size());
    return names;
  }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
      names.insert(entry.path().filename());
    }
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(ProfilesTest, QueryProfileGivesFullHostNames) {
  char user[256], system[256];
  PRFPROFILE names = {256, user, 256, system};
  ASSERT_TRUE(PrfQueryProfile(hab_, &names));
  EXPECT_STREQ(user, "T:\\USER.INI");
  EXPECT_STREQ(system, "T:\\SYSTEM.INI");

  // A profile under no drive is named by its Linux path.
  setenv("KTX_SYSTEM_INI", "/nowhere-mapped/SYSTEM.INI", 1);
  setenv("KTX_DRIVES", ("T=" + scratch_.path()).c_str(), 1);
  ASSERT_TRUE(PrfQueryProfile(hab_, &names));
  EXPECT_STREQ(system, "/nowhere-mapped/SYSTEM.INI");

  PRFPROFILE small = {11, user, 256, system};  // no room for the zero byte
  EXPECT_FALSE(PrfQueryProfile(hab_, &small));
  EXPECT_FALSE(PrfQueryProfile(hab_ + 1000, &names));
}

// The places follow the settings however the environment is changed, also
// when the string behind a setting is written over in place, and stay put
// when another setting changes.
TEST_F(ProfilesTest, PlacesFollowEveryChangeOfTheSettings) {
  auto user_name = [&] {
    char user[256], system[256];
    PRFPROFILE names = {256, user, 256, system};
    EXPECT_TRUE(PrfQueryProfile(hab_, &names));
    return std::string(user);
  };
  const std::string a = "KTX_USER_INI=" + scratch_.Path("A.INI");
  std::vector<char> in_place(a.begin(), a.end());
  in_place.push_back('\0');
  struct Case {
    const char* label;
    std::function<void()> change;
    const char* want;
  } cases[] = {
      {"setenv", [&] { setenv("KTX_USER_INI", scratch_.Path("B.INI").c_str(), 1); }, "T:\\B.INI"},
      {"another setting added", [] { setenv("TAVIN_TEST_OTHER", "x", 1); }, "T:\\B.INI"},
      {"another setting removed", [] { unsetenv("TAVIN_TEST_OTHER"); }, "T:\\B.INI"},
      {"putenv", [&] { putenv(in_place.data()); }, "T:\\A.INI"},
      {"written over in place", [&] { in_place[in_place.size() - 6] = 'C'; }, "T:\\C.INI"},
      {"unset, then the base directories",
       [&] {
         unsetenv("KTX_USER_INI");
         setenv("XDG_CONFIG_HOME", scratch_.Path("config").c_str(), 1);
       },
       "T:\\config\\ktx\\USER.INI"},
      {"set again", [&] { setenv("KTX_USER_INI", scratch_.Path("D.INI").c_str(), 1); },
       "T:\\D.INI"},
  };
  EXPECT_EQ(user_name(), "T:\\USER.INI");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.change();
    EXPECT_EQ(user_name(), c.want);
    EXPECT_EQ(user_name(), c.want);  // and on the next call, from what was kept
  }
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ProfilesTest, DefaultPlacesFollowTheBaseDirectories) {
  unsetenv("KTX_USER_INI");
  setenv("XDG_CONFIG_HOME", scratch_.Path("config").c_str(), 1);
  char user[256], system[256];
  PRFPROFILE names = {256, user, 256, system};
  ASSERT_TRUE(PrfQueryProfile(hab_, &names));
  EXPECT_STREQ(user, "T:\\config\\ktx\\USER.INI");

  // Reading and deleting create nothing; the first write creates the
  // directories and the file.
  EXPECT_FALSE(Read(HINI_USERPROFILE, "App", "Key"));
  EXPECT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "App", nullptr, nullptr, 0));
  EXPECT_FALSE(scratch_.Exists("config"));
  ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "Key", "v"));
  EXPECT_TRUE(scratch_.Exists("config/ktx/USER.INI"));
  EXPECT_EQ(Read(HINI_USERPROFILE, "App", "Key"), "v");
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ProfilesTest, ValuesComeBackByteForByte) {
  std::string largest(0xFFFF, '\0');
  for (size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i * 7 % 251);
  const std::string values[] = {"abc",   std::string("a\0b\0", 4), std::string(1, '\0'), "",
                                largest, "\xff\xfe line\r\n"};
  int n = 0;
  for (const std::string& value : values) {
    std::string key = "K" + std::to_string(n++);
    SCOPED_TRACE(key);
    ASSERT_TRUE(Write(HINI_USERPROFILE, "App", key.c_str(), value));
    EXPECT_EQ(Read(HINI_USERPROFILE, "App", key.c_str()), value);
  }
  // Too large to keep, or to deliver into the caller's buffer.
  EXPECT_FALSE(Write(HINI_USERPROFILE, "App", "Big", std::string(0x10000, 'x')));
  EXPECT_FALSE(Read(HINI_USERPROFILE, "App", "Big"));
  EXPECT_FALSE(Read(HINI_USERPROFILE, "App", "K0", 2));
  EXPECT_EQ(Read(HINI_USERPROFILE, "App", "K0", 3), "abc");
  // Names are compared byte for byte.
  EXPECT_FALSE(Read(HINI_USERPROFILE, "app", "K0"));
  EXPECT_FALSE(Read(HINI_USERPROFILE, "App", "k0"));
  EXPECT_FALSE(Read(HINI_USERPROFILE, "App", ""));
}

TEST_F(ProfilesTest, NamesComeInTheOrderFirstWritten) {
  for (const char* app : {"Zeta", "Alpha", "Mid"}) {
    for (const char* key : {"b", "a", "c"}) ASSERT_TRUE(Write(HINI_USERPROFILE, app, key, "1"));
  }
  ASSERT_TRUE(Write(HINI_USERPROFILE, "Zeta", "b", "rewritten"));  // keeps its place
  EXPECT_EQ(List(HINI_USERPROFILE, nullptr), (Names{"Zeta", "Alpha", "Mid"}));
  EXPECT_EQ(List(HINI_USERPROFILE, "Zeta"), (Names{"b", "a", "c"}));

  // A key written again after its deletion is new: it goes last.
  ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Zeta", "b", nullptr, 0));
  ASSERT_TRUE(Write(HINI_USERPROFILE, "Zeta", "b", "again"));
  EXPECT_EQ(List(HINI_USERPROFILE, "Zeta"), (Names{"a", "c", "b"}));

  // Deleting an application's first key keeps the application's place;
  // deleting its last key removes it.
  ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Zeta", "a", nullptr, 0));
  EXPECT_EQ(List(HINI_USERPROFILE, nullptr), (Names{"Zeta", "Alpha", "Mid"}));
  for (const char* key : {"a", "b", "c"}) {
    ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Alpha", key, nullptr, 0));
  }
  EXPECT_EQ(List(HINI_USERPROFILE, nullptr), (Names{"Zeta", "Mid"}));
  EXPECT_FALSE(List(HINI_USERPROFILE, "Alpha"));

  // Deleting a whole application, and deleting what is absent.
  ASSERT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Mid", nullptr, nullptr, 0));
  EXPECT_FALSE(Read(HINI_USERPROFILE, "Mid", "a"));
  EXPECT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Mid", nullptr, nullptr, 0));
  EXPECT_TRUE(PrfWriteProfileData(HINI_USERPROFILE, "Zeta", "none", nullptr, 0));
  EXPECT_EQ(List(HINI_USERPROFILE, nullptr), (Names{"Zeta"}));
}

TEST_F(ProfilesTest, EmptyProfileHasAnEmptyListAndNoApplications) {
  EXPECT_EQ(List(HINI_SYSTEMPROFILE, nullptr), Names{});  // no file at all
  HINI hini = PrfOpenProfile(hab_, "T:\\new.ini");
  ASSERT_NE(hini, 0u);
  EXPECT_EQ(Read(hini, nullptr, nullptr), std::string(1, '\0'));
  EXPECT_FALSE(List(hini, "App"));
  EXPECT_FALSE(PrfQueryProfileData(hini, nullptr, nullptr, nullptr, nullptr));
  // Empty names are refused for writing: no list could show them.
  EXPECT_FALSE(Write(hini, "", "Key", "v"));
  EXPECT_FALSE(Write(hini, "App", "", "v"));
  EXPECT_TRUE(PrfCloseProfile(hini));
}

TEST_F(ProfilesTest, BothReadsUserThenSystemAndWritesToUser) {
  ASSERT_TRUE(Write(HINI_USERPROFILE, "Shared", "k", "user"));
  ASSERT_TRUE(Write(HINI_USERPROFILE, "UserOnly", "k", "u"));
  ASSERT_TRUE(Write(HINI_SYSTEMPROFILE, "SysOnly", "k", "s"));
  ASSERT_TRUE(Write(HINI_SYSTEMPROFILE, "Shared", "k", "system"));
  ASSERT_TRUE(Write(HINI_SYSTEMPROFILE, "Shared", "k2", "system"));
  EXPECT_EQ(Read(HINI_PROFILE, "Shared", "k"), "user");
  EXPECT_EQ(Read(HINI_PROFILE, "Shared", "k2"), "system");
  EXPECT_EQ(Read(HINI_PROFILE, "SysOnly", "k"), "s");
  EXPECT_EQ(List(HINI_PROFILE, nullptr), (Names{"Shared", "UserOnly", "SysOnly"}));
  EXPECT_EQ(List(HINI_PROFILE, "Shared"), (Names{"k", "k2"}));

  ASSERT_TRUE(Write(HINI_PROFILE, "New", "k", "n"));
  EXPECT_EQ(Read(HINI_USERPROFILE, "New", "k"), "n");
  EXPECT_FALSE(Read(HINI_SYSTEMPROFILE, "New", "k"));
}

TEST_F(ProfilesTest, OpenedProfilesAreSharedFilesAndHandlesCloseCleanly) {
  HINI first = PrfOpenProfile(hab_, "T:\\Data.ini");
  ASSERT_NE(first, 0u);
  EXPECT_TRUE(scratch_.Exists("Data.ini"));
  // Another spelling names the same file; the handles differ.
  HINI second = PrfOpenProfile(hab_, "t:/DATA.INI");
  ASSERT_NE(second, 0u);
  EXPECT_NE(second, first);
  for (HINI hini : {first, second}) {
    EXPECT_NE(hini, HINI_USERPROFILE);
    EXPECT_NE(hini, HINI_SYSTEMPROFILE);
  }
  ASSERT_TRUE(Write(first, "App", "Key", "v"));
  EXPECT_EQ(Read(second, "App", "Key"), "v");
  EXPECT_TRUE(PrfCloseProfile(first));
  EXPECT_FALSE(PrfCloseProfile(first));
  EXPECT_FALSE(Read(first, "App", "Key"));
  EXPECT_EQ(Read(second, "App", "Key"), "v");
  EXPECT_TRUE(PrfCloseProfile(second));

  // Closing a predefined handle changes nothing.
  ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "Key", "u"));
  for (HINI hini : {HINI_PROFILE, HINI_USERPROFILE, HINI_SYSTEMPROFILE}) {
    EXPECT_TRUE(PrfCloseProfile(hini));
  }
  EXPECT_EQ(Read(HINI_USERPROFILE, "App", "Key"), "u");

  // A profile file replaced behind the host's back is seen as it is now.
  std::filesystem::remove(scratch_.Path("Data.ini"));
  HINI third = PrfOpenProfile(hab_, "T:\\Data.ini");
  ASSERT_NE(third, 0u);
  EXPECT_FALSE(Read(third, "App", "Key"));
  PrfCloseProfile(third);

  // So is a file whose name is as long as a profile's may be: 251 bytes,
  // as SQLite puts NAME-wal next to it.
  std::string longest = std::string(247, 'L') + ".ini";
  HINI fourth = PrfOpenProfile(hab_, ("T:\\" + longest).c_str());
  EXPECT_NE(fourth, 0u);
  EXPECT_TRUE(scratch_.Exists(longest));
  PrfCloseProfile(fourth);
}

TEST_F(ProfilesTest, ANameIsResolvedAfreshWhenItsFileOrDriveChanges) {
  auto open_and_read = [&](const char* name) {
    HINI hini = PrfOpenProfile(hab_, name);
    std::optional<std::string> value = Read(hini, "App", "Key");
    PrfCloseProfile(hini);
    return value;
  };
  HINI hini = PrfOpenProfile(hab_, "T:\\Mixed.ini");
  ASSERT_TRUE(Write(hini, "App", "Key", "first"));
  PrfCloseProfile(hini);
  EXPECT_EQ(open_and_read("T:\\Mixed.ini"), "first");

  // Gone, and another file in another case there: the same name now finds
  // that one, without regard to case.
  std::filesystem::remove(scratch_.Path("Mixed.ini"));
  hini = PrfOpenProfile(hab_, "T:\\MIXED.INI");
  ASSERT_TRUE(Write(hini, "App", "Key", "upper"));
  PrfCloseProfile(hini);
  EXPECT_EQ(open_and_read("T:\\Mixed.ini"), "upper");
  EXPECT_FALSE(scratch_.Exists("Mixed.ini"));

  // The drive mapped elsewhere: the name means the file there.
  scratch_.MakeDir("other");
  setenv("KTX_DRIVES", ("C=/;T=" + scratch_.Path("other")).c_str(), 1);
  hini = PrfOpenProfile(hab_, "T:\\Mixed.ini");
  ASSERT_TRUE(Write(hini, "App", "Key", "other"));
  PrfCloseProfile(hini);
  EXPECT_TRUE(scratch_.Exists("other/Mixed.ini"));
  EXPECT_EQ(open_and_read("T:\\Mixed.ini"), "other");
}

TEST_F(ProfilesTest, OpenRefusesWhatItCannotUse) {
  scratch_.MakeDir("Dir");
  const char* names[] = {"T:\\NoSuchDir\\x.ini", "T:\\Dir", "T:\\", "Q:\\x.ini", "T:\\*.ini", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PrfOpenProfile(hab_, name), 0u);
  }
  EXPECT_FALSE(scratch_.Exists("NoSuchDir"));
  EXPECT_EQ(PrfOpenProfile(hab_, nullptr), 0u);

  // Only the caller's own anchor block opens a profile.
  HAB other = 0;
  std::thread([&] { other = WinInitialize(0); }).join();
  EXPECT_EQ(PrfOpenProfile(other, "T:\\x.ini"), 0u);
  EXPECT_EQ(PrfOpenProfile(0, "T:\\x.ini"), 0u);
  EXPECT_FALSE(scratch_.Exists("x.ini"));
  EXPECT_FALSE(Read(12345, nullptr, nullptr));
  EXPECT_FALSE(Write(12345, "App", "Key", "v"));
}

TEST_F(ProfilesTest, FilesThatAreNoProfileAreNeverChanged) {
  // A text file, an empty file, and another program's database.
  scratch_.WriteFile("notes.ini", "[App]\nKey=Value\n");
  scratch_.WriteFile("empty.ini", "");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch_.Path("other.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE t(x);", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string files[] = {"notes.ini", "empty.ini", "other.db"};
  std::vector<std::string> before;
  for (const std::string& file : files) before.push_back(scratch_.ReadFile(file));
  std::set<std::string> entries = Entries();
  struct stat old_info;
  ASSERT_EQ(stat(scratch_.Path("notes.ini").c_str(), &old_info), 0);

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(PrfOpenProfile(hab_, ("T:\\" + file).c_str()), 0u);
    // Named as the user profile it is refused as well, for every service.
    setenv("KTX_USER_INI", scratch_.Path(file).c_str(), 1);
    EXPECT_FALSE(Write(HINI_USERPROFILE, "App", "Key", "v"));
    EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, "App", nullptr, nullptr, 0));
    EXPECT_FALSE(Read(HINI_USERPROFILE, "App", "Key"));
    EXPECT_FALSE(Read(HINI_PROFILE, nullptr, nullptr));
  }
  for (size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(scratch_.ReadFile(files[i]), before[i]);
  EXPECT_EQ(Entries(), entries);  // no log, no lock file, no temporary left
  struct stat info;
  ASSERT_EQ(stat(scratch_.Path("notes.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_nsec, old_info.st_mtim.tv_nsec);
  EXPECT_EQ(info.st_mtim.tv_sec, old_info.st_mtim.tv_sec);
}

TEST_F(ProfilesTest, ArmedFaultsFailEachService) {
  ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "Key", "v"));
  char user[256], system[256];
  PRFPROFILE names = {256, user, 256, system};
  struct Case {
    const char* service;
    std::function<bool()> fails;
  } cases[] = {
      {"PrfQueryProfile", [&] { return !PrfQueryProfile(hab_, &names); }},
      {"PrfOpenProfile", [&] { return PrfOpenProfile(hab_, "T:\\f.ini") == 0; }},
      {"PrfQueryProfileData", [&] { return !Read(HINI_USERPROFILE, "App", "Key"); }},
      {"PrfWriteProfileData", [&] { return !Write(HINI_USERPROFILE, "App", "Key", "w"); }},
      {"PrfCloseProfile", [&] { return !PrfCloseProfile(HINI_USERPROFILE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    ktx::ArmFault(c.service, 5);
    EXPECT_TRUE(c.fails());
    ktx::DisarmAllFaults();
  }
  EXPECT_EQ(Read(HINI_USERPROFILE, "App", "Key"), "v");
  EXPECT_FALSE(scratch_.Exists("f.ini"));
}

TEST_F(ProfilesTest, ThreadsShareConnectionsSafely) {
  constexpr int kThreads = 4;
  constexpr int kKeys = 200;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      HAB hab = WinInitialize(0);
      std::string app = "T" + std::to_string(t);
      for (int k = 0; k < kKeys; ++k) {
        // Half through the user profile, half through a handle of its own
        // on the same file: both share one connection.
        HINI hini = k % 2 ? PrfOpenProfile(hab, "T:\\USER.INI") : HINI_USERPROFILE;
        std::string key = "K" + std::to_string(k);
        if (hini == 0 || !Write(hini, app.c_str(), key.c_str(), key) ||
            Read(hini, app.c_str(), key.c_str()) != key) {
          ++failures[t];
        }
        if (hini != HINI_USERPROFILE) PrfCloseProfile(hini);
      }
      WinTerminate(hab);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    std::string app = "T" + std::to_string(t);
    std::optional<Names> keys = List(HINI_USERPROFILE, app.c_str());
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->size(), static_cast<size_t>(kKeys));
  }
}

// Waits for a child and answers its exit status (-1 when it did not exit).
int ExitStatus(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Present in the sanitizer build: allocations made after it are no leaks.
extern "C" void __lsan_disable() __attribute__((weak));

TEST_F(ProfilesTest, ASystemProfileTheUserMayOnlyReadIsRead) {
  // Written by one program, which has ended: no program has it open.
  setenv("KTX_SYSTEM_INI", scratch_.Path("etc/SYSTEM.INI").c_str(), 1);
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // exit, not _exit: the program closes its profiles as it ends. The
    // connections of earlier tests, which a child leaves unclosed on
    // purpose, are no leak of this program.
    if (__lsan_disable != nullptr) __lsan_disable();
    std::exit(Write(HINI_SYSTEMPROFILE, "Sys", "Key", "shared") ? 0 : 3);
  }
  ASSERT_EQ(ExitStatus(writer), 0);

  // Read by a user who may neither write the profile nor create files in
  // its directory: another user when the tests run as root, else the
  // profile and its directory made read-only.
  bool root = geteuid() == 0;
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(scratch_.Path("etc").c_str(), root ? 0755 : 0555), 0);
  ASSERT_EQ(chmod(scratch_.Path("etc/SYSTEM.INI").c_str(), 0444), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(4);
    if (Read(HINI_SYSTEMPROFILE, "Sys", "Key") != "shared") _exit(5);
    if (Read(HINI_PROFILE, "Sys", "Key") != "shared") _exit(6);
    if (Write(HINI_SYSTEMPROFILE, "Sys", "Key", "mine")) _exit(7);
    _exit(0);
  }
  EXPECT_EQ(ExitStatus(reader), 0);
  chmod(scratch_.Path("etc").c_str(), 0755);
}

TEST_F(ProfilesTest, EightProcessesWritingAtOnceLoseNoKey) {
  constexpr int kProcesses = 8;
  constexpr int kKeys = 1000;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Every child creates the profile if it is not there yet, all at once.
      HAB hab = WinQueryAnchorBlock(HWND_DESKTOP);
      HINI hini = PrfOpenProfile(hab, "T:\\SHARED.INI");
      if (hini == 0) _exit(2);
      std::string app = "P" + std::to_string(p);
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "K" + std::to_string(k);
        std::string value = app + ":" + key;
        if (!Write(hini, app.c_str(), key.c_str(), value)) _exit(3);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) EXPECT_EQ(ExitStatus(child), 0);

  HINI hini = PrfOpenProfile(hab_, "T:\\SHARED.INI");
  ASSERT_NE(hini, 0u);
  std::optional<Names> apps = List(hini, nullptr);
  ASSERT_TRUE(apps);
  EXPECT_EQ(apps->size(), static_cast<size_t>(kProcesses));
  for (int p = 0; p < kProcesses; ++p) {
    std::string app = "P" + std::to_string(p);
    std::optional<Names> keys = List(hini, app.c_str());
    ASSERT_TRUE(keys) << app;
    ASSERT_EQ(keys->size(), static_cast<size_t>(kKeys)) << app;
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "K" + std::to_string(k);
      EXPECT_EQ((*keys)[k], key);  // each writer's keys in its own order
      EXPECT_EQ(Read(hini, app.c_str(), key.c_str()), app + ":" + key);
    }
  }
  PrfCloseProfile(hini);
}

TEST_F(ProfilesTest, WriterKilledMidwayKeepsEveryAcknowledgedWrite) {
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(acks[0]);
    HINI hini = PrfOpenProfile(WinQueryAnchorBlock(HWND_DESKTOP), "T:\\CRASH.INI");
    if (hini == 0) _exit(2);
    std::string value(3000, 'v');  // big enough to spread writes over pages
    for (int k = 0;; ++k) {
      std::string key = "K" + std::to_string(k);
      value[0] = static_cast<char>(k);
      if (!Write(hini, "App", key.c_str(), value)) _exit(3);
      if (write(acks[1], &k, sizeof k) != sizeof k) _exit(4);
    }
  }
  close(acks[1]);
  int acknowledged = -1, k;
  while (read(acks[0], &k, sizeof k) == sizeof k) {
    acknowledged = k;
    if (k == 400) kill(child, SIGKILL);  // in the middle of a later write
  }
  close(acks[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
  ASSERT_GE(acknowledged, 400);

  HINI hini = PrfOpenProfile(hab_, "T:\\CRASH.INI");
  ASSERT_NE(hini, 0u);
  for (int i = 0; i <= acknowledged; ++i) {
    std::string key = "K" + std::to_string(i);
    std::optional<std::string> value = Read(hini, "App", key.c_str());
    ASSERT_TRUE(value) << key;
    ASSERT_EQ(value->size(), 3000u);
    EXPECT_EQ((*value)[0], static_cast<char>(i));
  }
  PrfCloseProfile(hini);
  sqlite3* db = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2(scratch_.Path("CRASH.INI").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
      SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
}

}  // namespace
