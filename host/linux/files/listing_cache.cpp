#include "host/linux/files/listing_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "host/linux/core/ascii.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/core/fault.h"
#include "host/linux/core/settled_times.h"

namespace ktx {
namespace {

// Bounds of the cache: listings kept, and the names in all of them.
constexpr size_t kMaxListings = 16;
constexpr size_t kMaxCachedNameBytes = 64u << 20;
// FNV-1a of the name with A-Z upper-cased.
uint64_t HashFolded(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(UpperAscii(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

struct DirectoryKey {
  dev_t device;
  ino_t inode;
  bool operator==(const DirectoryKey&) const = default;
};

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The names of one directory that hold a letter (only those can be met in
// another case), in a hash table by their case-folded form that keeps, of
// names equal that way, the one that sorts first byte-wise. Building it
// costs one pass over the names, however many there are.
class Listing {
 public:
  void Add(std::string_view name) {
    entries_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint16_t>(name.size())});
    names_.append(name);
  }

  void Index() {
    size_t size = 16;
    while (size < entries_.size() * 2) size *= 2;
    slots_.assign(size, 0);
    for (uint32_t i = 0; i < entries_.size(); ++i) {
      std::string_view name = NameOf(i);
      for (size_t slot = HashFolded(name) & (size - 1);; slot = (slot + 1) & (size - 1)) {
        if (slots_[slot] == 0) {
          slots_[slot] = i + 1;
          break;
        }
        std::string_view held = NameOf(slots_[slot] - 1);
        if (EqualNoCase(held, name)) {
          if (name < held) slots_[slot] = i + 1;
          break;
        }
      }
    }
    names_.shrink_to_fit();
    entries_.shrink_to_fit();
  }

  std::string Find(std::string_view name) const {
    size_t mask = slots_.size() - 1;
    for (size_t slot = HashFolded(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      std::string_view held = NameOf(slots_[slot] - 1);
      if (EqualNoCase(held, name)) return std::string(held);
    }
    return {};
  }

  // Whether another name of that length still fits the 32-bit offsets.
  bool HasRoomFor(std::string_view name) const {
    return names_.size() + name.size() <= UINT32_MAX && entries_.size() < UINT32_MAX / 2;
  }

  size_t Count() const { return entries_.size(); }

  size_t Bytes() const {
    return names_.size() + entries_.size() * sizeof(Entry) + slots_.size() * sizeof(uint32_t);
  }

 private:
  struct Entry {
    uint32_t offset;
    uint16_t length;
  };
  std::string_view NameOf(uint32_t index) const {
    return std::string_view(names_).substr(entries_[index].offset, entries_[index].length);
  }
  std::string names_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_;  // 1 + the index of an entry; 0 for a free slot
};

// What a watched directory has gained and lost since its listing was read,
// from the kernel's events: the names made or moved in (by their
// case-folded form), and how many. A name that leaves the directory is
// taken out of them; one that leaves the listing itself, being the
// listing's answer for its folded form, makes the listing be read again.
struct Followed {
  int watch = -1;
  std::unordered_map<std::string, std::set<std::string>> added;
  size_t added_names = 0;
  size_t limit = 0;  // read again past this many: the cost stays in step
};

struct CachedListing {
  DirectoryKey key;
  timespec modified;
  std::shared_ptr<const Listing> listing;
  std::unique_ptr<Followed> followed;  // none for a listing kept by its time
};

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = UpperAscii(c);
  return folded;
}

// The listing's answer, with the names a watch has seen come since.
std::string FindIn(const CachedListing& cached, std::string_view name) {
  std::string found = cached.listing->Find(name);
  if (cached.followed) {
    auto added = cached.followed->added.find(Folded(name));
    if (added != cached.followed->added.end() && !added->second.empty() &&
        (found.empty() || *added->second.begin() < found)) {
      found = *added->second.begin();
    }
  }
  return found;
}

// Local file systems whose every change reaches a watch of the directory
// (none of them stacked on another, nor changed from another machine).
bool WatchSeesEveryChange(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<uint32_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // F2FS
      return true;
    default: return false;
  }
}

constexpr uint32_t kWatchedEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;
// Past this many names gained, a followed listing is read again.
constexpr size_t kLeastFollowedNames = 256;

class ListingCache {
 public:
  // The lookup in the listing kept for the directory, when there is one
  // that may be used: a watched one, or one whose time is `modified`.
  std::optional<std::string> Find(DirectoryKey key, const timespec& modified,
                                  std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    FollowChanges();
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (!(it->key == key)) continue;
      if (!it->followed && !SameTime(it->modified, modified)) {
        Drop(it);
        return std::nullopt;
      }
      listings_.splice(listings_.begin(), listings_, it);  // most recently used
      return FindIn(listings_.front(), name);
    }
    return std::nullopt;
  }

  void Keep(DirectoryKey key, const timespec& modified, std::shared_ptr<const Listing> listing) {
    if (listing->Bytes() > kMaxCachedNameBytes) return;
    std::lock_guard<std::mutex> lock(mutex_);
    KeepLocked(key, modified, std::move(listing), nullptr);
  }

  // The lookup in a listing of the directory kept under a watch, read (and
  // watched) now when none is kept; the whole of it is done under the lock,
  // so that no event of the new watch is read before its listing is kept.
  template <typename Read>
  std::string FindFollowed(DirectoryKey key, std::string_view name, Read&& read) {
    std::lock_guard<std::mutex> lock(mutex_);
    FollowChanges();
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (!(it->key == key)) continue;
      if (!it->followed) {
        Drop(it);  // read again, under a watch
        break;
      }
      listings_.splice(listings_.begin(), listings_, it);
      return FindIn(listings_.front(), name);
    }
    // A directory is watched from its second read on: one looked at once
    // and then not again (of more than the cache keeps, in turn) costs no
    // watch made and removed each time.
    // The instance is made at the first read already, so that it is there
    // from the first lookup on, like the process's other lasting
    // descriptors.
    const bool again = ReadRecently(key);
    const bool watching = Watching();
    struct stat st;
    bool settled = false;
    int watch = -1;
    std::shared_ptr<const Listing> listing = read(
        &st, &settled,
        [this, again, watching](int fd) {
          return again && watching && WatchSeesEveryChange(fd) ? AddWatch(fd) : -1;
        },
        &watch);
    if (listing == nullptr) {
      if (watch >= 0) inotify_rm_watch(events_, watch);
      return {};
    }
    std::string found = listing->Find(name);
    const DirectoryKey read_key{st.st_dev, st.st_ino};
    if (listing->Bytes() > kMaxCachedNameBytes) {
      if (watch >= 0) inotify_rm_watch(events_, watch);
    } else if (watch >= 0) {
      auto followed = std::make_unique<Followed>();
      followed->watch = watch;
      followed->limit = std::max(kLeastFollowedNames, listing->Count());
      ++followed_;
      KeepLocked(read_key, st.st_mtim, std::move(listing), std::move(followed));
    } else if (settled) {
      KeepLocked(read_key, st.st_mtim, std::move(listing), nullptr);
    }
    return found;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!listings_.empty()) Drop(listings_.begin());
    bytes_ = 0;
    for (DirectoryKey& recent : recent_) recent = DirectoryKey{};
  }

 private:
  void KeepLocked(DirectoryKey key, const timespec& modified,
                  std::shared_ptr<const Listing> listing, std::unique_ptr<Followed> followed) {
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->key == key) {
        // A watch of the same directory is the same watch: the new
        // listing's now.
        if (it->followed && followed && it->followed->watch == followed->watch) {
          it->followed->watch = -1;
        }
        Drop(it);
        break;
      }
    }
    bytes_ += listing->Bytes();
    listings_.push_front({key, modified, std::move(listing), std::move(followed)});
    while (listings_.size() > kMaxListings || bytes_ > kMaxCachedNameBytes) {
      Drop(std::prev(listings_.end()));
    }
  }

  void Drop(std::list<CachedListing>::iterator it) {
    bytes_ -= it->listing->Bytes();
    if (it->followed) {
      bytes_ -= FollowedBytes(*it->followed);
      if (it->followed->watch >= 0 && owner_ == getpid()) {
        inotify_rm_watch(events_, it->followed->watch);
      }
      --followed_;
    }
    listings_.erase(it);
  }

  // Whether the directory is one of the last ones read for a followed
  // lookup; it is one of them from now on.
  bool ReadRecently(DirectoryKey key) {
    for (const DirectoryKey& recent : recent_) {
      if (recent == key) return true;
    }
    recent_[next_recent_] = key;
    next_recent_ = (next_recent_ + 1) % kMaxListings;
    return false;
  }

  static size_t FollowedBytes(const Followed& followed) { return followed.added_names * 64; }

  // The watches of this process: one inotify instance, made when first
  // needed. A child made by fork() shares its parent's instance, whose
  // events are the parent's to read: it forgets the watched listings and
  // makes an instance of its own.
  bool Watching() {
    if (events_ >= 0 && owner_ == getpid()) return true;
    Disown();
    events_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    owner_ = getpid();
    return events_ >= 0;
  }

  void Disown() {
    if (owner_ == getpid()) return;
    for (auto it = listings_.begin(); it != listings_.end();) {
      auto next = std::next(it);
      if (it->followed) Drop(it);
      it = next;
    }
    if (events_ >= 0) close(events_);
    events_ = -1;
    owner_ = getpid();
  }

  // A watch of the directory open at `fd` itself (not of whatever its path
  // names by now); -1 when none can be had.
  int AddWatch(int fd) {
    ProcName proc(fd);
    return inotify_add_watch(events_, proc.text, kWatchedEvents);
  }

  std::list<CachedListing>::iterator Watched(int watch) {
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->followed && it->followed->watch == watch) return it;
    }
    return listings_.end();
  }

  // Applies every event queued for the watched listings. The kernel queues
  // an event before the change that makes it returns, so a change that any
  // process has made is in a listing before the next lookup in it.
  void FollowChanges() {
    if (followed_ == 0) return;
    if (owner_ != getpid()) {
      Disown();
      return;
    }
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t got = read(events_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // Nothing more queued; any other failure leaves the listings
        // unfollowed, so they go.
        if (got < 0 && errno != EAGAIN) DropFollowed();
        return;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        Apply(*event);
      }
    }
  }

  void Apply(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {  // events were lost
      DropFollowed();
      return;
    }
    auto it = Watched(event.wd);
    if (it == listings_.end()) return;
    Followed& followed = *it->followed;
    if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
      if (event.mask & IN_IGNORED) followed.watch = -1;  // gone already
      Drop(it);
      return;
    }
    std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
    if (!HasLetter(name)) return;
    if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
      if (followed.added[Folded(name)].emplace(name).second) {
        ++followed.added_names;
        bytes_ += 64;
      }
      if (followed.added_names > followed.limit) Drop(it);
    } else if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
      auto added = followed.added.find(Folded(name));
      if (added != followed.added.end() && added->second.erase(std::string(name)) > 0) {
        --followed.added_names;
        bytes_ -= 64;
        if (added->second.empty()) followed.added.erase(added);
      }
      // The listing's own answer for the name's folded form went: another
      // of that form, which the listing does not keep, may be next.
      if (it->listing->Find(name) == name) Drop(it);
    }
  }

  void DropFollowed() {
    for (auto it = listings_.begin(); it != listings_.end();) {
      auto next = std::next(it);
      if (it->followed) Drop(it);
      it = next;
    }
  }

  std::mutex mutex_;
  std::list<CachedListing> listings_;
  size_t bytes_ = 0;
  size_t followed_ = 0;  // listings kept under a watch
  DirectoryKey recent_[kMaxListings] = {};
  size_t next_recent_ = 0;
  int events_ = -1;  // the inotify instance
  pid_t owner_ = 0;  // the process that made it
};

ListingCache& Cache() {
  static ListingCache* cache = new ListingCache;  // lives as long as the process
  return *cache;
}

// Reads the directory into a new listing; `st` receives its stat data as
// it was before the read, and `settled` whether the listing may be kept.
// `add_watch`, when given, is asked for a watch of the directory once it
// is open and before anything of it is read; `*watch` receives it.
std::shared_ptr<const Listing> ReadListing(int at, const char* path, struct stat* st, bool* settled,
                                           const std::function<int(int)>& add_watch = nullptr,
                                           int* watch = nullptr) {
  if (TakeFault("ReadDirectory")) return nullptr;
  // Taken before the directory is looked at: a change after this moment
  // is stamped later than it, less one tick.
  timespec read_start{};
  clock_gettime(CLOCK_REALTIME, &read_start);
  int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (add_watch) *watch = add_watch(fd);
  if (fstat(fd, st) != 0) {
    close(fd);
    return nullptr;
  }
  DirectoryStream dir(fdopendir(fd));
  if (dir.get() == nullptr) {
    close(fd);
    return nullptr;
  }
  auto listing = std::make_shared<Listing>();
  for (;;) {
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return nullptr;
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !HasLetter(name)) continue;
    if (!listing->HasRoomFor(name)) return nullptr;
    listing->Add(name);
  }
  listing->Index();
  struct stat after;
  *settled = fstat(dirfd(dir.get()), &after) == 0 && SameTime(after.st_mtim, st->st_mtim) &&
             MayKeepListing(dirfd(dir.get()), st->st_mtim, read_start);
  return listing;
}

}  // namespace

bool MayKeepListing(int fd, const timespec& modified, const timespec& read_start,
                    bool known_local) {
  return TimesSettled(fd, modified, read_start, known_local);
}

std::string FindEntryNoCase(int at, const char* path, const struct stat& directory,
                            std::string_view name) {
  if (!HasLetter(name)) return {};
  ListingCache& cache = Cache();
  DirectoryKey key{directory.st_dev, directory.st_ino};
  if (auto found = cache.Find(key, directory.st_mtim, name)) return *found;
  struct stat st;
  bool settled = false;
  std::shared_ptr<const Listing> listing = ReadListing(at, path, &st, &settled);
  if (listing == nullptr) return {};
  if (settled) cache.Keep(DirectoryKey{st.st_dev, st.st_ino}, st.st_mtim, listing);
  return listing->Find(name);
}

std::string FindEntryNoCaseFollowed(int at, const char* path, const struct stat& directory,
                                    std::string_view name) {
  if (!HasLetter(name)) return {};
  return Cache().FindFollowed(
      DirectoryKey{directory.st_dev, directory.st_ino}, name,
      [&](struct stat* st, bool* settled, const std::function<int(int)>& add_watch, int* watch) {
        return ReadListing(at, path, st, settled, add_watch, watch);
      });
}

void ForgetDirectoryListings() { Cache().Clear(); }

}  // namespace ktx
