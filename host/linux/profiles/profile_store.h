// One profile file of this host, kept in SQLite.
//
// A profile is an SQLite database marked with the host's application id, in
// write-ahead-log mode, so that a write that was acknowledged survives a
// crash of the writing process and several processes can share the file.
// Each write is one transaction; a profile that another process is writing
// at the same moment is waited for (up to kBusyWaitMilliseconds), not
// failed.
//
// Application and key names are compared byte for byte, as the original
// host does; values are kept byte for byte, zero bytes included.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "host/linux/profiles/kept_answers.h"
#include "host/types.h"

namespace ktx {

// The mark in the SQLite header (application_id) that makes a database a
// profile of this host: "KTXP".
constexpr uint32_t kProfileApplicationId = 0x4B545850;

// The version of the layout (PRAGMA user_version) this host makes and
// uses. A profile of a later version is left alone, like a foreign file.
constexpr int64_t kProfileLayoutVersion = 0;

// The largest value a profile entry holds.
constexpr ULONG kMaxProfileValue = 0xFFFF;

// The longest application or key name a profile takes: every name fits the
// 4096-byte staging buffer of a lister with its zero byte.
constexpr size_t kMaxProfileName = 4095;

// How long a store waits for a profile that another process is writing.
constexpr int kBusyWaitMilliseconds = 10000;

// The files SQLite keeps beside a profile (NAME-wal, NAME-shm, and the
// rollback journal of a profile not yet in WAL mode).
constexpr const char* kProfileLogSuffixes[] = {"-wal", "-shm", "-journal"};

// What a file at a path is, judged from its header alone: nothing is
// written and no SQLite connection is made to find out.
enum class ProfileFileKind {
  kAbsent,   // no entry at all
  kProfile,  // an SQLite database with the host's application id
  kForeign,  // anything else: a directory, a text file, an empty file,
             // another program's database
  kUnreadable,
};
ProfileFileKind ClassifyProfileFile(const std::string& path);

// One change of a batch written in one transaction: the key set to the
// value, or deleted when there is none.
struct ProfileChange {
  std::string app;
  std::string key;
  std::optional<std::string> value;
};

// Answers of the store's queries.
enum class StoreAnswer {
  kDone,
  kAbsent,    // no such application or key
  kTooLarge,  // the value does not fit the caller's buffer
  kFailed,    // SQLite failed (I/O error, a lock held too long, ...)
};

class ProfileStore {
 public:
  // Connects to the profile at `path`, which ClassifyProfileFile found to be
  // a profile of this host. Null when SQLite cannot open it or it is not
  // of this host's layout; nothing is written to it before that is known.
  static ProfileStore* Open(const std::string& path);
  ~ProfileStore();
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  // The path the store was opened by.
  const std::string& Path() const { return path_; }

  // Copies the value into `buffer` of `*size` bytes and sets `*size` to its
  // length (also when it does not fit: kTooLarge). Served from the
  // application's kept entries while the profile is unchanged
  // (kept_answers.h), except inside a held transaction.
  StoreAnswer ReadValue(std::string_view app, std::string_view key, void* buffer, ULONG* size);
  // Application names, or the key names of one application (kAbsent when
  // it has none), in the order in which they were first written.
  StoreAnswer ListApplications(std::vector<std::string>* names);
  StoreAnswer ListKeys(std::string_view app, std::vector<std::string>* names);

  // Each one transaction. Deleting what is absent succeeds; an application
  // whose last key is deleted is gone.
  bool Write(std::string_view app, std::string_view key, const void* data, ULONG length);
  bool DeleteKey(std::string_view app, std::string_view key);
  bool DeleteApplication(std::string_view app);
  // Every change, in order, in one transaction: all of them or none.
  bool WriteChanges(const std::vector<ProfileChange>& changes);

  // A write transaction held by this thread across several calls (the
  // desktop's bookkeeping, whose check and change must be one step for
  // every process). Meanwhile the store's other threads wait for it, and
  // the holder's ReadValue, ListKeys and WriteChanges run inside it (a
  // WriteChanges that fails leaves the rest to RollbackHeld). False when
  // the profile cannot be written or was held too long by another process.
  bool BeginHeld();
  bool CommitHeld();
  void RollbackHeld();

 private:
  enum Statement {
    kBegin,
    kCommit,
    kRollback,
    kReadValue,
    kListApps,
    kListKeys,
    kUpsertApp,
    kUpsertEntry,
    kDeleteEntry,
    kDeleteEmptyApp,
    kDeleteAppEntries,
    kDeleteApp,
    kReadApplication,
    kJournalMode,
    kStatementCount,
  };

  ProfileStore(sqlite3* db, std::string path)
      : db_(db), path_(std::move(path)) {}
  // Whether the connection is in WAL mode now.
  bool InWalMode();
  bool Prepare();
  // The statement, ready: every use ends with a reset (ResetOnExit) and
  // binds all its parameters anew.
  sqlite3_stmt* Use(Statement which);
  bool Step(Statement which);  // runs a statement that returns no rows
  bool RunTransaction(bool (ProfileStore::*body)(std::string_view, std::string_view, const void*,
                                                 ULONG),
                      std::string_view app, std::string_view key, const void* data, ULONG length);
  bool WriteBody(std::string_view app, std::string_view key, const void* data, ULONG length);
  // The entry's upsert, stepped once: its SQLite result code.
  int StepEntry(std::string_view app, std::string_view key, const void* data, ULONG length);
  bool DeleteKeyBody(std::string_view app, std::string_view key, const void*, ULONG);
  bool DeleteAppBody(std::string_view app, std::string_view, const void*, ULONG);
  // The application's entries read whole under `header` and kept; null
  // when they were not (too large, a failure, a change meanwhile).
  const EntryTable* ReadApplication(std::string_view app, const LogIndexHeader& header);
  StoreAnswer CollectNames(sqlite3_stmt* statement, std::vector<std::string>* names);
  static int WaitWhileBusy(void* store, int attempts);

  // The lock of a caller, or none while this thread holds the transaction.
  std::unique_lock<std::mutex> Lock();
  bool HeldHere() const;

  std::mutex mutex_;                   // one caller at a time on the connection
  std::unique_lock<std::mutex> held_;  // the lock a held transaction keeps
  std::atomic<std::thread::id> holder_{};
  sqlite3* db_;
  const std::string path_;
  sqlite3_stmt* statements_[kStatementCount] = {};
  int64_t busy_since_us_ = 0;
  LogIndexWatch log_index_;
  KeptAnswers kept_;  // under mutex_
};

}  // namespace ktx
