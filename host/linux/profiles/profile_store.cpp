// The profile store on SQLite: the file format, the check of a file's
// layout, and the statements behind every profile operation.
#include "host/linux/profiles/profile_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace ktx {
namespace {

// The connection settings every user of a profile shares. NORMAL
// synchronisation in WAL mode keeps every committed write across a crash of
// the process (the log is in the file system before COMMIT returns) and
// the database consistent across a power loss. The log is emptied when the
// last connection closes, as it is kept then (see ProfileStore::Open): an
// old log never lies next to a profile that was put in place of its own.
// Any limit does that; while connections are open, a log that starts over
// keeps up to 8 MiB (twice what the automatic checkpoint lets it reach),
// so that its frames are written into the file's own pages instead of
// pages the file system must find afresh after each start.
constexpr const char* kSettings =
    "PRAGMA journal_size_limit = 8388608;"
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;";

constexpr const char* kStatementText[] = {
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
    "SELECT value FROM entry"
    " WHERE app = (SELECT id FROM app WHERE name = ?1) AND name = ?2",
    "SELECT name FROM app ORDER BY id",
    "SELECT name FROM entry"
    " WHERE app = (SELECT id FROM app WHERE name = ?1) ORDER BY id",
    "INSERT OR IGNORE INTO app(name) VALUES(?1)",
    "INSERT INTO entry(app, name, value)"
    " VALUES((SELECT id FROM app WHERE name = ?1), ?2, ?3)"
    " ON CONFLICT(app, name) DO UPDATE SET value = excluded.value",
    "DELETE FROM entry"
    " WHERE app = (SELECT id FROM app WHERE name = ?1) AND name = ?2",
    "DELETE FROM app WHERE name = ?1"
    " AND NOT EXISTS (SELECT 1 FROM entry WHERE entry.app = app.id)",
    "DELETE FROM entry WHERE app = (SELECT id FROM app WHERE name = ?1)",
    "DELETE FROM app WHERE name = ?1",
    // Only names kept as blobs: no other kind equals the blob a read
    // binds, so a read by name could not find them either.
    "SELECT name, value FROM entry"
    " WHERE app = (SELECT id FROM app WHERE name = ?1) AND typeof(name) = 'blob'",
    "PRAGMA journal_mode",
};

int64_t NowMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Binds a name or value as a blob; a zero-length one is still a blob, not
// NULL.
int BindBytes(sqlite3_stmt* statement, int index, const void* bytes, size_t length) {
  return sqlite3_bind_blob64(statement, index, length == 0 ? "" : bytes, length, SQLITE_STATIC);
}

// Resets a statement when the work with it ends, so that no read
// transaction stays open between calls (an open one would keep other
// processes' checkpoints from finishing).
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
  ~ResetOnExit() {
    if (statement_ != nullptr) {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
  }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  sqlite3_stmt* statement_;
};

uint32_t BigEndian32(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

// Whether the file holds this host's layout, of a version this host
// knows, asked on a read-only connection, so that nothing at all is written
// to a file that turns out to be no profile: the statements of every
// profile operation must compile against it.
bool HasProfileLayout(const std::string& path) {
  sqlite3* db = nullptr;
  bool known = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                               nullptr) == SQLITE_OK;
  if (known) {
    int persist = 1;  // closing this connection removes no log file
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_busy_timeout(db, kBusyWaitMilliseconds);
    sqlite3_stmt* statement = nullptr;
    known = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW &&
            sqlite3_column_int64(statement, 0) <= kProfileLayoutVersion;
    sqlite3_finalize(statement);
    for (const char* text : kStatementText) {
      if (!known) break;
      statement = nullptr;
      known = sqlite3_prepare_v2(db, text, -1, &statement, nullptr) == SQLITE_OK;
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
  return known;
}

// SQLite replays the log files beside a profile into it the moment it is
// opened (a write-ahead log's frames, a hot rollback journal's pages): in a
// directory other users may write, one of them could put a log of their own
// beside a profile that has none (one copied or moved there) before it is
// next used, and so write into a profile they may not write. A log file is
// trusted when it belongs to the caller, to root, or to a user who may
// write the profile anyway (its owner, anyone when the profile is writable
// by all, a user of the profile's group when the group may write it).
bool LogFilesAreTrusted(const std::string& path) {
  struct stat profile;
  if (stat(path.c_str(), &profile) != 0) return true;  // nothing to replay into yet
  for (const char* suffix : kProfileLogSuffixes) {
    struct stat log;
    if (lstat((path + suffix).c_str(), &log) != 0) continue;
    if (log.st_uid == geteuid() || log.st_uid == 0 || log.st_uid == profile.st_uid) continue;
    if (profile.st_mode & S_IWOTH) continue;
    if ((profile.st_mode & S_IWGRP) && log.st_gid == profile.st_gid) continue;
    return false;
  }
  return true;
}

}  // namespace

ProfileFileKind ClassifyProfileFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return ProfileFileKind::kAbsent;
    if (errno == EISDIR) return ProfileFileKind::kForeign;
    return ProfileFileKind::kUnreadable;
  }
  struct stat info;
  unsigned char header[100];
  ssize_t got = -1;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    got = pread(fd, header, sizeof header, 0);
    while (got < 0 && errno == EINTR) got = pread(fd, header, sizeof header, 0);
  } else {
    close(fd);
    return ProfileFileKind::kForeign;
  }
  int read_error = got < 0 ? errno : 0;
  close(fd);
  if (got < 0)
    return read_error == EISDIR ? ProfileFileKind::kForeign : ProfileFileKind::kUnreadable;
  if (got < static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, "SQLite format 3", 16) != 0 ||
      BigEndian32(header + 68) != kProfileApplicationId) {
    return ProfileFileKind::kForeign;
  }
  return ProfileFileKind::kProfile;
}

ProfileStore* ProfileStore::Open(const std::string& path) {
  if (!LogFilesAreTrusted(path) || !HasProfileLayout(path)) return nullptr;
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | flags, nullptr);
  if (rc != SQLITE_OK) {
    // A profile the user may only read (a shared system profile) is still
    // read.
    sqlite3_close(db);
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | flags, nullptr);
  }
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  // The last connection to close keeps the log files, emptied, instead of
  // removing them: a reader who may not create files in the profile's
  // directory (a shared system profile) can read a profile in WAL mode only
  // while they exist. Removing them by name could also hit the log of a
  // profile that was deleted or replaced meanwhile.
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  auto* store = new (std::nothrow) ProfileStore(db, path);
  if (store == nullptr) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_handler(db, &ProfileStore::WaitWhileBusy, store);
  sqlite3_exec(db, kSettings, nullptr, nullptr, nullptr);  // read-only: stays
  if (!store->Prepare()) {                                 // changed since the check
    delete store;
    return nullptr;
  }
  // A connection whose settings could not be made (the profile busy all
  // the while) may not be in WAL mode: its reads then run their statements.
  if (store->InWalMode()) store->log_index_.Watch(db);
  return store;
}

ProfileStore::~ProfileStore() {
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  sqlite3_close(db_);
}

bool ProfileStore::Prepare() {
  for (int i = 0; i < kStatementCount; ++i) {
    if (sqlite3_prepare_v3(db_, kStatementText[i], -1, SQLITE_PREPARE_PERSISTENT, &statements_[i],
                           nullptr) != SQLITE_OK) {
      return false;
    }
  }
  return true;
}

// Waits in short, jittered sleeps, so that several waiting processes take
// turns instead of all waking together; gives up after the wait limit.
int ProfileStore::WaitWhileBusy(void* context, int attempts) {
  auto* store = static_cast<ProfileStore*>(context);
  int64_t now = NowMicroseconds();
  if (attempts == 0) store->busy_since_us_ = now;
  if (now - store->busy_since_us_ > int64_t{kBusyWaitMilliseconds} * 1000) return 0;
  thread_local std::minstd_rand jitter(static_cast<unsigned>(now ^ getpid()));
  int64_t ceiling = attempts < 10 ? 100 + attempts * 100 : 2000;
  usleep(static_cast<useconds_t>(50 + jitter() % ceiling));
  return 1;
}

sqlite3_stmt* ProfileStore::Use(Statement which) {
  return statements_[which];  // reset when the work with it ended
}

bool ProfileStore::Step(Statement which) {
  sqlite3_stmt* statement = statements_[which];
  ResetOnExit reset(statement);
  return sqlite3_step(statement) == SQLITE_DONE;
}

namespace {

// An answer of ReadValue from an application's kept entries.
StoreAnswer AnswerFrom(const EntryTable& table, std::string_view key, void* buffer, ULONG* size) {
  std::string_view value;
  if (!table.Find(key, &value)) return StoreAnswer::kAbsent;
  if (value.size() > *size) {
    *size = static_cast<ULONG>(value.size());
    return StoreAnswer::kTooLarge;
  }
  if (!value.empty()) std::memcpy(buffer, value.data(), value.size());
  *size = static_cast<ULONG>(value.size());
  return StoreAnswer::kDone;
}

}  // namespace

const EntryTable* ProfileStore::ReadApplication(std::string_view app,
                                                const LogIndexHeader& header) {
  // The log index tells of every change only while this connection is in
  // WAL mode. It stays so while it holds its shared lock on the profile,
  // which keeps any other connection from changing the mode, and it could
  // let go of that lock only after an error, after which nothing kept was
  // used; asked again here all the same.
  if (!InWalMode()) return nullptr;
  EntryTable table;
  {
    sqlite3_stmt* statement = Use(kReadApplication);
    ResetOnExit reset(statement);
    BindBytes(statement, 1, app.data(), app.size());
    size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const void* name = sqlite3_column_blob(statement, 0);
      int name_length = sqlite3_column_bytes(statement, 0);
      const void* value = sqlite3_column_blob(statement, 1);
      int value_length = sqlite3_column_bytes(statement, 1);
      if ((name == nullptr && name_length > 0) || (value == nullptr && value_length > 0) ||
          name_length < 0 || value_length < 0) {
        return nullptr;  // out of memory
      }
      bytes += 8 + static_cast<size_t>(name_length) + static_cast<size_t>(value_length);
      if (bytes > KeptAnswers::kMaxBytes) {
        kept_.TooLarge(app);
        return nullptr;
      }
      table.Add(std::string_view(static_cast<const char*>(name), name_length),
                std::string_view(static_cast<const char*>(value), value_length));
    }
    if (rc != SQLITE_DONE) {
      kept_.Forget();
      return nullptr;
    }
  }
  // A transaction committed while the entries were read makes them no
  // answer for `header`.
  LogIndexHeader after;
  if (!log_index_.Read(&after) || !(after == header)) return nullptr;
  table.Trim();
  return kept_.Keep(app, std::move(table));
}

bool ProfileStore::InWalMode() {
  sqlite3_stmt* statement = Use(kJournalMode);
  ResetOnExit reset(statement);
  if (sqlite3_step(statement) != SQLITE_ROW) return false;
  const unsigned char* mode = sqlite3_column_text(statement, 0);
  return mode != nullptr && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
}

StoreAnswer ProfileStore::ReadValue(std::string_view app, std::string_view key, void* buffer,
                                    ULONG* size) {
  std::unique_lock<std::mutex> lock = Lock();
  if (!HeldHere()) {
    LogIndexHeader header;
    if (log_index_.Read(&header)) {
      kept_.Validate(header);
      const EntryTable* table = kept_.Find(app);
      if (table == nullptr && kept_.ShouldRead(app)) table = ReadApplication(app, header);
      if (table != nullptr) return AnswerFrom(*table, key, buffer, size);
    } else {
      kept_.Forget();
    }
  }
  sqlite3_stmt* statement = Use(kReadValue);
  ResetOnExit reset(statement);
  BindBytes(statement, 1, app.data(), app.size());
  BindBytes(statement, 2, key.data(), key.size());
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return StoreAnswer::kAbsent;
  if (rc != SQLITE_ROW) {
    kept_.Forget();  // whatever went wrong, nothing kept is trusted after it
    return StoreAnswer::kFailed;
  }
  int length = sqlite3_column_bytes(statement, 0);
  const void* bytes = sqlite3_column_blob(statement, 0);
  if (length < 0) return StoreAnswer::kFailed;
  if (static_cast<ULONG>(length) > *size) {
    *size = static_cast<ULONG>(length);
    return StoreAnswer::kTooLarge;
  }
  if (length > 0) {
    if (bytes == nullptr) return StoreAnswer::kFailed;  // out of memory
    std::memcpy(buffer, bytes, static_cast<size_t>(length));
  }
  *size = static_cast<ULONG>(length);
  return StoreAnswer::kDone;
}

StoreAnswer ProfileStore::CollectNames(sqlite3_stmt* statement, std::vector<std::string>* names) {
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    const char* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
    int length = sqlite3_column_bytes(statement, 0);
    names->emplace_back(bytes == nullptr ? "" : std::string(bytes, length));
  }
  return rc == SQLITE_DONE ? StoreAnswer::kDone : StoreAnswer::kFailed;
}

StoreAnswer ProfileStore::ListApplications(std::vector<std::string>* names) {
  std::unique_lock<std::mutex> lock = Lock();
  sqlite3_stmt* statement = Use(kListApps);
  ResetOnExit reset(statement);
  return CollectNames(statement, names);
}

StoreAnswer ProfileStore::ListKeys(std::string_view app, std::vector<std::string>* names) {
  std::unique_lock<std::mutex> lock = Lock();
  sqlite3_stmt* statement = Use(kListKeys);
  ResetOnExit reset(statement);
  BindBytes(statement, 1, app.data(), app.size());
  size_t before = names->size();
  StoreAnswer answer = CollectNames(statement, names);
  if (answer == StoreAnswer::kDone && names->size() == before) return StoreAnswer::kAbsent;
  return answer;
}

bool ProfileStore::RunTransaction(bool (ProfileStore::*body)(std::string_view, std::string_view,
                                                             const void*, ULONG),
                                  std::string_view app, std::string_view key, const void* data,
                                  ULONG length) {
  std::unique_lock<std::mutex> lock = Lock();
  kept_.Forget();  // the write's own commit would make them stale anyway
  if (HeldHere()) return (this->*body)(app, key, data, length);  // inside the held one
  if (!Step(kBegin)) return false;
  if ((this->*body)(app, key, data, length) && Step(kCommit)) return true;
  Step(kRollback);
  return false;
}

bool ProfileStore::WriteBody(std::string_view app, std::string_view key, const void* data,
                             ULONG length) {
  // Most writes go to an application that is there already: the entry is
  // written first, and the application made only when the entry was
  // refused for the lack of it (its application id was then NULL, which
  // the table refuses before anything is changed).
  int rc = StepEntry(app, key, data, length);
  if (rc == SQLITE_DONE) return true;
  if (rc != SQLITE_CONSTRAINT_NOTNULL) return false;
  sqlite3_stmt* statement = Use(kUpsertApp);
  BindBytes(statement, 1, app.data(), app.size());
  if (!Step(kUpsertApp)) return false;
  return StepEntry(app, key, data, length) == SQLITE_DONE;
}

int ProfileStore::StepEntry(std::string_view app, std::string_view key, const void* data,
                            ULONG length) {
  sqlite3_stmt* statement = Use(kUpsertEntry);
  ResetOnExit reset(statement);
  BindBytes(statement, 1, app.data(), app.size());
  BindBytes(statement, 2, key.data(), key.size());
  BindBytes(statement, 3, data, length);
  return sqlite3_step(statement);
}

bool ProfileStore::DeleteKeyBody(std::string_view app, std::string_view key, const void*, ULONG) {
  sqlite3_stmt* statement = Use(kDeleteEntry);
  BindBytes(statement, 1, app.data(), app.size());
  BindBytes(statement, 2, key.data(), key.size());
  if (!Step(kDeleteEntry)) return false;
  statement = Use(kDeleteEmptyApp);
  BindBytes(statement, 1, app.data(), app.size());
  return Step(kDeleteEmptyApp);
}

bool ProfileStore::DeleteAppBody(std::string_view app, std::string_view, const void*, ULONG) {
  sqlite3_stmt* statement = Use(kDeleteAppEntries);
  BindBytes(statement, 1, app.data(), app.size());
  if (!Step(kDeleteAppEntries)) return false;
  statement = Use(kDeleteApp);
  BindBytes(statement, 1, app.data(), app.size());
  return Step(kDeleteApp);
}

bool ProfileStore::Write(std::string_view app, std::string_view key, const void* data,
                         ULONG length) {
  return RunTransaction(&ProfileStore::WriteBody, app, key, data, length);
}

bool ProfileStore::DeleteKey(std::string_view app, std::string_view key) {
  return RunTransaction(&ProfileStore::DeleteKeyBody, app, key, nullptr, 0);
}

bool ProfileStore::DeleteApplication(std::string_view app) {
  return RunTransaction(&ProfileStore::DeleteAppBody, app, {}, nullptr, 0);
}

bool ProfileStore::WriteChanges(const std::vector<ProfileChange>& changes) {
  std::unique_lock<std::mutex> lock = Lock();
  kept_.Forget();
  const bool held = HeldHere();
  if (!held && !Step(kBegin)) return false;
  bool done = true;
  for (const ProfileChange& change : changes) {
    done = change.value ? WriteBody(change.app, change.key, change.value->data(),
                                    static_cast<ULONG>(change.value->size()))
                        : DeleteKeyBody(change.app, change.key, nullptr, 0);
    if (!done) break;
  }
  if (held) return done;
  if (done && Step(kCommit)) return true;
  Step(kRollback);
  return false;
}

bool ProfileStore::HeldHere() const { return holder_.load() == std::this_thread::get_id(); }

std::unique_lock<std::mutex> ProfileStore::Lock() {
  if (HeldHere()) return std::unique_lock<std::mutex>();
  return std::unique_lock<std::mutex>(mutex_);
}

bool ProfileStore::BeginHeld() {
  if (HeldHere()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  kept_.Forget();
  if (!Step(kBegin)) return false;
  held_ = std::move(lock);
  holder_.store(std::this_thread::get_id());
  return true;
}

bool ProfileStore::CommitHeld() {
  if (!HeldHere()) return false;
  const bool done = Step(kCommit);
  if (!done) Step(kRollback);
  holder_.store(std::thread::id());
  held_.unlock();
  return done;
}

void ProfileStore::RollbackHeld() {
  if (!HeldHere()) return;
  Step(kRollback);
  holder_.store(std::thread::id());
  held_.unlock();
}

}  // namespace ktx
