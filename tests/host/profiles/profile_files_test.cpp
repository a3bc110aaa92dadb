// The profile files themselves: creation in a directory other users share,
// the creators' directory lock, leftovers of killed creators, the modes of
// new files, and files that must never be changed.
#include <gtest/gtest.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/linux/core/fault.h"
#include "host/win.h"
#include "support/profile_fixture.h"

namespace {

using tavin_test::ProfileFixture;
using Clock = std::chrono::steady_clock;

// Two users other than root, for the tests that need a second one: the
// usual "nobody", and a uid next to it that no program on the machine
// uses.
constexpr uid_t kPlanter = 65534;
constexpr uid_t kCreator = 65533;

class ProfileFilesTest : public ProfileFixture {
 protected:
  // Opens (creating) the named profile, writes one entry and closes it.
  bool WriteNamed(const std::string& name, const std::string& value = "v") {
    HINI hini = PrfOpenProfile(WinQueryAnchorBlock(HWND_DESKTOP), name.c_str());
    if (hini == 0) return false;
    bool written = Write(hini, "App", "Key", value);
    PrfCloseProfile(hini);
    return written;
  }
  // The entries of a scratch directory whose names hold `part`.
  std::vector<std::string> EntriesWith(const std::string& directory, const std::string& part) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.Path(directory))) {
      std::string name = entry.path().filename();
      if (name.find(part) != std::string::npos) names.push_back(name);
    }
    return names;
  }
  // "shared", a directory every user may create files in, with the sticky
  // bit, as /tmp is; and "planter", a scratch directory of the planter's own.
  void MakeSharedDirectory() {
    ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
    scratch_.MakeDir("shared");
    ASSERT_EQ(chmod(scratch_.Path("shared").c_str(), 01777), 0);
    scratch_.MakeDir("planter");
    ASSERT_EQ(chown(scratch_.Path("planter").c_str(), kPlanter, kPlanter), 0);
  }
  mode_t ModeOf(const std::string& relative) const {
    struct stat info;
    if (lstat(scratch_.Path(relative).c_str(), &info) != 0) return 07777;
    return info.st_mode & 07777;
  }
};

// Runs `body` in a child process as `uid` (and the group of that number);
// its answer is the child's exit status.
int RunAs(uid_t uid, const std::function<int()>& body) {
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (uid != geteuid() && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                             setresuid(uid, uid, uid) != 0)) {
      _exit(90);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Builds, at `path`, an SQLite database with the profile tables, in
// write-ahead-log mode, and runs `more` on it; closing folds the log in.
void BuildDatabase(const std::string& path, const char* more) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL; PRAGMA application_id = 1263818832;"
                         "CREATE TABLE app(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE);"
                         "CREATE TABLE entry(id INTEGER PRIMARY KEY, app INTEGER NOT NULL,"
                         " name BLOB NOT NULL, value BLOB NOT NULL, UNIQUE(app, name));",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, more, nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

constexpr const char* kInjectedEntry =
    "INSERT INTO app(name) VALUES(CAST('App' AS BLOB));"
    "INSERT INTO entry(app, name, value) VALUES(1, CAST('Key' AS BLOB), CAST('planted' AS BLOB));";

// Puts a write-ahead log with real frames at `log`, world-writable, as a
// user who wants to tamper with the profile about to be created there
// would: the log of a database with the profile tables and one entry.
int PlantLog(const std::string& scratch, const std::string& log) {
  std::string source = scratch + "/planter/x.db";
  sqlite3* db = nullptr;
  if (sqlite3_open(source.c_str(), &db) != SQLITE_OK) return 10;
  std::string sql = std::string(
                        "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                        "PRAGMA application_id = 1263818832;"
                        "CREATE TABLE app(id INTEGER PRIMARY KEY, name BLOB NOT NULL UNIQUE);"
                        "CREATE TABLE entry(id INTEGER PRIMARY KEY, app INTEGER NOT NULL,"
                        " name BLOB NOT NULL, value BLOB NOT NULL, UNIQUE(app, name));") +
                    kInjectedEntry;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 11;
  std::error_code error;
  std::filesystem::copy_file(source + "-wal", log, error);
  if (error || chmod(log.c_str(), 0666) != 0) return 12;
  return 0;  // the connection stays open: its log is never folded in
}

TEST_F(ProfileFilesTest, LogsLeftByAnotherUserRefuseTheCreation) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as two other users needs root";
  MakeSharedDirectory();

  struct Case {
    const char* leftover;
    uid_t creator;
    bool created;
  } cases[] = {
      {"-wal", kCreator, false},  // cannot be removed (sticky directory)
      {"-shm", kCreator, false}, {"-journal", kCreator, false},
      {"-wal", 0, false},        // could be removed, but is not the creator's
      {"-wal", kPlanter, true},  // the creator's own: removed, creation goes on
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "NEW" + std::to_string(n++) + ".INI";
    SCOPED_TRACE(name + c.leftover + " created by uid " + std::to_string(c.creator));
    std::string profile = scratch_.Path("shared/" + name);
    std::string log = profile + c.leftover;
    std::filesystem::remove(scratch_.Path("planter/x.db-wal"));
    std::filesystem::remove(scratch_.Path("planter/x.db"));
    ASSERT_EQ(RunAs(kPlanter, [&] { return PlantLog(scratch_.path(), log); }), 0);
    std::string planted = scratch_.ReadFile("shared/" + name + c.leftover);

    int status = RunAs(c.creator, [&] {
      HINI hini =
          PrfOpenProfile(WinQueryAnchorBlock(HWND_DESKTOP), ("T:\\shared\\" + name).c_str());
      if (hini == 0) return 1;
      return Read(hini, "App", "Key") ? 3 : 2;  // 3: the planted entry got in
    });
    if (!c.created) {
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(std::filesystem::exists(profile));  // nothing linked in
      EXPECT_TRUE(scratch_.ReadFile("shared/" + name + c.leftover) == planted)
          << "the planted log was changed";
    } else {
      EXPECT_EQ(status, 2);
    }
    EXPECT_TRUE(EntriesWith("shared", ".ktx-new-").empty());
  }
}

TEST_F(ProfileFilesTest, ALogPlantedBesideAnExistingProfileRefusesItsUse) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as two other users needs root";
  // The creator's profile in a shared, sticky directory, without log files
  // beside it (as a profile copied there is), and another user's log with
  // real frames put there before the profile is next used.
  MakeSharedDirectory();
  ASSERT_EQ(RunAs(kCreator, [&] { return WriteNamed("T:\\shared\\OLD.INI", "mine") ? 0 : 1; }), 0);
  std::string profile = scratch_.Path("shared/OLD.INI");
  ASSERT_EQ(unlink((profile + "-wal").c_str()), 0);
  ASSERT_EQ(unlink((profile + "-shm").c_str()), 0);
  std::string before = scratch_.ReadFile("shared/OLD.INI");
  ASSERT_EQ(RunAs(kPlanter, [&] { return PlantLog(scratch_.path(), profile + "-wal"); }), 0);

  int status = RunAs(kCreator, [&] {
    HINI hini = PrfOpenProfile(WinQueryAnchorBlock(HWND_DESKTOP), "T:\\shared\\OLD.INI");
    if (hini == 0) return 1;
    std::optional<std::string> value = Read(hini, "App", "Key");
    return value == "planted" ? 3 : 2;  // 3: the planted entry got in
  });
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(scratch_.ReadFile("shared/OLD.INI") == before) << "the profile was changed";
}

TEST_F(ProfileFilesTest, CreationWaitsForTheDirectoryLockTenSecondsAtMost) {
  // Another process holds the creators' lock on the directory, for longer
  // than any wait here takes (15 s and more: it is killed at the end), so
  // that a slow machine cannot see the lock given up within the wait.
  scratch_.MakeDir("locked");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open(scratch_.Path("locked").c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
    sleep(60);
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);

  // A signal the program handles ends the wait at once.
  struct sigaction handled = {}, old = {};
  handled.sa_handler = [](int) {};
  sigemptyset(&handled.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &handled, &old), 0);
  // Sent every 300 ms until the call returns: a single one could come
  // before the call has begun to wait, on a loaded machine, and be lost.
  pthread_t waiter = pthread_self();
  std::atomic<bool> returned{false};
  std::thread signaller([waiter, &returned] {
    while (!returned) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (!returned) pthread_kill(waiter, SIGUSR1);
    }
  });
  Clock::time_point start = Clock::now();
  EXPECT_EQ(PrfOpenProfile(hab_, "T:\\locked\\A.INI"), 0u);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  returned = true;
  signaller.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_LT(seconds, 5.0);

  // Else the wait ends after 10 seconds, with nothing created.
  start = Clock::now();
  EXPECT_FALSE(WriteNamed("T:\\locked\\B.INI"));
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 14.0);
  EXPECT_TRUE(EntriesWith("locked", ".INI").empty());

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(WriteNamed("T:\\locked\\B.INI"));
}

TEST_F(ProfileFilesTest, LeftoversOfKilledCreatorsAreRemovedByTheNextCreation) {
  scratch_.MakeDir("kill");
  // Creators killed at random moments, most of them in the middle of a
  // creation, since that is all they do; each creation clears what the
  // one killed before it left, so the kills go on until the last one left
  // something.
  std::minstd_rand random(12345);
  int kills = 0;
  while (kills < 20 || (EntriesWith("kill", ".ktx-new-").empty() && kills < 200)) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        WriteNamed("T:\\kill\\P" + std::to_string(kills) + "-" + std::to_string(i) + ".INI");
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 15000));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ++kills;
  }
  ASSERT_FALSE(EntriesWith("kill", ".ktx-new-").empty()) << "no creator was killed while creating";
  // And one left by an earlier version of the host, under this pid.
  std::string old = ".OLD.INI.ktx-new-" + std::to_string(getpid()) + "-0";
  scratch_.WriteFile("kill/" + old, "");
  scratch_.WriteFile("kill/" + old + "-journal", "x");

  // The first write after them succeeds, and leaves nothing behind.
  ASSERT_TRUE(WriteNamed("T:\\kill\\FIRST.INI", "first"));
  EXPECT_EQ(EntriesWith("kill", ".ktx-new-"), std::vector<std::string>{});
}

TEST_F(ProfileFilesTest, NewFilesAreNoWiderThanTheirKindAndTheUmask) {
  struct Kind {
    const char* directory;  // the first directory the host makes
    const char* file;       // the profile
    mode_t directory_mode;
    mode_t file_mode;
  };
  mode_t old_umask = umask(0);
  for (mode_t mask : {000, 022, 077}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    umask(mask);
    std::string m = std::to_string(mask);
    scratch_.MakeDir("named" + m);
    setenv("KTX_USER_INI", scratch_.Path("user" + m + "/ktx/USER.INI").c_str(), 1);
    setenv("KTX_SYSTEM_INI", scratch_.Path("system" + m + "/ktx/SYSTEM.INI").c_str(), 1);
    ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "Key", "v"));
    ASSERT_TRUE(Write(HINI_SYSTEMPROFILE, "App", "Key", "v"));
    ASSERT_TRUE(WriteNamed("T:\\named" + m + "\\NAMED.INI"));
    const Kind kinds[] = {
        {"user", "user/ktx/USER.INI", 0700, 0600},
        {"system", "system/ktx/SYSTEM.INI", 0755, 0644},
        {nullptr, "named/NAMED.INI", 0, 0600},
    };
    for (const Kind& kind : kinds) {
      std::string file = kind.file;
      file.insert(file.find('/'), m);
      SCOPED_TRACE(file);
      if (kind.directory != nullptr) {
        std::string directory = kind.directory + m;
        EXPECT_EQ(ModeOf(directory), kind.directory_mode & ~mask);
        EXPECT_EQ(ModeOf(directory + "/ktx"), kind.directory_mode & ~mask);
      }
      for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(ModeOf(file + suffix), kind.file_mode & ~mask) << suffix;
      }
    }
  }
  umask(old_umask);
}

TEST_F(ProfileFilesTest, AProfileReplacedByAnotherProgramIsSeenAtOnce) {
  // Each replacement puts another profile at the user profile's path the
  // careful way (its log files removed with it), as a user's tool would.
  struct Case {
    const char* label;
    const char* moved_away;  // renamed away and made anew, or null
    bool at_once;            // else within the full look's interval
  } cases[] = {
      {"the file replaced", nullptr, true},
      {"its directory replaced", "a/b", true},
      {"a directory further up replaced", "a", false},
  };
  int generation = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    scratch_.MakeDir("a/b");
    setenv("KTX_USER_INI", scratch_.Path("a/b/USER.INI").c_str(), 1);
    std::string old_value = "generation " + std::to_string(++generation);
    ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "Key", old_value));
    std::string new_value = "generation " + std::to_string(++generation);
    BuildDatabase(scratch_.Path("replacement.ini"),
                  ("INSERT INTO app(name) VALUES(CAST('App' AS BLOB));"
                   "INSERT INTO entry(app, name, value) VALUES(1, CAST('Key' AS BLOB), CAST('" +
                   new_value + "' AS BLOB));")
                      .c_str());
    // Long enough for the directory's times to be told apart from a later
    // change: the reads that follow take the cheap look.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(Read(HINI_USERPROFILE, "App", "Key"), old_value);
    ASSERT_EQ(Read(HINI_USERPROFILE, "App", "Key"), old_value);
    // The replacement follows within the interval of the full look.
    if (c.moved_away == nullptr) {
      std::filesystem::remove(scratch_.Path("a/b/USER.INI-wal"));
      std::filesystem::remove(scratch_.Path("a/b/USER.INI-shm"));
    } else {
      std::filesystem::rename(
          scratch_.Path(c.moved_away),
          scratch_.Path(std::string(c.moved_away) + ".old" + std::to_string(generation)));
      scratch_.MakeDir("a/b");
    }
    std::filesystem::rename(scratch_.Path("replacement.ini"), scratch_.Path("a/b/USER.INI"));
    if (!c.at_once) std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(Read(HINI_USERPROFILE, "App", "Key"), new_value);
    std::filesystem::remove_all(scratch_.Path("a"));
  }
}

TEST_F(ProfileFilesTest, FilesThatAreNoProfileStayByteForByteTheSame) {
  {
    // The host's mark but none of its tables, in the rollback mode SQLite
    // starts in.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(scratch_.Path("marked.ini").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA application_id = 1263818832; CREATE TABLE t(x);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // Another program's database, with tables of the same names.
    ASSERT_EQ(sqlite3_open(scratch_.Path("other.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(
                  db, "PRAGMA journal_mode = WAL; CREATE TABLE app(name); CREATE TABLE entry(x);",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  // A profile cut short, and one of a layout later than this host's.
  std::string rows = std::string(kInjectedEntry) +
                     "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
                     " INSERT INTO entry(app, name, value)"
                     " SELECT 1, CAST(i AS BLOB), randomblob(500) FROM n;";
  BuildDatabase(scratch_.Path("cut.ini"), rows.c_str());
  std::filesystem::resize_file(scratch_.Path("cut.ini"),
                               std::filesystem::file_size(scratch_.Path("cut.ini")) / 2);
  BuildDatabase(scratch_.Path("later.ini"), (rows + "PRAGMA user_version = 1;").c_str());

  for (const char* file : {"marked.ini", "other.db", "cut.ini", "later.ini"}) {
    SCOPED_TRACE(file);
    std::string before = scratch_.ReadFile(file);
    EXPECT_EQ(PrfOpenProfile(hab_, (std::string("T:\\") + file).c_str()), 0u);
    setenv("KTX_USER_INI", scratch_.Path(file).c_str(), 1);
    EXPECT_FALSE(Write(HINI_USERPROFILE, "App", "New", "v"));
    EXPECT_FALSE(PrfWriteProfileData(HINI_USERPROFILE, "App", nullptr, nullptr, 0));
    EXPECT_FALSE(Read(HINI_USERPROFILE, "App", "Key"));
    EXPECT_TRUE(scratch_.ReadFile(file) == before) << "the file was changed";
  }
}

}  // namespace

namespace {

// A profile that PrfOpenProfile created is removed again, with its log
// files, when the handle that created it closes with nothing in it: a
// first write that failed, or a read of a name that was no profile yet,
// leaves no empty profile behind. One that holds an entry, one that
// another handle still has open, and one that was there before stay.
TEST_F(ProfileFilesTest, AProfileCreatedForNothingIsRemovedAtClose) {
  const std::string path = scratch_.Path("new.ini");
  auto exists = [](const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
  };
  HINI extra = 0;
  struct Case {
    const char* what;
    std::function<void(HINI)> use;  // between the open and the close
    bool stays;
  } cases[] = {
      {"a write that failed",
       [](HINI hini) {
         ktx::ArmFault("PrfWriteProfileData", 0);
         EXPECT_FALSE(Write(hini, "App", "Key", "v"));
         ktx::DisarmAllFaults();
       },
       false},
      {"only read", [](HINI hini) { EXPECT_EQ(Read(hini, "App", "Key"), std::nullopt); }, false},
      {"written and emptied again",
       [](HINI hini) {
         EXPECT_TRUE(Write(hini, "App", "Key", "v"));
         EXPECT_TRUE(PrfWriteProfileData(hini, "App", nullptr, nullptr, 0));
       },
       false},
      {"written", [](HINI hini) { EXPECT_TRUE(Write(hini, "App", "Key", "v")); }, true},
      {"open through another handle too",
       [&](HINI) {
         extra = PrfOpenProfile(hab_, path.c_str());  // open past the close
         EXPECT_NE(extra, 0u);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path);
    HINI hini = PrfOpenProfile(hab_, path.c_str());
    ASSERT_NE(hini, 0u);
    ASSERT_TRUE(exists(path));
    c.use(hini);
    EXPECT_TRUE(PrfCloseProfile(hini));
    EXPECT_EQ(exists(path), c.stays);
    if (!c.stays) {
      for (const char* log : {"-wal", "-shm"}) EXPECT_FALSE(exists(path + log)) << log;
    }
  }
  EXPECT_TRUE(PrfCloseProfile(extra));
  // A profile that was there before the open stays, empty as it is.
  EXPECT_TRUE(exists(path));
  HINI again = PrfOpenProfile(hab_, path.c_str());
  ASSERT_NE(again, 0u);
  EXPECT_TRUE(PrfCloseProfile(again));
  EXPECT_TRUE(exists(path));
}

}  // namespace
