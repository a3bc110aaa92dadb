#include "host/linux/files/listing_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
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
    entries_.push_back({static_cast<uint32_t>(names_.size()),
                        static_cast<uint16_t>(name.size())});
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

struct CachedListing {
  DirectoryKey key;
  timespec modified;
  std::shared_ptr<const Listing> listing;
};

class ListingCache {
 public:
  std::shared_ptr<const Listing> Find(DirectoryKey key, const timespec& modified) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (!(it->key == key)) continue;
      if (!SameTime(it->modified, modified)) {
        Drop(it);
        return nullptr;
      }
      listings_.splice(listings_.begin(), listings_, it);  // most recently used
      return listings_.front().listing;
    }
    return nullptr;
  }

  void Keep(DirectoryKey key, const timespec& modified, std::shared_ptr<const Listing> listing) {
    if (listing->Bytes() > kMaxCachedNameBytes) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = listings_.begin(); it != listings_.end(); ++it) {
      if (it->key == key) {
        Drop(it);
        break;
      }
    }
    bytes_ += listing->Bytes();
    listings_.push_front({key, modified, std::move(listing)});
    while (listings_.size() > kMaxListings || bytes_ > kMaxCachedNameBytes) {
      Drop(std::prev(listings_.end()));
    }
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    listings_.clear();
    bytes_ = 0;
  }

 private:
  void Drop(std::list<CachedListing>::iterator it) {
    bytes_ -= it->listing->Bytes();
    listings_.erase(it);
  }

  std::mutex mutex_;
  std::list<CachedListing> listings_;
  size_t bytes_ = 0;
};

ListingCache& Cache() {
  static ListingCache* cache = new ListingCache;  // lives as long as the process
  return *cache;
}

// Reads the directory into a new listing; `st` receives its stat data as
// it was before the read, and `settled` whether the listing may be kept.
std::shared_ptr<const Listing> ReadListing(int at, const char* path, struct stat* st,
                                           bool* settled) {
  if (TakeFault("ReadDirectory")) return nullptr;
  // Taken before the directory is looked at: a change after this moment
  // is stamped later than it, less one tick.
  timespec read_start{};
  clock_gettime(CLOCK_REALTIME, &read_start);
  int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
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
  if (auto listing = cache.Find(key, directory.st_mtim)) return listing->Find(name);
  struct stat st;
  bool settled = false;
  std::shared_ptr<const Listing> listing = ReadListing(at, path, &st, &settled);
  if (listing == nullptr) return {};
  if (settled) cache.Keep(DirectoryKey{st.st_dev, st.st_ino}, st.st_mtim, listing);
  return listing->Find(name);
}

void ForgetDirectoryListings() { Cache().Clear(); }

}  // namespace ktx
