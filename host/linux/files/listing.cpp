#include "host/linux/files/listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "host/dos.h"
#include "host/linux/core/ascii.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/attributes.h"
#include "host/linux/files/filetime.h"
#include "host/linux/files/find_pattern.h"
#include "host/linux/files/listing_cache.h"
#include "host/linux/files/names.h"
#include "host/linux/files/probe_pool.h"
#include "host/linux/files/read_ahead.h"

namespace ktx {
namespace {

// The attribute bits that keep an entry out unless the search asks for them.
constexpr ULONG kExclusiveBits = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;
// Below this many entries to look at, handing them to other threads costs
// more than it saves.
constexpr size_t kParallelFrom = 24;
// Bytes of directory entries read from the kernel at once.
constexpr size_t kReadBuffer = 32 * 1024;
// Expired registry slots are cleared once the registry holds this many.
constexpr size_t kRegistrySweep = 64;

// The listings that open searches hold, by the directory's logical path.
class ListingRegistry {
 public:
  std::shared_ptr<Listing> Find(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = listings_.find(path);
    return it == listings_.end() ? nullptr : it->second.lock();
  }
  void Put(const std::string& path, const std::shared_ptr<Listing>& listing) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listings_.size() >= kRegistrySweep) {
      std::erase_if(listings_, [](const auto& slot) { return slot.second.expired(); });
    }
    listings_[path] = listing;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::weak_ptr<Listing>> listings_;
};

ListingRegistry& Registry() {
  static ListingRegistry* registry = new ListingRegistry;  // lives as long as the process
  return *registry;
}

// Byte order after upper-casing A-Z (`folded` holds the names so, at the
// same offsets); names equal that way by their own bytes.
bool SortsBefore(std::string_view folded_a, std::string_view folded_b, std::string_view a,
                 std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  if (int order = std::memcmp(folded_a.data(), folded_b.data(), common)) return order < 0;
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// True when the directory open at `fd` has `path` as its physical path:
// no link lies on the way to it.
bool PhysicalPathIs(int fd, const std::string& path) {
  ProcName proc(fd);
  char physical[PATH_MAX];
  ssize_t length = readlink(proc.text, physical, sizeof physical);
  return length > 0 && static_cast<size_t>(length) < sizeof physical &&
         std::string_view(physical, static_cast<size_t>(length)) == path;
}

// True when the directory `self` is also one of the directories on its own
// logical path: it was reached through a link back to an ancestor, and
// searching it would let a walk go round for ever. A stat per ancestor.
bool IsLinkBackToAncestor(const struct stat& self, const std::string& path) {
  struct stat st;
  if (stat("/", &st) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino) {
    return path != "/";
  }
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (stat(prefix.c_str(), &st) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino) {
      return true;
    }
  }
  return false;
}

// Whether an entry with these attribute bits is delivered for `wanted`.
bool Selected(ULONG attributes, ULONG wanted) {
  if ((attributes & kExclusiveBits & ~wanted) != 0) return false;
  ULONG must_have = (wanted >> 8) & 0xFF;
  return (attributes & must_have) == must_have;
}

// Whether the search attribute selects by the directory bit alone: hidden
// and system entries are wanted, and no bit but the directory bit must be
// set.
bool SelectsByDirectoryBitAlone(ULONG wanted) {
  constexpr ULONG kEither = FILE_HIDDEN | FILE_SYSTEM;
  return (wanted & kEither) == kEither && (((wanted >> 8) & 0xFF) & ~FILE_DIRECTORY) == 0;
}

// A d_type that settles the directory bit without a stat: a plain
// directory or a plain non-directory (never a link, never unknown).
bool KnownNotWanted(unsigned char type, ULONG wanted) {
  if (type == DT_UNKNOWN || type == DT_LNK) return false;
  bool directory = type == DT_DIR;
  if (directory && (wanted & FILE_DIRECTORY) == 0) return true;
  if (!directory && (wanted & MUST_HAVE_DIRECTORY) != 0) return true;
  return false;
}

std::atomic<uint64_t> entries_generation{0};

int64_t ChangeTime(const struct stat& st) {
  return static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

void NoteEntriesChanged() { entries_generation.fetch_add(1, std::memory_order_acq_rel); }

bool Listing::SameDirectory(const struct stat& st) const {
  return st.st_dev == self_.st_dev && st.st_ino == self_.st_ino &&
         SameTime(st.st_mtim, self_.st_mtim) && SameTime(st.st_ctim, self_.st_ctim) &&
         st.st_size == self_.st_size &&
         generation_ == entries_generation.load(std::memory_order_acquire);
}

// The open search of the parent directory vouches for the directory
// `self` at `path` when the parent was read with no link on its way,
// on the same device, and held an entry of that name that was a directory,
// not a link, with that inode number (a directory has one name only). Such
// a directory has no link on its way either, and lies on the parent's
// local file system (only listings of those are shared): what a readlink
// and a look at the file system would tell, from memory, for every
// directory of a walk below its start.
std::shared_ptr<Listing> Listing::VouchingParent(const std::string& path, const struct stat& self,
                                                 size_t* index) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) return nullptr;
  std::shared_ptr<Listing> parent = Registry().Find(path.substr(0, slash == 0 ? 1 : slash));
  if (parent && parent->link_free_ && parent->self_.st_dev == self.st_dev &&
      parent->HoldsDirectory(std::string_view(path).substr(slash + 1), self.st_ino, index)) {
    return parent;
  }
  return nullptr;
}

// "." is the directory's own entry in its parent, ".." the parent's "."
// (neither name is hidden, so their bits do not depend on a name: the
// parent's entry must not have one that is). Both were looked at when the
// parent was searched; their bits stand while the entry's change time is
// the same, since every change of an attribute record or of the mode
// changes it, and no change went through the host since.
bool Listing::AttributesFromParent(size_t index, const struct stat& st, ULONG* attributes) {
  if (!parent_reading_) return false;
  Listing& parent = *parent_reading_;
  size_t at = index == 0 ? parent_index_ : 0;
  if (index == 1 && parent.dots_ == 0) return false;
  std::lock_guard<std::mutex> lock(parent.mutex_);
  const Entry& e = parent.entries_[at];
  if (index == 1 && (st.st_dev != parent.self_.st_dev || st.st_ino != parent.self_.st_ino)) {
    return false;
  }
  if (e.state != State::kPresent || e.changed != ChangeTime(st) ||
      parent.generation_ != entries_generation.load(std::memory_order_acquire) ||
      (index == 0 && parent.name(e).front() == '.')) {
    return false;
  }
  *attributes = e.status.attrFile;
  return true;
}

bool Listing::HoldsDirectory(std::string_view name, ino_t inode, size_t* index) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!directories_indexed_) {
    directories_.reserve(entries_.size() - dots_);
    for (uint32_t i = static_cast<uint32_t>(dots_); i < entries_.size(); ++i) {
      if (entries_[i].type == DT_DIR) directories_.emplace(this->name(entries_[i]), i);
    }
    directories_indexed_ = true;
  }
  auto it = directories_.find(name);
  if (it == directories_.end() || entries_[it->second].inode != inode) return false;
  *index = it->second;
  return true;
}

APIRET Listing::Search(const ResolvedName& directory, const struct stat& directory_st,
                       const std::string& pattern, ULONG wanted, bool names_only, bool walk,
                       std::shared_ptr<Listing>* listing, std::vector<uint32_t>* selected) {
  // A reading that an open search holds is checked against the stat data
  // the name's resolution found; the directory is opened only for entries
  // not looked at yet.
  if (std::shared_ptr<Listing> shared = Registry().Find(directory.linux_path);
      shared && shared->SameDirectory(directory_st)) {
    Descriptor none;
    if (shared->Select(none, pattern, wanted, selected, false, names_only)) {
      *listing = std::move(shared);
      return NO_ERROR;
    }
  }
  // A walk's directory may have been read ahead.
  std::shared_ptr<ReadAhead> ahead = walk ? ReadAhead::Running() : nullptr;
  if (ahead) {
    ahead->NoteLook({pattern, wanted, names_only});
    if (std::shared_ptr<Listing> early = ahead->Take(directory.linux_path)) {
      // Taken as read: the fault point stands for the reading.
      if (auto code = TakeFault("ReadDirectory")) return *code;
      if (early->Adopt(directory, directory_st, pattern, wanted, names_only, ahead, selected)) {
        if (ahead->LetGoOfQueued()) {
          std::vector<std::string> subdirectories;
          early->Subdirectories(&subdirectories);
          ahead->Queue(subdirectories, directory_st.st_dev);
        }
        *listing = std::move(early);
        return NO_ERROR;
      }
    }
  }
  // Every read of a whole directory asks this fault point first, so tests
  // can count and fail them.
  if (auto code = TakeFault("ReadDirectory")) return *code;
  Descriptor fd(open(directory.linux_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    return HostCodeFromErrno(error);
  }
  timespec read_start{};
  clock_gettime(CLOCK_REALTIME, &read_start);
  struct stat self;
  if (fstat(fd.get(), &self) != 0) return HostCodeFromErrno(errno);
  size_t parent_index = 0;
  std::shared_ptr<Listing> parent = VouchingParent(directory.linux_path, self, &parent_index);
  bool vouched = parent != nullptr;
  bool link_free = vouched || PhysicalPathIs(fd.get(), directory.linux_path);
  if (!link_free && IsLinkBackToAncestor(self, directory.linux_path)) {
    return ERROR_PATH_NOT_FOUND;
  }
  std::shared_ptr<Listing> shared(new Listing);
  shared->link_free_ = link_free;
  shared->parent_reading_ = std::move(parent);
  shared->parent_index_ = parent_index;
  if (APIRET rc = shared->Read(directory, fd.get(), self)) return rc;
  shared->IndexMaybeDirectories();
  // Shared only where any change made after the read shows in the
  // directory's times, the same rule as for the case-folded listings.
  if (MayKeepListing(fd.get(), self.st_mtim, read_start, vouched)) {
    Registry().Put(directory.linux_path, shared);
    // A walk's subdirectories are read ahead below a shared listing with no
    // link on its way, which can vouch for them.
    if (walk && link_free) {
      std::vector<std::string> subdirectories;
      shared->Subdirectories(&subdirectories);
      if (!subdirectories.empty() && (ahead || (ahead = ReadAhead::Acquire()))) {
        ahead->NoteLook({pattern, wanted, names_only});
        shared->read_ahead_ = ahead;
        ahead->Queue(subdirectories, self.st_dev);
      }
    }
  }
  // Inside a walk (its parent's search is open) the walk's search for
  // subdirectories follows; its entries are looked at now, through the
  // directory already open, instead of opening it by its path again.
  shared->Select(fd, pattern, wanted, selected, vouched, names_only);
  shared->parent_reading_.reset();  // only while this reading is first looked at
  *listing = std::move(shared);
  return NO_ERROR;
}

bool Listing::Adopt(const ResolvedName& directory, const struct stat& directory_st,
                    const std::string& pattern, ULONG wanted, bool names_only,
                    std::shared_ptr<ReadAhead> ahead, std::vector<uint32_t>* selected) {
  if (!SameDirectory(directory_st)) return false;
  size_t parent_index = 0;
  std::shared_ptr<Listing> parent =
      VouchingParent(directory.linux_path, directory_st, &parent_index);
  if (!parent) return false;
  link_free_ = true;
  parent_reading_ = std::move(parent);
  parent_index_ = parent_index;
  read_ahead_ = std::move(ahead);
  Descriptor none;
  bool same = Select(none, pattern, wanted, selected, true, names_only);
  parent_reading_.reset();
  if (same) Registry().Put(directory.linux_path, shared_from_this());
  return same;
}

std::shared_ptr<Listing> Listing::ReadForWalk(const std::string& path, dev_t device,
                                              const std::vector<WalkLook>& looks,
                                              std::vector<std::string>* subdirectories) noexcept {
  try {
    Descriptor fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return nullptr;
    timespec read_start{};
    clock_gettime(CLOCK_REALTIME, &read_start);
    struct stat self;
    if (fstat(fd.get(), &self) != 0 || self.st_dev != device) return nullptr;
    ResolvedName name;
    name.linux_path = path;
    std::shared_ptr<Listing> early(new Listing);
    if (early->Read(name, fd.get(), self) != NO_ERROR ||
        !MayKeepListing(fd.get(), self.st_mtim, read_start, true)) {
      return nullptr;
    }
    early->Subdirectories(subdirectories);
    // Sorted here, on the reading thread, for every search of the walk.
    early->sorted_.resize(early->entries_.size());
    for (uint32_t i = 0; i < early->sorted_.size(); ++i) early->sorted_[i] = i;
    early->SortNamed(early->sorted_.begin() + static_cast<std::ptrdiff_t>(early->dots_),
                     early->sorted_.end());
    early->IndexMaybeDirectories();
    // "." and ".." are left to the walk's search, which has the parent's
    // reading to tell their bits.
    std::vector<uint32_t> candidates, unseen;
    for (const WalkLook& look : looks) {
      candidates.clear();
      unseen.clear();
      early->Candidates(look.pattern, look.wanted, false, look.names_only, &candidates, &unseen);
      for (uint32_t i : unseen) {
        if (i >= early->dots_ && early->entries_[i].state == State::kUnseen) {
          early->Look(fd.get(), early->entries_[i]);
        }
      }
    }
    return early;
  } catch (...) {
    return nullptr;  // out of memory: the walk reads it itself
  }
}

void Listing::Subdirectories(std::vector<std::string>* paths) const {
  paths->clear();
  for (size_t i = dots_; i < entries_.size(); ++i) {
    if (entries_[i].type == DT_DIR) paths->push_back(prefix_ + std::string(name(entries_[i])));
  }
}

void Listing::Begin(const ResolvedName& directory, const struct stat& self) {
  path_ = directory.linux_path;
  prefix_ = path_;
  if (prefix_.back() != '/') prefix_ += '/';
  self_ = self;
  generation_ = entries_generation.load(std::memory_order_acquire);
}

void Listing::Add(std::string_view name, unsigned char type, ino_t inode) {
  Entry entry{};
  entry.inode = inode;
  entry.name_offset = static_cast<uint32_t>(names_.size());
  entry.name_length = static_cast<uint8_t>(name.size());
  entry.type = type;
  entry.state = State::kUnseen;
  names_.append(name);
  entries_.push_back(entry);
}

APIRET Listing::SearchNamed(const ResolvedName& directory, const std::string& name, ULONG wanted,
                            std::shared_ptr<Listing>* listing, std::vector<uint32_t>* selected) {
  Descriptor fd(open(directory.linux_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    return HostCodeFromErrno(error);
  }
  struct stat self;
  if (fstat(fd.get(), &self) != 0) return HostCodeFromErrno(errno);
  if (!PhysicalPathIs(fd.get(), directory.linux_path) &&
      IsLinkBackToAncestor(self, directory.linux_path)) {
    return ERROR_PATH_NOT_FOUND;
  }
  std::shared_ptr<Listing> one(new Listing);
  one->Begin(directory, self);
  std::string entry = EntryNamed(fd.get(), self, name);
  if (!entry.empty()) one->Add(entry, DT_UNKNOWN, 0);
  one->IndexMaybeDirectories();
  one->Select(fd, "*", wanted, selected);
  *listing = std::move(one);
  return NO_ERROR;
}

APIRET Listing::Read(const ResolvedName& directory, int fd, const struct stat& self) {
  Begin(directory, self);
  // "." and ".." lead, in every directory but a drive's root; ".." is the
  // logical parent, so that of a directory reached through a link is the
  // directory the link is in.
  if (!directory.is_root) {
    size_t slash = path_.rfind('/');
    parent_.assign(path_, 0, slash == 0 || slash == std::string::npos ? 1 : slash);
    Add(".", DT_DIR, self.st_ino);
    Add("..", DT_DIR, 0);
    dots_ = 2;
  }
  // The names straight from the kernel, a buffer at a time.
  alignas(8) char buffer[kReadBuffer];
  for (;;) {
    ssize_t length = getdents64(fd, buffer, sizeof buffer);
    if (length < 0) return HostCodeFromErrno(errno);
    if (length == 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      // A name holding "\" cannot be written in host syntax.
      if (name.find('\\') != std::string_view::npos) continue;
      Add(name, entry->d_type, entry->d_ino);
    }
  }
  // Sorted per search, among the entries it may deliver only: a search
  // for directories never sorts the files of a leaf directory.
  folded_ = names_;
  for (char& c : folded_) c = UpperAscii(c);
  for (Entry& e : entries_) {
    uint64_t key = 0;
    for (size_t i = 0; i < 8; ++i) {
      unsigned char c = i < e.name_length ? static_cast<unsigned char>(folded_[e.name_offset + i]) : 0;
      key = key << 8 | c;
    }
    e.sort_key = key;
  }
  return NO_ERROR;
}

void Listing::IndexMaybeDirectories() {
  maybe_directories_.clear();
  const bool sorted = !sorted_.empty();
  for (uint32_t at = 0; at < entries_.size(); ++at) {
    const uint32_t i = sorted ? sorted_[at] : at;
    if (i < dots_ || entries_[i].type == DT_DIR || !TypeSettlesDirectory(entries_[i].type)) {
      maybe_directories_.push_back(i);
    }
  }
}

// Looks at one entry: its stat data, links followed, and its attribute
// bits. A dangling link is a file with the link's own dates and size 0,
// whether its target is missing, lies below a file or is a ring of links;
// anything else that cannot be looked at is gone or out of reach.
void Listing::Look(int fd, Entry& entry) noexcept {
  entry.state = State::kGone;
  try {
    std::string_view own = name(entry);
    size_t index = static_cast<size_t>(&entry - entries_.data());
    char relative[NAME_MAX + 1];
    std::memcpy(relative, own.data(), own.size());
    relative[own.size()] = '\0';
    // ".." is the logical parent: with no link on the way that is the
    // physical one, looked at through the directory; else by its path.
    // Without the directory open (only "." and ".." to look at), both go
    // by their paths.
    bool logical_parent = index == 1 && (!link_free_ || fd < 0);
    struct stat st;
    if (index < dots_) {
      if (index == 0) {
        st = self_;  // as read, like the names
      } else if ((logical_parent ? stat(parent_.c_str(), &st) : fstatat(fd, "..", &st, 0)) != 0) {
        return;
      }
    } else if (fstatat(fd, relative, &st, 0) != 0) {
      if ((errno != ENOENT && errno != ENOTDIR && errno != ELOOP) ||
          fstatat(fd, relative, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
        return;
      }
      st.st_size = 0;
      st.st_blocks = 0;
    }
    ULONG attributes;
    if (index >= dots_ || !AttributesFromParent(index, st, &attributes)) {
      EntryName at = logical_parent         ? EntryName{-1, "", parent_}
                     : index == 0 && fd < 0 ? EntryName{-1, "", path_}
                                            : EntryName{fd, relative, prefix_};
      attributes = QueryAttributesAt(at, st, own);
    }
    FillFileStatus(st, attributes, &entry.status);
    entry.status.attrFile = attributes;
    LargeSizes sizes = LargeSizesOf(st);
    entry.size = sizes.size;
    entry.allocation = sizes.allocation;
    entry.changed = ChangeTime(st);
    entry.state = State::kPresent;
  } catch (...) {
    entry.state = State::kGone;  // out of memory: passed over, as if unreadable
  }
}

void Listing::SortNamed(std::vector<uint32_t>::iterator from,
                        std::vector<uint32_t>::iterator to) const {
  // Sorted by key first, as plain numbers beside their indexes (no look
  // at an entry per comparison); only runs of equal keys then need their
  // names compared. A name holds no zero byte, so a key of zeros after a
  // shorter name's end sorts it before a longer one it begins, as
  // SortsBefore does.
  const size_t count = static_cast<size_t>(to - from);
  if (count < 2) return;
  std::vector<std::pair<uint64_t, uint32_t>> keyed(count);
  for (size_t i = 0; i < count; ++i) keyed[i] = {entries_[from[i]].sort_key, from[i]};
  std::sort(keyed.begin(), keyed.end());
  std::string_view folded(folded_);
  auto by_name = [&](const std::pair<uint64_t, uint32_t>& x,
                     const std::pair<uint64_t, uint32_t>& y) {
    const Entry& a = entries_[x.second];
    const Entry& b = entries_[y.second];
    return SortsBefore(folded.substr(a.name_offset, a.name_length),
                       folded.substr(b.name_offset, b.name_length), name(a), name(b));
  };
  for (size_t run = 0; run < count;) {
    size_t end = run + 1;
    while (end < count && keyed[end].first == keyed[run].first) ++end;
    if (end - run > 1) std::sort(keyed.begin() + run, keyed.begin() + end, by_name);
    run = end;
  }
  for (size_t i = 0; i < count; ++i) from[i] = keyed[i].second;
}

void Listing::Candidates(const std::string& pattern, ULONG wanted, bool with_directories,
                         bool names_only, std::vector<uint32_t>* candidates,
                         std::vector<uint32_t>* unseen) const {
  // Names only: an entry whose d_type settles the directory bit is
  // selected by it, when that is the only bit the search selects by.
  const bool by_type = names_only && SelectsByDirectoryBitAlone(wanted);
  // Subdirectories are looked at ahead only for a search that may deliver
  // directories: the walk's own searches of them then follow.
  with_directories = with_directories && !by_type && (wanted & FILE_DIRECTORY) != 0;
  // In the host's order already where the listing was sorted when read.
  // A search that must deliver directories passes over the entries that
  // are known not to be: whatever they are, it neither selects nor looks
  // at them.
  const bool sorted = !sorted_.empty();
  const bool directories_only = (wanted & MUST_HAVE_DIRECTORY) != 0;
  const size_t count = directories_only ? maybe_directories_.size() : entries_.size();
  for (uint32_t at = 0; at < count; ++at) {
    const uint32_t i = directories_only ? maybe_directories_[at] : sorted ? sorted_[at] : at;
    const Entry& e = entries_[i];
    bool candidate = !KnownNotWanted(e.type, wanted) && MatchesSearchPattern(pattern, name(e));
    if (candidate) candidates->push_back(i);
    if (e.state == State::kUnseen && ((candidate && !(by_type && TypeSettlesDirectory(e.type))) ||
                                      (with_directories && (i < dots_ || e.type == DT_DIR)))) {
      unseen->push_back(i);
    }
  }
}

bool Listing::Select(Descriptor& fd, const std::string& pattern, ULONG wanted,
                     std::vector<uint32_t>* selected, bool with_directories, bool names_only) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool by_type = names_only && SelectsByDirectoryBitAlone(wanted);
  std::vector<uint32_t> candidates;
  std::vector<uint32_t> unseen;
  Candidates(pattern, wanted, with_directories, names_only, &candidates, &unseen);
  // "." and ".." lead as they are; the others go in the host's order.
  auto first_named =
      std::find_if(candidates.begin(), candidates.end(), [this](uint32_t i) { return i >= dots_; });
  if (sorted_.empty()) SortNamed(first_named, candidates.end());
  // "." and ".." alone of a directory with no link on its way are looked
  // at by their paths: the directory is not opened for them.
  const bool dots_only = link_free_ && std::all_of(unseen.begin(), unseen.end(),
                                                   [this](uint32_t i) { return i < dots_; });
  if (!unseen.empty() && !fd.valid() && !dots_only) {
    fd.Reset(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!fd.valid() || fstat(fd.get(), &st) != 0 || !SameDirectory(st)) return false;
  }
  auto look = [&](size_t i) { Look(fd.get(), entries_[unseen[i]]); };
  if (unseen.size() >= kParallelFrom && !pool_) {
    pool_ = ProbePool::Acquire();
    // The vouching parent holds the threads as well, so that the walk's
    // other subdirectories find them running instead of starting their
    // own: they stop when the parent's search closes.
    if (pool_ && parent_reading_) {
      std::lock_guard<std::mutex> parent_lock(parent_reading_->mutex_);
      if (!parent_reading_->pool_) parent_reading_->pool_ = pool_;
    }
  }
  if (unseen.size() >= kParallelFrom && pool_) {
    pool_->Run(unseen.size(), look);
  } else {
    for (size_t i = 0; i < unseen.size(); ++i) look(i);
  }
  selected->clear();
  selected->reserve(candidates.size());
  for (uint32_t i : candidates) {
    const Entry& e = entries_[i];
    if (e.state == State::kPresent) {
      if (Selected(e.status.attrFile, wanted)) selected->push_back(i);
    } else if (by_type && e.state == State::kUnseen && TypeSettlesDirectory(e.type)) {
      if (Selected(e.type == DT_DIR ? ULONG{FILE_DIRECTORY} : 0, wanted)) selected->push_back(i);
    }
  }
  return true;
}

}  // namespace ktx
