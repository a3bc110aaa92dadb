// Connections and handles, shared by every thread of the process.
#include "host/linux/profiles/profile_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/win.h"

namespace ktx {
namespace {

struct CachedStore {
  std::shared_ptr<ProfileStore> store;
  dev_t device;
  ino_t inode;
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
  std::map<HINI, std::shared_ptr<ProfileStore>> handles;
  HINI last_handle = 0;

  // SQLite connections must not be used across fork(): a child starts with
  // no stores and no handles. The parent's objects are left alone (not
  // closed), since closing them here could disturb the parent's locks; they
  // stay reachable from here, so that a leak checker does not take them for
  // lost.
  struct ParentsObjects {
    std::unordered_map<std::string, CachedStore> stores;
    std::map<HINI, std::shared_ptr<ProfileStore>> handles;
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

bool Predefined(HINI hini) {
  return hini == HINI_PROFILE || hini == HINI_USERPROFILE || hini == HINI_SYSTEMPROFILE;
}

}  // namespace

std::shared_ptr<ProfileStore> StoreForFile(const std::string& path,
                                           ProfileFileKind* kind) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.ForgetParentsStores();
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    state.stores.erase(path);
    *kind = errno == ENOENT ? ProfileFileKind::kAbsent : ProfileFileKind::kUnreadable;
    return nullptr;
  }
  auto found = state.stores.find(path);
  if (found != state.stores.end() && found->second.device == info.st_dev &&
      found->second.inode == info.st_ino) {
    *kind = ProfileFileKind::kProfile;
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
  state.stores[path] = CachedStore{store, info.st_dev, info.st_ino};
  return store;
}

HINI AddProfileHandle(std::shared_ptr<ProfileStore> store) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.ForgetParentsStores();
  HINI hini = state.last_handle;
  do {
    ++hini;
  } while (Predefined(hini) || state.handles.count(hini) != 0);
  state.last_handle = hini;
  state.handles[hini] = std::move(store);
  return hini;
}

std::shared_ptr<ProfileStore> StoreOfHandle(HINI hini) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.ForgetParentsStores();
  auto found = state.handles.find(hini);
  return found == state.handles.end() ? nullptr : found->second;
}

bool RemoveProfileHandle(HINI hini) {
  ProfileState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.ForgetParentsStores();
  return state.handles.erase(hini) != 0;
}

}  // namespace ktx
