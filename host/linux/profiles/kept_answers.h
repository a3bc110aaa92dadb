// Values of a profile kept in the process between calls, and the cheap
// proof that the profile has not changed since they were read.
//
// A profile is in write-ahead-log mode, and every transaction committed to
// it, by any connection of any process, rewrites the header of its log
// index (the NAME-shm file that every connection maps): a counter there
// goes up with each transaction, and a reset of the log changes its salts.
// So while that header reads the same, whatever was read from the profile
// is still what a statement would read. The header is read from the
// mapping of this connection's own SQLite file (the very memory SQLite's
// readers look at, so no other file can be mapped by mistake and nothing
// is read past the file's end); it holds two copies, of which a writer
// writes the second first, so two equal copies read in order are one
// finished header. Anything unusual (the index not mapped, not
// initialised, of another version, a read-only connection, the copies
// differing) answers "unknown", and the caller runs the statement.
//
// What may change a profile without a new header is ruled out while the
// connection is open: every connection to a profile in this mode holds a
// shared lock on it, which keeps any other connection from taking it out
// of the mode, and a checkpoint only copies committed pages into the file.
// A profile deleted or replaced is seen before its store is used at all
// (file_at_path.h), and gets a store of its own.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ktx {

// One finished copy of the log index header.
struct LogIndexHeader {
  unsigned char bytes[48];
  bool operator==(const LogIndexHeader& other) const {
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
  }
};

// The log index of one connection, looked at without a statement.
class LogIndexWatch {
 public:
  // Watches the index of `db`, which must be in WAL mode (else asking for
  // its index would make one). Nothing is watched on a read-only
  // connection: it may keep an index of its own in memory instead of the
  // shared one.
  void Watch(sqlite3* db);
  // Reads the header; false when it cannot be trusted.
  bool Read(LogIndexHeader* header) const;

 private:
  sqlite3_file* file_ = nullptr;  // the connection's own, for its lifetime
};

// The keys and values of one application, looked up by key. Names and
// values are compared and kept byte for byte.
class EntryTable {
 public:
  void Add(std::string_view key, std::string_view value);
  // The value of `key`; false when the application has no such key.
  bool Find(std::string_view key, std::string_view* value) const;
  size_t Count() const { return count_; }
  // Gives back what the table grew beyond its entries.
  void Trim() { arena_.shrink_to_fit(); }
  // The memory the table holds, in bytes.
  size_t Bytes() const { return arena_.capacity() + slots_.capacity() * sizeof(uint32_t); }

 private:
  void Grow();
  std::string_view KeyAt(uint32_t offset) const;

  std::string arena_;            // per entry: key length, value length, key, value
  std::vector<uint32_t> slots_;  // entry offset + 1, or 0 for a free slot
  size_t count_ = 0;
};

// The applications of one profile read whole, valid for one log index
// header. An application is read whole when so many of its keys are asked
// for under one header that reading it whole costs less than their
// statements: a second key of an application never read whole, else an
// eighth of the keys it had when it was read whole last (one key's
// statement costs about what reading five keys whole does). So a program
// that writes between its reads pays about one statement a read, as
// before. And only while it fits kMaxBytes, so that the memory a profile
// keeps is bounded.
class KeptAnswers {
 public:
  static constexpr size_t kMaxBytes = size_t{2} << 20;

  // Forgets everything kept unless it was read under `header`.
  void Validate(const LogIndexHeader& header);
  void Forget();
  // The application as read under the current header, or null.
  const EntryTable* Find(std::string_view app) const;
  // Whether `app`, which was not found, should now be read whole; counts
  // the request otherwise.
  bool ShouldRead(std::string_view app);
  // Keeps `table` as `app`'s, forgetting others as far as needed to stay
  // within kMaxBytes. A table that alone is too large is refused, and its
  // application is not read whole again (TooLarge).
  const EntryTable* Keep(std::string_view app, EntryTable table);
  void TooLarge(std::string_view app);

 private:
  struct Kept {
    std::string app;
    EntryTable table;
  };
  struct Asked {
    std::string app;
    size_t times;
  };
  struct Size {
    std::string app;
    size_t keys;
  };
  size_t KeysReadLast(std::string_view app) const;

  bool valid_ = false;
  LogIndexHeader header_ = {};
  std::vector<Kept> kept_;
  std::vector<Asked> asked_;          // applications not read whole yet, under this header
  std::vector<Size> sizes_;             // of the applications read whole last (a few kept)
  std::vector<std::string> too_large_;  // never read whole again (a few kept)
};

}  // namespace ktx
