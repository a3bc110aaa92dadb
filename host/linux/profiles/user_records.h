// The user profile as other host services keep their records in it (the
// desktop's object ids): a read that tells an absent key from a failure,
// and several changes written in one transaction. Both ask the fault
// points of PrfQueryProfileData and PrfWriteProfileData, since they are
// reads and writes of the profile like any other.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/profiles/profile_store.h"

namespace ktx {

enum class RecordLookup { kFound, kAbsent, kFailed };

// The value of the key in the user profile. A user profile that does not
// exist yet holds no key; one that cannot be read fails.
RecordLookup ReadUserRecord(std::string_view app, std::string_view key, std::string* value);

// The key names of an application of the user profile (none when it is
// absent), in the order they were first written.
RecordLookup ListUserRecords(std::string_view app, std::vector<std::string>* keys);

// Writes every change in one transaction, creating the user profile when
// it does not exist yet: all of them or, answering false, none.
bool WriteUserRecords(const std::vector<ProfileChange>& changes);

// The user profile's write transaction held for one change of records:
// the reads of this thread run inside it until Commit, which writes the
// changes and ends it, so that what was read is what is changed. A
// session made while the thread holds one already joins it (its Commit
// writes inside the outer one). Where the profile does not exist yet or
// cannot be written, reads and Commit go on as without a session.
class UserRecordsSession {
 public:
  UserRecordsSession();
  ~UserRecordsSession();  // rolls back what was not committed
  UserRecordsSession(const UserRecordsSession&) = delete;
  UserRecordsSession& operator=(const UserRecordsSession&) = delete;

  bool Commit(const std::vector<ProfileChange>& changes);

 private:
  std::shared_ptr<ProfileStore> held_;
};

}  // namespace ktx
