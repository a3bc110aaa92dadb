// The user profile as other host services keep their records in it (the
// desktop's object ids): a read that tells an absent key from a failure,
// and several changes written in one transaction. Both ask the fault
// points of PrfQueryProfileData and PrfWriteProfileData, since they are
// reads and writes of the profile like any other.
#pragma once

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

}  // namespace ktx
