/*
 * Plans id changes in memory and writes them as one batch. Reads go through Current, which puts
 * planned values before cached or stored ones, so a later step of a plan sees the earlier ones.
 * Find and IdOf gather candidate keys, through the index or by listing the ids while it is
 * unbuilt, and accept one only after reading its KTX.Objects record. Assign, Forget and Move
 * combine these lookups with ForgetRecord and Record, which plan through Set. Commit sends build_
 * and changes_ together, and Undo, called after it, uses the old values that Set kept.
 */
#include "host/linux/desktop/object_ids.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "host/linux/core/ascii.h"
#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/desktop/object_paths.h"
#include "host/linux/desktop/profile_records.h"
#include "host/linux/files/names.h"
#include "host/linux/profiles/user_records.h"

namespace ktx {
namespace {

constexpr const char* kIndexApplication = "KTX.ObjectIndex";
// Present once the index holds every id of KTX.Objects.
constexpr const char* kIndexMark = "index";

// Paths keep their case here while ids are folded to upper case, because only ids compare without
// regard to case.
std::string PathKey(const std::string& linux_path) { return "path " + linux_path; }
std::string IdKey(const std::string& id) { return "id " + UppercaseAscii(id); }

IdAnswer FromLookup(RecordLookup lookup) {
  switch (lookup) {
    case RecordLookup::kFound: return IdAnswer::kFound;
    case RecordLookup::kAbsent: return IdAnswer::kAbsent;
    default: return IdAnswer::kFailed;
  }
}

// The entries below a folder, depth first, without following links.
void EntriesBelow(const std::string& folder, std::vector<std::string>* paths) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return;
  // Subfolders are collected first and entered after closedir, so only one directory stream is
  // open at a time however deep the tree is.
  std::vector<std::string> folders;
  while (struct dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat reports a link to a folder as a link, so the link itself is listed but never entered,
    // and a link cycle cannot trap the walk.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(path);
    paths->push_back(std::move(path));
  }
  closedir(directory);
  for (const std::string& inner : folders) EntriesBelow(inner, paths);
}

}  // namespace

bool IsObjectIdForm(const std::string& id) {
  if (id.size() < 3 || id.front() != '<' || id.back() != '>') return false;
  // The first bracket after the opening one must be the last character: "<A>B>" has one at 2, not
  // at 4, and is refused.
  if (id.find_first_of("<>", 1) != id.size() - 1) return false;
  return CanCarry(id);
}

IdAnswer IdChanges::CheckIndex() {
  // The answer is settled once per IdChanges, a failure included, so build_ is filled at most
  // once.
  if (index_checked_) return index_state_;
  index_checked_ = true;
  std::string mark;
  RecordLookup lookup = ReadUserRecord(kIndexApplication, kIndexMark, &mark);
  if (lookup != RecordLookup::kAbsent) {
    marked_ = lookup == RecordLookup::kFound;
    return index_state_ = FromLookup(lookup);
  }
  // Ids written before the index existed: read one by one for now, and
  // indexed with the first change written.
  std::vector<std::string> keys;
  lookup = ListUserRecords(kObjectsApplication, &keys);
  // With no ids an empty index is already complete, so it counts as usable. marked_ stays false,
  // which makes Commit add the mark to the first change.
  if (lookup == RecordLookup::kAbsent) return index_state_ = IdAnswer::kFound;  // none to index
  if (lookup == RecordLookup::kFailed) return index_state_ = IdAnswer::kFailed;
  for (const std::string& key : keys) {
    std::string path;
    lookup = ReadUserRecord(kObjectsApplication, key, &path);
    if (lookup == RecordLookup::kFailed) return index_state_ = IdAnswer::kFailed;
    if (lookup == RecordLookup::kAbsent) continue;
    // A key "<Foo>" at /a gives "path /a" and "id <FOO>", both holding "<Foo>". These entries stay
    // in memory until a Commit that has changes.
    build_.push_back({kIndexApplication, PathKey(path), key});
    build_.push_back({kIndexApplication, IdKey(key), key});
  }
  return index_state_ = IdAnswer::kAbsent;
}

// kFound here means that the answer is known, not that the key exists: an absent key gives kFound
// with an empty value. A failed read is not cached, so the next call tries again.
IdAnswer IdChanges::Current(const char* app, const std::string& key,
                            std::optional<std::string>* value) {
  for (const Change& change : changes_) {
    if (change.app == app && change.key == key) {
      *value = change.value;
      return IdAnswer::kFound;
    }
  }
  // What the profile holds is read once per key: the changes are planned
  // under the desktop's lock, so nobody else changes it meanwhile.
  const std::string name = std::string(app) + '\n' + key;
  auto seen = read_.find(name);
  if (seen != read_.end()) {
    *value = seen->second;
    return IdAnswer::kFound;
  }
  std::string read;
  RecordLookup lookup = ReadUserRecord(app, key, &read);
  if (lookup == RecordLookup::kFailed) return IdAnswer::kFailed;
  *value = lookup == RecordLookup::kFound ? std::optional<std::string>(read) : std::nullopt;
  read_.emplace(name, *value);
  return IdAnswer::kFound;
}

bool IdChanges::Set(const char* app, const std::string& key, std::optional<std::string> value) {
  // A key planned before has its change overwritten, which keeps one entry per key and leaves
  // old_value as the profile had it. Going through Current instead would take the planned value
  // for the old one.
  for (Change& change : changes_) {
    if (change.app == app && change.key == key) {
      change.value = std::move(value);
      return true;
    }
  }
  std::optional<std::string> old;
  if (Current(app, key, &old) == IdAnswer::kFailed) return false;
  // Setting what is already there plans nothing, so changes_ can stay empty and Commit then writes
  // nothing.
  if (old == value) return true;
  changes_.push_back({app, key, std::move(value), std::move(old)});
  return true;
}

IdAnswer IdChanges::Find(const std::string& id, IdRecord* record) {
  std::optional<std::string> path;
  if (Current(kObjectsApplication, id, &path) == IdAnswer::kFailed) return IdAnswer::kFailed;
  // An id given exactly as stored is answered here, before the index is even checked.
  if (path) {
    *record = {id, *path};
    return IdAnswer::kFound;
  }
  if (CheckIndex() == IdAnswer::kFailed) return IdAnswer::kFailed;
  std::vector<std::string> candidates;
  if (index_state_ == IdAnswer::kFound) {
    const std::string upper = UppercaseAscii(id);
    // Record makes no "id" entry for a key in upper case, so that spelling is tried directly. For
    // "<foo>" the candidates are "<FOO>" and then whatever "id <FOO>" holds.
    if (upper != id) candidates.push_back(upper);
    std::optional<std::string> key;
    if (Current(kIndexApplication, IdKey(id), &key) == IdAnswer::kFailed) return IdAnswer::kFailed;
    if (key) candidates.push_back(*key);
  } else {
    std::vector<std::string> keys;
    if (ListUserRecords(kObjectsApplication, &keys) == RecordLookup::kFailed) {
      return IdAnswer::kFailed;
    }
    for (std::string& key : keys) {
      if (EqualNoCase(key, id)) candidates.push_back(std::move(key));
    }
  }
  for (const std::string& key : candidates) {
    if (Current(kObjectsApplication, key, &path) == IdAnswer::kFailed) return IdAnswer::kFailed;
    // An index entry can outlive its id. A candidate without a KTX.Objects record is passed over
    // rather than reported.
    if (path) {
      *record = {key, *path};
      return IdAnswer::kFound;
    }
  }
  return IdAnswer::kAbsent;
}

IdAnswer IdChanges::IdOf(const std::string& linux_path, IdRecord* record) {
  if (CheckIndex() == IdAnswer::kFailed) return IdAnswer::kFailed;
  std::vector<std::string> candidates;
  if (index_state_ == IdAnswer::kFound) {
    std::optional<std::string> key;
    if (Current(kIndexApplication, PathKey(linux_path), &key) == IdAnswer::kFailed) {
      return IdAnswer::kFailed;
    }
    if (key) candidates.push_back(*key);
  } else if (ListUserRecords(kObjectsApplication, &candidates) == RecordLookup::kFailed) {
    return IdAnswer::kFailed;
  }
  for (const std::string& key : candidates) {
    std::optional<std::string> path;
    if (Current(kObjectsApplication, key, &path) == IdAnswer::kFailed) return IdAnswer::kFailed;
    // The stored path must still match, since the index may be out of date and the unindexed case
    // offers the ids of all objects. An empty value equals no path.
    if (path == linux_path) {
      *record = {key, *path};
      return IdAnswer::kFound;
    }
  }
  return IdAnswer::kAbsent;
}

bool IdChanges::ForgetRecord(const IdRecord& record) {
  if (!Set(kObjectsApplication, record.key, std::nullopt)) return false;
  for (const std::string& index_key : {PathKey(record.path), IdKey(record.key)}) {
    std::optional<std::string> held;
    if (Current(kIndexApplication, index_key, &held) == IdAnswer::kFailed) return false;
    // The entry is removed only while it still names this id. If "path /a" has since been given to
    // another id, deleting it would hide that id from IdOf.
    if (held == record.key && !Set(kIndexApplication, index_key, std::nullopt)) return false;
  }
  return true;
}

bool IdChanges::Record(const std::string& key, const std::string& linux_path) {
  // An id written in upper case is found under its own key.
  return Set(kObjectsApplication, key, linux_path) &&
         Set(kIndexApplication, PathKey(linux_path), key) &&
         (key == UppercaseAscii(key) || Set(kIndexApplication, IdKey(key), key));
}

// Both old ties are cut before the new one is made. With "<A>" at /x and "<B>" at /y, assigning
// "<A>" to /y forgets both records, then plans "<A>" at /y. The two steps on "<A>" merge into one
// change whose old value is /x.
bool IdChanges::Assign(const std::string& id, const std::string& linux_path) {
  IdRecord holder;
  IdAnswer answer = Find(id, &holder);
  if (answer == IdAnswer::kFailed) return false;
  if (answer == IdAnswer::kFound) {
    if (holder.path == linux_path) return true;
    if (!ForgetRecord(holder)) return false;
  }
  IdRecord mine;
  answer = IdOf(linux_path, &mine);
  if (answer == IdAnswer::kFailed) return false;
  if (answer == IdAnswer::kFound && !ForgetRecord(mine)) return false;
  return Record(id, linux_path);
}

bool IdChanges::Forget(const std::string& linux_path) {
  IdRecord mine;
  IdAnswer answer = IdOf(linux_path, &mine);
  if (answer == IdAnswer::kFailed) return false;
  // An object without an id is a success, as there is nothing to remove.
  return answer == IdAnswer::kAbsent || ForgetRecord(mine);
}

bool IdChanges::Move(const std::string& from, const std::string& to, bool folder) {
  std::vector<std::string> paths{from};
  if (folder) EntriesBelow(from, &paths);
  // All records are looked up before anything is planned, so a failed lookup leaves the plan as it
  // was. All are then forgotten before the first is recorded again, so no removal can undo a new
  // entry.
  std::vector<IdRecord> moving;
  for (const std::string& path : paths) {
    IdRecord record;
    IdAnswer answer = IdOf(path, &record);
    if (answer == IdAnswer::kFailed) return false;
    if (answer == IdAnswer::kFound) moving.push_back(record);
  }
  for (const IdRecord& record : moving) {
    if (!ForgetRecord(record)) return false;
  }
  for (const IdRecord& record : moving) {
    // MovedPath has a value here because each record's path is `from` itself or was found below
    // it.
    if (!Record(record.key, *MovedPath(record.path, from, to))) return false;
  }
  return true;
}

bool IdChanges::Commit() {
  // The session is ended even with nothing to write. An index waiting in build_ is not written by
  // this call.
  if (changes_.empty()) return session_.Commit({});
  std::vector<ProfileChange> batch = build_;
  for (const Change& change : changes_) batch.push_back({change.app, change.key, change.value});
  // The mark goes into the same batch as the entries it vouches for. A mark without them would
  // make lookups trust an incomplete index and miss older ids.
  if (!marked_ && (index_state_ == IdAnswer::kFound || !build_.empty())) {
    batch.push_back({kIndexApplication, kIndexMark, std::string("1")});
  }
  return session_.Commit(batch);
}

void IdChanges::Undo() {
  std::vector<ProfileChange> batch;
  for (auto change = changes_.rbegin(); change != changes_.rend(); ++change) {
    batch.push_back({change->app, change->key, change->old_value});
  }
  // Removing the built entries takes the mark with them, so later lookups go back to listing the
  // ids. Without build_ the mark may stay, since no earlier ids lacked an entry.
  if (!build_.empty()) {
    for (const ProfileChange& built : build_) batch.push_back({built.app, built.key, std::nullopt});
    batch.push_back({kIndexApplication, kIndexMark, std::nullopt});
  }
  WriteUserRecords(batch);
}

std::optional<std::string> ObjectOfId(const std::string& id) {
  IdChanges changes;
  IdRecord record;
  if (changes.Find(id, &record) != IdAnswer::kFound) return std::nullopt;
  // IsGone is false when the path merely cannot be examined, for instance for lack of permission,
  // so such an object keeps its id and its path is returned.
  if (!IsGone(record.path)) return record.path;
  // Removed behind the host's back: the id is free again.
  if (changes.ForgetRecord(record)) changes.Commit();
  return std::nullopt;
}

}  // namespace ktx
