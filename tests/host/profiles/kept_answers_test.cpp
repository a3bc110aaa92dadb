// Values kept between reads: every change committed elsewhere is read at
// the next call, whatever made it, and a kept value is delivered exactly
// as a read by name delivers it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "host/linux/profiles/user_records.h"
#include "host/win.h"
#include "support/profile_fixture.h"

namespace {

using tavin_test::ProfileFixture;

// Runs `sql` on a connection of its own to the profile, as another
// program (or another part of this one) would; true when it all ran.
bool RunElsewhere(const std::string& profile, const std::string& sql) {
  sqlite3* db = nullptr;
  bool done = sqlite3_open_v2(profile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  sqlite3_busy_timeout(db, 5000);
  done = done && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  int persist = 1;  // the logs stay, as the host's own connections keep them
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  sqlite3_close(db);
  return done;
}

// The same in a child process.
bool RunInAnotherProcess(const std::string& profile, const std::string& sql) {
  pid_t child = fork();
  if (child == 0) _exit(RunElsewhere(profile, sql) ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class KeptAnswersTest : public ProfileFixture {
 protected:
  // Reads of two keys, so that the application is read whole and kept.
  void ReadTwice() {
    ASSERT_EQ(Read(HINI_USERPROFILE, "App", "K1"), "one");
    ASSERT_EQ(Read(HINI_USERPROFILE, "App", "K2"), "two");
  }
  void WriteBoth() {
    ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "K1", "one"));
    ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "K2", "two"));
  }
};

constexpr const char* kChangeK1 =
    "UPDATE entry SET value = CAST('changed' AS BLOB) WHERE name = CAST('K1' AS BLOB);";

TEST_F(KeptAnswersTest, AChangeCommittedElsewhereIsReadAtTheNextCall) {
  struct Case {
    const char* label;
    std::function<bool(const std::string&)> change;  // of the profile at the path
    std::optional<std::string> k1;  // what K1 reads after it
  } cases[] = {
      {"another connection of this process",
       [](const std::string& p) { return RunElsewhere(p, kChangeK1); }, "changed"},
      {"another process",
       [](const std::string& p) { return RunInAnotherProcess(p, kChangeK1); }, "changed"},
      {"a key deleted by another process",
       [](const std::string& p) {
         return RunInAnotherProcess(p, "DELETE FROM entry WHERE name = CAST('K1' AS BLOB);");
       },
       std::nullopt},
      // The log folded into the file and started over: the write after the
      // checkpoint goes to the start of an emptied log.
      {"a checkpoint, then a change",
       [](const std::string& p) {
         return RunElsewhere(p, "PRAGMA wal_checkpoint(TRUNCATE);") && RunElsewhere(p, kChangeK1);
       },
       "changed"},
      {"a change, then a checkpoint",
       [](const std::string& p) {
         return RunInAnotherProcess(p, kChangeK1) &&
                RunInAnotherProcess(p, "PRAGMA wal_checkpoint(TRUNCATE);");
       },
       "changed"},
      {"a checkpoint alone",
       [](const std::string& p) { return RunElsewhere(p, "PRAGMA wal_checkpoint(FULL);"); },
       "one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBoth();
    ReadTwice();
    ASSERT_TRUE(c.change(scratch_.Path("USER.INI")));
    EXPECT_EQ(Read(HINI_USERPROFILE, "App", "K1"), c.k1);
    EXPECT_EQ(Read(HINI_USERPROFILE, "App", "K2"), "two");
  }
}

TEST_F(KeptAnswersTest, AWriteOfThisProcessIsReadAtOnce) {
  WriteBoth();
  ReadTwice();
  // Through a handle of its own on the same file, and through the user
  // profile itself.
  HINI named = PrfOpenProfile(hab_, "T:\\USER.INI");
  ASSERT_NE(named, 0u);
  ASSERT_TRUE(Write(named, "App", "K1", "by handle"));
  EXPECT_EQ(Read(HINI_USERPROFILE, "App", "K1"), "by handle");
  ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "K1", "by user"));
  EXPECT_EQ(Read(named, "App", "K1"), "by user");
  ASSERT_TRUE(PrfWriteProfileData(named, "App", "K2", nullptr, 0));
  EXPECT_EQ(Read(HINI_USERPROFILE, "App", "K2"), std::nullopt);
  PrfCloseProfile(named);
}

TEST_F(KeptAnswersTest, AHeldTransactionReadsItsOwnChanges) {
  WriteBoth();
  ReadTwice();
  std::string value;
  {
    ktx::UserRecordsSession session;
    ASSERT_TRUE(ktx::WriteUserRecords({{"App", "K1", std::string("inside")}}));
    ASSERT_EQ(ktx::ReadUserRecord("App", "K1", &value), ktx::RecordLookup::kFound);
    EXPECT_EQ(value, "inside");
  }  // rolled back
  EXPECT_EQ(Read(HINI_USERPROFILE, "App", "K1"), "one");
  ASSERT_EQ(ktx::ReadUserRecord("App", "K2", &value), ktx::RecordLookup::kFound);
  EXPECT_EQ(value, "two");
}

TEST_F(KeptAnswersTest, KeptValuesAreDeliveredAsAReadByNameDeliversThem) {
  const std::string zeros("a\0b\0", 4);
  ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "Zeros", zeros));
  ASSERT_TRUE(Write(HINI_USERPROFILE, "App", "Long", std::string(300, 'x')));
  ASSERT_TRUE(Write(HINI_USERPROFILE, "Other", "Key", "other"));
  struct Case {
    const char* app;
    const char* key;
    ULONG capacity;
    std::optional<std::string> value;
  } cases[] = {
      {"App", "Zeros", 0xFFFF, zeros},
      {"App", "Long", 300, std::string(300, 'x')},
      {"App", "Long", 299, std::nullopt},  // does not fit
      {"App", "Missing", 0xFFFF, std::nullopt},
      {"App", "", 0xFFFF, std::nullopt},
      {"Missing", "Key", 0xFFFF, std::nullopt},
      {"Other", "Key", 0xFFFF, "other"},
  };
  // Three rounds: the first reads by name, the later ones from what is kept.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.app) + "/" + c.key + " in round " + std::to_string(round));
      EXPECT_EQ(Read(HINI_USERPROFILE, c.app, c.key, c.capacity), c.value);
    }
  }
  // A value too large for the buffer still tells the size it needs.
  char small[10];
  ULONG size = sizeof small;
  EXPECT_FALSE(PrfQueryProfileData(HINI_USERPROFILE, "App", "Long", small, &size));
  EXPECT_EQ(size, 300u);
}

TEST_F(KeptAnswersTest, AnApplicationTooLargeToKeepIsStillRead) {
  const std::string value(60000, 'v');
  for (int k = 0; k < 40; ++k) {  // 2.4 MB
    std::string key = "K" + std::to_string(k);
    ASSERT_TRUE(Write(HINI_USERPROFILE, "Big", key.c_str(), value + key));
  }
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 40; k += 7) {
      std::string key = "K" + std::to_string(k);
      EXPECT_EQ(Read(HINI_USERPROFILE, "Big", key.c_str()), value + key);
    }
    EXPECT_EQ(Read(HINI_USERPROFILE, "Big", "K40"), std::nullopt);
  }
}

}  // namespace
