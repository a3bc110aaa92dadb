// PrfQueryProfile, PrfOpenProfile, PrfQueryProfileData, PrfWriteProfileData
// and PrfCloseProfile.
//
// The user and the system profile are found anew on every call from their
// settings; a predefined profile whose file does not exist yet reads as an
// empty profile and is created (with its directories) by the first write.
// HINI_PROFILE reads the user profile, then the system profile, lists the
// union of their names, and writes to the user profile.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "host/errors.h"
#include "host/linux/core/anchor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/names.h"
#include "host/linux/profiles/profile_cache.h"
#include "host/linux/profiles/profile_creation.h"
#include "host/linux/profiles/profile_places.h"
#include "host/linux/profiles/profile_store.h"
#include "host/linux/profiles/user_records.h"
#include "host/win.h"

namespace ktx {
namespace {

// One profile a request reads or writes: its store, or none for a
// predefined profile whose file does not exist (yet).
enum class Place { kNamed, kUser, kSystem };
struct ProfileTarget {
  std::shared_ptr<ProfileStore> store;
  Place place = Place::kNamed;
};

// The one or two profiles a request reads, user profile first.
struct ProfileTargets {
  ProfileTarget items[2];
  size_t count = 0;

  void Add(Place place) { items[count++].place = place; }
  const ProfileTarget* begin() const { return items; }
  const ProfileTarget* end() const { return items + count; }
};

// Where a predefined profile's file is, or belongs.
const std::string& PathOf(Place place) {
  const ProfilePlaces& places = CurrentProfilePlaces();
  return place == Place::kSystem ? places.system_path : places.user_path;
}

// The profiles a request through `hini` reads. False for a handle this
// process never gave out, and for a predefined profile whose file is not
// one of this host's profiles.
bool TargetsToRead(HINI hini, ProfileTargets* targets) {
  if (hini == HINI_USERPROFILE || hini == HINI_PROFILE) targets->Add(Place::kUser);
  if (hini == HINI_SYSTEMPROFILE || hini == HINI_PROFILE) targets->Add(Place::kSystem);
  if (targets->count == 0) {
    targets->Add(Place::kNamed);
    targets->items[0].store = StoreOfHandle(hini);
    return targets->items[0].store != nullptr;
  }
  for (size_t i = 0; i < targets->count; ++i) {
    ProfileTarget& target = targets->items[i];
    ProfileFileKind kind;
    target.store = StoreForFile(PathOf(target.place), &kind);
    if (!target.store && kind != ProfileFileKind::kAbsent) return false;
  }
  return true;
}

// The profile a write through `hini` goes to; for a predefined profile
// whose file is missing, `store` stays null and `place` says where it
// belongs.
bool TargetToWrite(HINI hini, ProfileTarget* target) {
  if (hini == HINI_PROFILE) hini = HINI_USERPROFILE;
  ProfileTargets targets;
  if (!TargetsToRead(hini, &targets)) return false;
  *target = std::move(targets.items[0]);
  return true;
}

// Puts the names into the caller's buffer as the host delivers a name
// list: each followed by a zero byte, the list closed by one more. A list
// that does not fit is refused whole, like a value that does not fit,
// rather than cut, and `*size` then tells the caller the size it needs
// (a list too large even to count answers false and leaves it as it is).
bool DeliverNames(const std::vector<std::string>& names, PVOID buffer, PULONG size) {
  size_t total = 1;
  for (const std::string& name : names) total += name.size() + 1;
  if (total > *size || buffer == nullptr) {
    if (total <= 0xFFFFFFFFu) *size = static_cast<ULONG>(total);
    return false;
  }
  char* out = static_cast<char*>(buffer);
  for (const std::string& name : names) {
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = '\0';
  }
  *out = '\0';
  *size = static_cast<ULONG>(total);
  return true;
}

BOOL QueryNames(const ProfileTargets& targets, PCSZ app, PVOID buffer, PULONG size) {
  std::vector<std::string> names;
  std::unordered_set<std::string> seen;
  bool any = app == nullptr;  // an empty profile still has a (empty) list
  for (const ProfileTarget& target : targets) {
    if (!target.store) continue;
    std::vector<std::string> these;
    StoreAnswer answer = app == nullptr ? target.store->ListApplications(&these)
                                        : target.store->ListKeys(app, &these);
    if (answer == StoreAnswer::kAbsent) continue;
    if (answer != StoreAnswer::kDone) return 0;
    any = true;
    for (std::string& name : these) {
      if (targets.count == 1 || seen.insert(name).second) names.push_back(std::move(name));
    }
  }
  if (!any) return 0;  // no such application
  return DeliverNames(names, buffer, size) ? 1 : 0;
}

BOOL QueryValue(const ProfileTargets& targets, PCSZ app, PCSZ key, PVOID buffer, PULONG size) {
  for (const ProfileTarget& target : targets) {
    if (!target.store) continue;
    ULONG length = buffer == nullptr ? 0 : *size;
    StoreAnswer answer = target.store->ReadValue(app, key, buffer, &length);
    if (answer == StoreAnswer::kAbsent) continue;
    if (answer == StoreAnswer::kTooLarge) *size = length;  // the size it needs
    if (answer != StoreAnswer::kDone) return 0;
    *size = length;
    return 1;
  }
  return 0;
}

// The name PrfOpenProfile last resolved on this thread, when it is a full
// host name (X:\...) whose every component matched the disk exactly as
// written. Such a name resolves to the same Linux path for as long as the
// drive table stays the same, so a program that names its profile on every
// call skips the walk of the name; the file itself is still looked at on
// every open, and a name whose file is gone is resolved afresh.
struct RememberedName {
  std::string name;
  std::string drives;
  std::string linux_path;
};
// Not inlined: code that names a thread-local object of a loaded library
// looks its address up again after every call it makes, and through the
// reference it is looked up once.
[[gnu::noinline]] RememberedName& RememberedNameOnThisThread() {
  thread_local RememberedName remembered;
  return remembered;
}

// The drive setting, empty when there is none.
const char* DrivesSetting() {
  const char* drives = std::getenv("KTX_DRIVES");
  return drives == nullptr ? "" : drives;
}

bool IsFullNameAsWritten(const char* name, const std::string& full_name) {
  if (std::strlen(name) != full_name.size()) return false;
  const char separator = FormOf(name) == NameForm::kLinux ? '/' : '\\';
  for (size_t i = 0; i < full_name.size(); ++i) {
    char c = name[i] == '/' || name[i] == '\\' ? separator : name[i];
    if (c != full_name[i]) return false;
  }
  return true;
}

// A handle of the profile `name` names, created when absent; 0 when the
// name cannot be resolved or holds something that is no profile.
HINI OpenNamedHandle(const char* name) {
  ProfileFileKind kind;
  const char* drives = DrivesSetting();
  RememberedName& remembered = RememberedNameOnThisThread();
  if (std::strcmp(remembered.name.c_str(), name) == 0 &&
      std::strcmp(remembered.drives.c_str(), drives) == 0) {
    HINI hini = HandleForFile(remembered.linux_path, &kind);
    if (hini != 0 || kind != ProfileFileKind::kAbsent) return hini;
  }
  ResolvedName resolved;
  if (ResolveName(name, &resolved) != NO_ERROR || resolved.is_root) return 0;
  bool created = false;  // by this call
  std::shared_ptr<ProfileStore> store = StoreForFile(resolved.linux_path, &kind);
  if (!store && kind == ProfileFileKind::kAbsent) {
    // A new profile gets the name as written; the directory must exist.
    if (CreateProfileFile(resolved.linux_path, kPrivateProfileMode, &created) != NO_ERROR) {
      return 0;
    }
    store = StoreForFile(resolved.linux_path, &kind);
  }
  if (!store) return 0;
  if (IsFullNameAsWritten(name, resolved.full_name)) {
    remembered = {name, drives, resolved.linux_path};
  }
  return AddProfileHandle(std::move(store), created);
}

// A profile created for nothing (its first write failed, or it was only
// read) is removed again when the handle that created it closes, while no
// other handle of this process has it open, so that no empty profile is
// left behind.
void RemoveIfCreatedForNothing(const std::string& path,
                               const std::shared_ptr<ProfileStore>& store) {
  RemoveEmptyProfile(path, [&] {
    std::vector<std::string> applications;
    return store->ListApplications(&applications) == StoreAnswer::kDone && applications.empty();
  });
}

// Creates the missing file of a predefined profile, with its directories,
// and connects the target to it.
bool CreatePredefinedProfile(ProfileTarget* target) {
  bool shared = target->place == Place::kSystem;
  mode_t mode = shared ? kSharedProfileMode : kPrivateProfileMode;
  mode_t directory_mode = shared ? kSharedDirectoryMode : kPrivateDirectoryMode;
  const std::string path = PathOf(target->place);
  if (CreateParentDirectories(path, directory_mode) != NO_ERROR ||
      CreateProfileFile(path, mode) != NO_ERROR) {
    return false;
  }
  ProfileFileKind kind;
  target->store = StoreForFile(path, &kind);
  return target->store != nullptr;
}

}  // namespace

namespace {

// The user profile's store while this thread holds a session's
// transaction on it: the session's reads and writes go straight to it.
ProfileStore*& HeldUserStore() {
  thread_local ProfileStore* held = nullptr;
  return held;
}

// Runs a read of the user profile on its store: the session's while one
// is held, else the file's; a profile with no file holds no records.
template <typename Read>
RecordLookup ReadUserStore(Read read) {
  if (TakeFault("PrfQueryProfileData")) return RecordLookup::kFailed;
  return GuardedAnswer<RecordLookup>(RecordLookup::kFailed, [&]() -> RecordLookup {
    ProfileTargets targets;
    ProfileStore* store = HeldUserStore();
    if (store == nullptr) {
      if (!TargetsToRead(HINI_USERPROFILE, &targets)) return RecordLookup::kFailed;
      store = targets.items[0].store.get();
      if (store == nullptr) return RecordLookup::kAbsent;
    }
    return read(*store);
  });
}

}  // namespace

RecordLookup ReadUserRecord(std::string_view app, std::string_view key, std::string* value) {
  return ReadUserStore([&](ProfileStore& store) -> RecordLookup {
    for (ULONG size : {ULONG{1024}, kMaxProfileValue}) {
      value->resize(size);
      ULONG length = size;
      StoreAnswer answer = store.ReadValue(app, key, value->data(), &length);
      if (answer == StoreAnswer::kAbsent) return RecordLookup::kAbsent;
      if (answer == StoreAnswer::kDone) {
        value->resize(length);
        return RecordLookup::kFound;
      }
      if (answer != StoreAnswer::kTooLarge) break;
    }
    return RecordLookup::kFailed;
  });
}

RecordLookup ListUserRecords(std::string_view app, std::vector<std::string>* keys) {
  return ReadUserStore([&](ProfileStore& store) -> RecordLookup {
    StoreAnswer answer = store.ListKeys(app, keys);
    if (answer == StoreAnswer::kAbsent) return RecordLookup::kAbsent;
    return answer == StoreAnswer::kDone ? RecordLookup::kFound : RecordLookup::kFailed;
  });
}

bool WriteUserRecords(const std::vector<ProfileChange>& changes) {
  if (changes.empty()) return true;
  if (TakeFault("PrfWriteProfileData")) return false;
  return GuardedAnswer<bool>(false, [&]() -> bool {
    for (const ProfileChange& change : changes) {
      if (change.app.empty() || change.key.empty() || change.app.size() > kMaxProfileName ||
          change.key.size() > kMaxProfileName ||
          (change.value && change.value->size() > kMaxProfileValue)) {
        return false;
      }
    }
    if (ProfileStore* held = HeldUserStore()) return held->WriteChanges(changes);
    ProfileTarget target;
    if (!TargetToWrite(HINI_USERPROFILE, &target)) return false;
    if (!target.store && !CreatePredefinedProfile(&target)) return false;
    return target.store->WriteChanges(changes);
  });
}

UserRecordsSession::UserRecordsSession() {
  GuardedAnswer<bool>(false, [&]() -> bool {
    ProfileTargets targets;
    if (!TargetsToRead(HINI_USERPROFILE, &targets)) return false;
    std::shared_ptr<ProfileStore>& store = targets.items[0].store;
    if (store && store->BeginHeld()) {
      held_ = std::move(store);
      HeldUserStore() = held_.get();
    }
    return true;
  });
}

UserRecordsSession::~UserRecordsSession() {
  if (!held_) return;
  HeldUserStore() = nullptr;
  held_->RollbackHeld();
}

bool UserRecordsSession::Commit(const std::vector<ProfileChange>& changes) {
  if (!held_) return WriteUserRecords(changes);
  const bool written = WriteUserRecords(changes);  // inside the held transaction
  HeldUserStore() = nullptr;
  std::shared_ptr<ProfileStore> store = std::move(held_);
  if (!written) {
    store->RollbackHeld();
    return false;
  }
  return store->CommitHeld();
}

}  // namespace ktx

extern "C" BOOL PrfQueryProfile(HAB hab, PPRFPROFILE pPrfProfile) {
  if (ktx::TakeFault("PrfQueryProfile")) return 0;
  return ktx::GuardedAnswer<BOOL>(0, [&]() -> BOOL {
    if (!ktx::IsCallersAnchorBlock(hab) || pPrfProfile == nullptr ||
        pPrfProfile->pszUserName == nullptr || pPrfProfile->pszSysName == nullptr) {
      return 0;
    }
    const ktx::ProfilePlaces& places = ktx::CurrentProfilePlaces();
    const std::string& user = places.user_host_name;
    const std::string& system = places.system_host_name;
    // Both names with their zero bytes must fit, or neither is written.
    if (user.size() >= pPrfProfile->cchUserName || system.size() >= pPrfProfile->cchSysName) {
      return 0;
    }
    std::memcpy(pPrfProfile->pszUserName, user.c_str(), user.size() + 1);
    std::memcpy(pPrfProfile->pszSysName, system.c_str(), system.size() + 1);
    return 1;
  });
}

extern "C" HINI PrfOpenProfile(HAB hab, PCSZ pszFileName) {
  if (ktx::TakeFault("PrfOpenProfile")) return 0;
  return ktx::GuardedAnswer<HINI>(0, [&]() -> HINI {
    if (!ktx::IsCallersAnchorBlock(hab) || pszFileName == nullptr) return 0;
    return ktx::OpenNamedHandle(pszFileName);
  });
}

extern "C" BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                                    PULONG pulBufferLength) {
  if (ktx::TakeFault("PrfQueryProfileData")) return 0;
  return ktx::GuardedAnswer<BOOL>(0, [&]() -> BOOL {
    if (pulBufferLength == nullptr) return 0;
    ktx::ProfileTargets targets;
    if (!ktx::TargetsToRead(hini, &targets)) return 0;
    if (pszApp == nullptr || pszKey == nullptr) {
      return ktx::QueryNames(targets, pszApp, pBuffer, pulBufferLength);
    }
    return ktx::QueryValue(targets, pszApp, pszKey, pBuffer, pulBufferLength);
  });
}

extern "C" BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pData,
                                    ULONG cchDataLen) {
  if (ktx::TakeFault("PrfWriteProfileData")) return 0;
  return ktx::GuardedAnswer<BOOL>(0, [&]() -> BOOL {
    // Empty names are refused: an empty name closes a name list, so an
    // entry under one could never be listed. So are names longer than
    // the host's limit, which every lister can stage; what an earlier
    // version wrote under a longer one can still be deleted.
    if (pszApp == nullptr || *pszApp == '\0') return 0;
    bool deleting = pszKey == nullptr || pData == nullptr;
    if (!deleting && (*pszKey == '\0' || cchDataLen > ktx::kMaxProfileValue ||
                      std::strlen(pszApp) > ktx::kMaxProfileName ||
                      std::strlen(pszKey) > ktx::kMaxProfileName)) {
      return 0;
    }
    ktx::ProfileTarget target;
    if (!ktx::TargetToWrite(hini, &target)) return 0;
    if (!target.store) {
      if (deleting) return 1;  // nothing there to delete
      if (!ktx::CreatePredefinedProfile(&target)) return 0;
    }
    if (pszKey == nullptr) return target.store->DeleteApplication(pszApp) ? 1 : 0;
    if (pData == nullptr) return target.store->DeleteKey(pszApp, pszKey) ? 1 : 0;
    return target.store->Write(pszApp, pszKey, pData, cchDataLen) ? 1 : 0;
  });
}

extern "C" BOOL PrfCloseProfile(HINI hini) {
  if (ktx::TakeFault("PrfCloseProfile")) return 0;
  return ktx::GuardedAnswer<BOOL>(0, [&]() -> BOOL {
    if (hini == HINI_PROFILE || hini == HINI_USERPROFILE || hini == HINI_SYSTEMPROFILE) {
      return 1;  // the predefined profiles stay usable
    }
    std::shared_ptr<ktx::ProfileStore> store;
    bool created_for_nothing = false;
    if (!ktx::RemoveProfileHandle(hini, &store, &created_for_nothing)) return 0;
    if (created_for_nothing) ktx::RemoveIfCreatedForNothing(store->Path(), store);
    return 1;
  });
}
