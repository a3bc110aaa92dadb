// Object ids ("<NAME>") in the user profile, application KTX.Objects: key
// the id with its brackets, value the object's Linux path. Ids compare
// without regard to the case of A-Z, like class names. An id names one
// object, and an object has at most one id.
//
// Beside them, application KTX.ObjectIndex keeps the index that makes
// every lookup a few reads whatever the number of ids: "path PATH" gives
// the id of the object at PATH, "id ID" (the id in upper case) the id as
// KTX.Objects writes it, for ids not written in upper case. An index entry counts only while
// KTX.Objects agrees with it, so ids written or removed by other means are never misread. A profile
// whose ids were written before the index existed gets it with the first change written; until then
// lookups read every id.
//
// Every change goes through an IdChanges, written in one transaction,
// under the desktop's lock (desktop_service.h), so that the check of an id
// and its assignment are one step for every process. An id is dropped
// only when its object is really gone: a lookup that cannot read the
// profile answers a failure and changes nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/linux/profiles/profile_store.h"
#include "host/linux/profiles/user_records.h"

namespace ktx {

// "<" and ">" around at least one character, none of them a bracket, and
// a text that a desktop entry could carry.
bool IsObjectIdForm(const std::string& id);

enum class IdAnswer { kFound, kAbsent, kFailed };

// The record of an id: its key as KTX.Objects writes it and the path it
// names (whether or not anything is there).
struct IdRecord {
  std::string key;
  std::string path;
};

// The path of the object the id names. An id whose object has gone
// (nothing at its path) is forgotten here and names nothing; an id that
// cannot be read names nothing and is kept.
std::optional<std::string> ObjectOfId(const std::string& id);

// A set of changes to the ids, planned first (each plan reads what it
// changes; false when that cannot be read), then written in one
// transaction. Undo writes back what Commit replaced.
class IdChanges {
 public:
  // The object at `linux_path` gets the id as written, in place of any id
  // it had, and the id leaves any other object that had it. An object
  // that has the id already, in any case, keeps it as it is.
  bool Assign(const std::string& id, const std::string& linux_path);
  // The object at `linux_path` loses its id.
  bool Forget(const std::string& linux_path);
  // The ids of the object at `from` and, for a folder, of everything in
  // it (found by walking the folder, which must still be at `from`)
  // follow it to `to`.
  bool Move(const std::string& from, const std::string& to, bool folder);

  bool Empty() const { return changes_.empty(); }
  // Writes the changes and ends the profile's transaction; the ids as
  // they were when Undo follows (the file system refused what they
  // were written for).
  bool Commit();
  void Undo();

  // Lookups that see the changes planned so far: the record of an id,
  // without regard to case, and the id of the object at a path.
  IdAnswer Find(const std::string& id, IdRecord* record);
  IdAnswer IdOf(const std::string& linux_path, IdRecord* record);
  // Plans the removal of one id's record and its index entries.
  bool ForgetRecord(const IdRecord& record);

 private:
  struct Change {
    std::string app;
    std::string key;
    std::optional<std::string> value;  // none: deleted
    std::optional<std::string> old_value;
  };
  // What the key holds once the changes planned so far are made.
  IdAnswer Current(const char* app, const std::string& key, std::optional<std::string>* value);
  bool Set(const char* app, const std::string& key, std::optional<std::string> value);
  bool Record(const std::string& key, const std::string& linux_path);
  // Whether the index can be used (kFound), or must be built (kAbsent:
  // lookups read every id meanwhile, and the index is written with the
  // first change).
  IdAnswer CheckIndex();

  std::vector<Change> changes_;
  bool index_checked_ = false;
  IdAnswer index_state_ = IdAnswer::kAbsent;
  bool marked_ = false;                                     // the index's mark was read
  std::vector<ProfileChange> build_;                        // the index of ids that came before it
  std::map<std::string, std::optional<std::string>> read_;  // "APP\nKEY" as read
  // The profile's transaction, from the first read to the commit.
  UserRecordsSession session_;
};

}  // namespace ktx
