// The profile benchmark's comparison side: the statements a profile write
// and a profile read come down to, run straight on SQLite with the
// profile's settings (write-ahead log, NORMAL synchronisation, a busy
// timeout, one transaction a write), on distinct keys.
//
// usage: profile_direct FILE COUNT
// prints: direct-write SECONDS and direct-read SECONDS
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

sqlite3* db = nullptr;

// Accepts the codes for success, for a row and for a finished statement, so one test serves
// opening, preparing and stepping. Any other code ends the process with status 1.
void Check(int rc, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

sqlite3_stmt* Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), sql);
  return statement;
}

// One step completes a statement that returns no rows. The reset lets it be bound and run again.
void Run(sqlite3_stmt* statement) {
  Check(sqlite3_step(statement), sqlite3_sql(statement));
  sqlite3_reset(statement);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE COUNT\n", argv[0]);
    return 2;
  }
  int count = std::atoi(argv[2]);
  Check(sqlite3_open_v2(argv[1], &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        "open");
  // Set before the schema batch, so that its statements too can wait up to ten seconds for a lock.
  sqlite3_busy_timeout(db, 10000);
  Check(sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                     "PRAGMA journal_size_limit = 0;"
                     "PRAGMA application_id = 1263818832;"
                     "CREATE TABLE IF NOT EXISTS app(id INTEGER PRIMARY KEY,"
                     " name BLOB NOT NULL UNIQUE);"
                     "CREATE TABLE IF NOT EXISTS entry(id INTEGER PRIMARY KEY,"
                     " app INTEGER NOT NULL, name BLOB NOT NULL, value BLOB NOT NULL,"
                     " UNIQUE(app, name));",
                     nullptr, nullptr, nullptr),
        "schema");
  // Preparing resolves table names, so the schema must exist by now. IMMEDIATE takes the write
  // lock here instead of at the first insert.
  sqlite3_stmt* begin = Prepare("BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare("COMMIT");
  sqlite3_stmt* upsert_app = Prepare("INSERT OR IGNORE INTO app(name) VALUES(?1)");
  // A key already in FILE from an earlier run gets its value replaced; UNIQUE(app, name) is the
  // constraint the conflict clause matches.
  sqlite3_stmt* upsert_entry = Prepare(
      "INSERT INTO entry(app, name, value)"
      " VALUES((SELECT id FROM app WHERE name = ?1), ?2, ?3)"
      " ON CONFLICT(app, name) DO UPDATE SET value = excluded.value");
  sqlite3_stmt* read = Prepare(
      "SELECT value FROM entry"
      " WHERE app = (SELECT id FROM app WHERE name = ?1) AND name = ?2");
  const std::string app = "Bench";
  // Holds one value at a time; the longest the write loop makes is 13 characters of text plus 10
  // digits, 23 bytes.
  static char buffer[0xFFFF];

  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= count; ++i) {
    std::string key = "K" + std::to_string(i);
    std::string value = "value number " + std::to_string(i);
    Run(begin);
    // SQLITE_STATIC makes no copy, so the bound strings must stay unchanged until the statement
    // has run; key and value live to the end of the iteration.
    sqlite3_bind_blob(upsert_app, 1, app.data(), static_cast<int>(app.size()), SQLITE_STATIC);
    Run(upsert_app);
    sqlite3_bind_blob(upsert_entry, 1, app.data(), static_cast<int>(app.size()), SQLITE_STATIC);
    sqlite3_bind_blob(upsert_entry, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_blob(upsert_entry, 3, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    Run(upsert_entry);
    Run(commit);
  }
  std::printf("direct-write %.6f\n", Seconds(start));

  start = std::chrono::steady_clock::now();
  size_t total = 0;
  for (int i = 1; i <= count; ++i) {
    std::string key = "K" + std::to_string(i);
    sqlite3_bind_blob(read, 1, app.data(), static_cast<int>(app.size()), SQLITE_STATIC);
    sqlite3_bind_blob(read, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    // Stepped here and not through Run, because the value's pointer is valid only until the
    // statement is reset.
    if (sqlite3_step(read) != SQLITE_ROW) {
      std::fprintf(stderr, "missing %s\n", key.c_str());
      return 1;
    }
    int length = sqlite3_column_bytes(read, 0);
    std::memcpy(buffer, sqlite3_column_blob(read, 0), static_cast<size_t>(length));
    total += static_cast<size_t>(length);
    sqlite3_reset(read);
  }
  std::printf("direct-read %.6f\n", Seconds(start));
  // With a COUNT of 0, or text that atoi turns into 0, neither loop runs and the exit status is 1,
  // after both times are printed.
  if (total == 0) return 1;
  for (sqlite3_stmt* s : {begin, commit, upsert_app, upsert_entry, read}) sqlite3_finalize(s);
  sqlite3_close(db);
  return 0;
}
