// Connections and handles, shared by every thread of the process.
#include "host/linux/profiles/profile_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/linux/profiles/file_at_path.h"
#include "host/linux/profiles/profile_places.h"
#include "host/win.h"

namespace ktx {
namespace {

// How many profiles other than the user and the system profile keep their
// connection (and its three descriptors) while no handle uses them: the
// most recently used ones. A program that works through many profiles one
// after the other keeps only these open; a handle keeps its own store
// open until it is closed.
constexpr size_t kNamedStoresKept = 8;

struct CachedStore {
  std::shared_ptr<ProfileStore> store;
  dev_t device;
  ino_t inode;
  FileAtPath file;  // whether the path still names that file
  uint64_t last_used;
};

// Set in a child of fork(); getpid() itself is a system call, too dear to
// ask on every profile call.
std::atomic<bool> forked{false};

struct ProfileState {
  ProfileState() {
    pthread_atfork(nullptr, nullptr, [] { forked.store(true); });
  }

  std::mutex mutex;
  std::unordered_map<std::string, CachedStore> stores;  // by Linux path
  // Few at a time, so kept in a plain list, found by a scan.
  struct Handle {
    HINI hini;
    std::shared_ptr<ProfileStore> store;
    bool created;
  };
  std::vector<Handle> handles;
  HINI last_handle = 0;
  uint64_t uses = 0;  // the clock of last_used

  auto FindHandle(HINI hini) {
    auto it = handles.begin();
    while (it != handles.end() && it->hini != hini) ++it;
    return it;
  }

  // SQLite connections must not be used across fork(): a child starts with
  // no stores and no handles. The parent's objects are left alone (not
  // closed), since closing them here could disturb the parent's locks; they
  // stay reachable from here, so that a leak checker does not take them for
  // lost.
  struct ParentsObjects {
    std::unordered_map<std::string, CachedStore> stores;
    std::vector<Handle> handles;
  };
  std::vector<ParentsObjects*>* parents = new std::vector<ParentsObjects*>;

  void ForgetParentsStores() {
    if (!forked.load(std::memory_order_relaxed)) return;
    parents->push_back(new ParentsObjects{std::move(stores), std::move(handles)});
    stores.clear();
    handles.clear();
    forked.store(false);
  }

  // At exit the connections are closed, so that the last one folds the
  // write-ahead log back into the profile and removes it.
  ~ProfileState() {
    ForgetParentsStores();
    handles.clear();
    stores.clear();
  }
};

ProfileState& State() {
  static ProfileState state;
  return state;
}

// Drops the least recently used stores of named profiles beyond the ones
// kept; the user's and the system profile's stay (those the settings name
// now: one they named before counts as a named profile).
void ForgetLeastRecentStores(ProfileState& state) {
  const ProfilePlaces& places = CurrentProfilePlaces();
  for (;;) {
    size_t named = 0;
    auto oldest = state.stores.end();
    for (auto it = state.stores.begin(); it != state.stores.end(); ++it) {
      if (it->first == places.user_path || it->first == places.system_path) continue;
      ++named;
      if (oldest == state.stores.end() || it->second.last_used < oldest->second.last_used) {
        oldest = it;
      }
    }
    if (named <= kNamedStoresKept) return;
    state.stores.erase(oldest);
  }
}

bool Predefined(HINI hini) {
  return hini == HINI_PROFILE || hini == HINI_USERPROFILE || hini == HINI_SYSTEMPROFILE;
}


// StoreForFile's work, under the state's lock.
std::shared_ptr<ProfileStore> StoreForFileLocked(ProfileState& state, const std::string& path,
                                                 ProfileFileKind* kind) {
  state.ForgetParentsStores();
  auto found = state.stores.find(path);
  if (found != state.stores.end() && found->second.file.SurelyUnchanged()) {
    *kind = ProfileFileKind::kProfile;
    found->second.last_used = ++state.uses;
    return found->second.store;
  }
  FileAtPath file;
  struct stat info;
  if (!file.Look(path, &info)) {
    if (found != state.stores.end()) state.stores.erase(found);
    *kind = errno == ENOENT ? ProfileFileKind::kAbsent : ProfileFileKind::kUnreadable;
    return nullptr;
  }
  if (found != state.stores.end() && found->second.device == info.st_dev &&
      found->second.inode == info.st_ino) {
    *kind = ProfileFileKind::kProfile;
    found->second.file = std::move(file);
    found->second.last_used = ++state.uses;
    return found->second.store;
  }
  if (found != state.stores.end()) state.stores.erase(found);
  *kind = ClassifyProfileFile(path);
  if (*kind != ProfileFileKind::kProfile) return nullptr;
  std::shared_ptr<ProfileStore> store(ProfileStore::Open(path));
  if (!store) {
    *kind = ProfileFileKind::kUnreadable;
    return nullptr;
  }
  state.stores[path] = CachedStore{store, info.st_dev, info.st_ino, std::move(file), ++state.uses};
  ForgetLeastRecentStores(state);
  return store;
}

HINI AddHandleLocked(ProfileState& state, std::shared_ptr<ProfileStore> store, bool created) {
  state.ForgetParentsStores();
  HINI hini = state.last_handle;
  do {
    ++hini;
  } while (Predefined(hini) || state.FindHandle(hini) != state.handles.end());
  state.last_handle = hini;
  state.handles.push_back({hini, std::move(store), created});
  return hini;
}

}  // namespace

std::shared_ptr<ProfileStore> StoreForFile(const std::string& path, ProfileFileKind* kind) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return StoreForFileLocked(state, path, kind);
}

HINI AddProfileHandle(std::shared_ptr<ProfileStore> store, bool created) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return AddHandleLocked(state, std::move(store), created);
}

HINI HandleForFile(const std::string& path, ProfileFileKind* kind) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  std::shared_ptr<ProfileStore> store = StoreForFileLocked(state, path, kind);
  return store ? AddHandleLocked(state, std::move(store), false) : 0;
}

std::shared_ptr<ProfileStore> StoreOfHandle(HINI hini) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.ForgetParentsStores();
  auto found = state.FindHandle(hini);
  return found == state.handles.end() ? nullptr : found->store;
}

bool RemoveProfileHandle(HINI hini, std::shared_ptr<ProfileStore>* store,
                         bool* created_for_nothing) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.ForgetParentsStores();
  auto found = state.FindHandle(hini);
  if (found == state.handles.end()) return false;
  *store = std::move(found->store);
  *created_for_nothing = found->created;
  *found = std::move(state.handles.back());
  state.handles.pop_back();
  if (*created_for_nothing) {
    for (const ProfileState::Handle& other : state.handles) {
      if (other.store->Path() == (*store)->Path()) *created_for_nothing = false;
    }
  }
  return true;
}

}  // namespace ktx
