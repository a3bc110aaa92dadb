// The directory search: DosFindFirst, DosFindNext, DosFindClose.
//
// A search reads its directory once, when it starts: every entry whose
// name matches the pattern and whose attributes pass the search attribute
// is taken with its stat data and attribute bits, and the list is sorted.
// DosFindNext then only copies entries out of that list (a name without
// wildcards is looked up instead). The directory is closed again before
// DosFindFirst returns, so an open search holds no file descriptor, a walk
// as deep as the handle table allows never runs out of them, and a
// directory removed while it is searched simply has no more entries to
// give. The memory of a search is that of its own directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos.h"
#include "host/linux/files/attributes.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/filetime.h"
#include "host/linux/files/find_pattern.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

// Bytes of one entry in a find buffer before its name.
constexpr ULONG kEntryHeader = offsetof(FILEFINDBUF3, achName);
// Searches open at once through HDIR_CREATE; HDIR_SYSTEM comes on top.
constexpr size_t kMaxSearches = 1024;
// The attribute bits that keep an entry out unless the search asks for them.
constexpr ULONG kExclusiveBits = FILE_HIDDEN | FILE_SYSTEM | FILE_DIRECTORY;

struct FoundEntry {
  FILESTATUS3 status;
  uint32_t name_offset;  // into Search::names
  uint8_t name_length;
};

struct Search {
  std::mutex mutex;
  std::string names;  // the names of all entries, back to back
  std::vector<FoundEntry> entries;
  size_t next = 0;
};

// The per-process handle table. Handle 1 is HDIR_SYSTEM; HDIR_CREATE hands
// out the lowest free handle from 2 on, so handles are reused after close.
class SearchTable {
 public:
  static constexpr HDIR kFirstCreated = 2;
  static constexpr HDIR kLast = kFirstCreated + kMaxSearches - 1;

  std::shared_ptr<Search> Find(HDIR handle) {
    if (handle < HDIR_SYSTEM || handle > kLast) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[handle];
  }

  bool IsOpen(HDIR handle) { return Find(handle) != nullptr; }

  // Puts `search` at `*handle`: a new handle for HDIR_CREATE, else in
  // place of the search the handle held. False when the table is full.
  bool Install(HDIR* handle, std::shared_ptr<Search> search) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (*handle != HDIR_CREATE) {
      slots_[*handle] = std::move(search);
      return true;
    }
    for (HDIR h = kFirstCreated; h <= kLast; ++h) {
      if (!slots_[h]) {
        slots_[h] = std::move(search);
        *handle = h;
        return true;
      }
    }
    return false;
  }

  bool Close(HDIR handle) {
    if (handle < HDIR_SYSTEM || handle > kLast) return false;
    std::shared_ptr<Search> gone;  // released outside the lock
    std::lock_guard<std::mutex> lock(mutex_);
    gone = std::move(slots_[handle]);
    return gone != nullptr;
  }

  bool HasRoom() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (HDIR h = kFirstCreated; h <= kLast; ++h) {
      if (!slots_[h]) return true;
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::array<std::shared_ptr<Search>, kLast + 1> slots_;
};

SearchTable& Searches() {
  static SearchTable* table = new SearchTable;  // lives as long as the process
  return *table;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Byte order after upper-casing A-Z; names equal that way by their bytes.
bool SortsBefore(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(UpperAscii(a[i]));
    auto y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// True when the directory open at `fd` is also one of the directories on
// its own logical path: it was reached through a link back to an ancestor,
// and searching it would let a walk go round for ever.
bool IsLinkBackToAncestor(int fd, const std::string& path) {
  // When the directory's physical path is its logical path, no link lies on
  // the way and no ancestor can be itself: one readlink instead of a stat
  // per ancestor, for the searches of every ordinary walk.
  char proc[32];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  char physical[PATH_MAX];
  ssize_t length = readlink(proc, physical, sizeof physical);
  if (length > 0 && static_cast<size_t>(length) < sizeof physical &&
      std::string_view(physical, static_cast<size_t>(length)) == path) {
    return false;
  }
  struct stat self;
  if (fstat(fd, &self) != 0) return false;
  struct stat st;
  if (stat("/", &st) == 0 && st.st_dev == self.st_dev && st.st_ino == self.st_ino) {
    return path != "/";
  }
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string prefix = path.substr(0, i);
    if (stat(prefix.c_str(), &st) == 0 && st.st_dev == self.st_dev &&
        st.st_ino == self.st_ino) {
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

// A d_type that settles the directory bit without a stat: a plain
// directory or a plain non-directory (never a link, never unknown).
bool KnownNotWanted(unsigned char type, ULONG wanted) {
  if (type == DT_UNKNOWN || type == DT_LNK) return false;
  bool directory = type == DT_DIR;
  if (directory && (wanted & FILE_DIRECTORY) == 0) return true;
  if (!directory && (wanted & MUST_HAVE_DIRECTORY) != 0) return true;
  return false;
}

class SearchBuilder {
 public:
  SearchBuilder(Search& search, const std::string& directory, ULONG wanted)
      : search_(search), directory_(directory), wanted_(wanted) {
    path_ = directory_;
    if (path_.back() != '/') path_ += '/';
    base_length_ = path_.size();
  }

  // Adds the entry `name` of the directory open at `fd` when it is there
  // and selected. `st` may be given for "." and "..".
  void Add(int fd, std::string_view name, const struct stat* given) {
    struct stat st;
    path_.resize(base_length_);
    path_.append(name);
    if (given != nullptr) {
      st = *given;
    } else if (fstatat(fd, path_.c_str() + base_length_, &st, 0) != 0) {
      // A dangling link is a file with the link's own dates and size 0,
      // whether its target is missing, lies below a file or is a ring of
      // links; anything else that cannot be looked at is gone or out of
      // reach.
      if ((errno != ENOENT && errno != ENOTDIR && errno != ELOOP) ||
          fstatat(fd, path_.c_str() + base_length_, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISLNK(st.st_mode)) {
        return;
      }
      st.st_size = 0;
      st.st_blocks = 0;
    }
    ULONG attributes = QueryAttributes(path_, st, name);
    if (!Selected(attributes, wanted_)) return;
    FoundEntry entry;
    FillFileStatus(st, attributes, &entry.status);
    entry.status.attrFile = attributes;
    entry.name_offset = static_cast<uint32_t>(search_.names.size());
    entry.name_length = static_cast<uint8_t>(name.size());
    search_.names.append(name);
    search_.entries.push_back(entry);
  }

 private:
  Search& search_;
  const std::string& directory_;
  ULONG wanted_;
  std::string path_;
  size_t base_length_ = 0;
};

APIRET ReadDirectory(const ResolvedName& directory, const std::string& pattern,
                     ULONG wanted, Search& search) {
  int fd = open(directory.linux_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    return HostCodeFromErrno(error);
  }
  DirectoryStream stream(fdopendir(fd));
  if (stream.get() == nullptr) {
    int error = errno;
    close(fd);
    return HostCodeFromErrno(error);
  }
  if (IsLinkBackToAncestor(fd, directory.linux_path)) return ERROR_PATH_NOT_FOUND;

  SearchBuilder builder(search, directory.linux_path, wanted);
  // "." and ".." lead, in every directory but a drive's root.
  size_t leading = 0;
  if (!directory.is_root) {
    struct stat st;
    if (MatchesSearchPattern(pattern, ".") && fstat(fd, &st) == 0) {
      builder.Add(fd, ".", &st);
    }
    // The logical parent, so that ".." of a directory reached through a
    // link is the directory the link is in.
    const std::string& path = directory.linux_path;
    size_t slash = path.rfind('/');
    std::string parent(path, 0, slash == 0 || slash == std::string::npos ? 1 : slash);
    if (MatchesSearchPattern(pattern, "..") && stat(parent.c_str(), &st) == 0) {
      builder.Add(fd, "..", &st);
    }
    leading = search.entries.size();
  }
  for (;;) {
    errno = 0;
    dirent* entry = readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return HostCodeFromErrno(errno);
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // A name holding "\" cannot be written in host syntax.
    if (name.find('\\') != std::string_view::npos) continue;
    if (KnownNotWanted(entry->d_type, wanted)) continue;
    if (!MatchesSearchPattern(pattern, name)) continue;
    builder.Add(fd, name, nullptr);
  }
  const std::string& names = search.names;
  std::sort(search.entries.begin() + static_cast<std::ptrdiff_t>(leading),
            search.entries.end(), [&names](const FoundEntry& a, const FoundEntry& b) {
              return SortsBefore(std::string_view(names).substr(a.name_offset, a.name_length),
                                 std::string_view(names).substr(b.name_offset, b.name_length));
            });
  return NO_ERROR;
}

// A pattern without wildcards names one entry, the one the case rule of
// names gives it (as on a file system that keeps one entry per name
// whatever its case), so that entry is looked up instead of the whole
// directory being read and sorted: a probe for a name costs the same in
// a directory of a million entries as in one of ten.
bool NamesOneEntry(const std::string& pattern) {
  return !HasWildcard(pattern) && pattern != "." && pattern != "..";
}

APIRET FindNamedEntry(const ResolvedName& directory, const std::string& name,
                      ULONG wanted, Search& search) {
  Descriptor handle(open(directory.linux_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  int fd = handle.get();
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    return HostCodeFromErrno(error);
  }
  if (IsLinkBackToAncestor(fd, directory.linux_path)) return ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (fstat(fd, &st) != 0) return HostCodeFromErrno(errno);
  std::string entry = EntryNamed(fd, st, name);
  if (!entry.empty()) SearchBuilder(search, directory.linux_path, wanted).Add(fd, entry, nullptr);
  return NO_ERROR;
}

// The entries of a new search: the one named, or those of a read of the
// whole directory ("ReadDirectory" lets tests count and fail such reads).
APIRET CollectEntries(const ResolvedName& directory, const std::string& pattern,
                      ULONG wanted, Search& search) {
  if (NamesOneEntry(pattern)) return FindNamedEntry(directory, pattern, wanted, search);
  if (auto code = TakeFault("ReadDirectory")) return *code;
  return ReadDirectory(directory, pattern, wanted, search);
}

// Copies entries into the caller's buffer: as many as asked for and as
// fit, each starting on a 4-byte boundary and linked by its
// oNextEntryOffset (0 in the last). An entry that does not fit stays for
// the next call.
APIRET Deliver(Search& search, PVOID buffer, ULONG size, PULONG count) {
  ULONG wanted = *count;
  *count = 0;
  ULONG delivered = 0;
  ULONG offset = 0;
  ULONG previous = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (delivered < wanted && search.next < search.entries.size()) {
    const FoundEntry& entry = search.entries[search.next];
    ULONG start = delivered == 0 ? 0 : (offset + 3u) & ~3u;
    ULONG length = kEntryHeader + entry.name_length + 1;
    if (start > size || length > size - start) break;
    FILEFINDBUF3 record{};
    record.fdateCreation = entry.status.fdateCreation;
    record.ftimeCreation = entry.status.ftimeCreation;
    record.fdateLastAccess = entry.status.fdateLastAccess;
    record.ftimeLastAccess = entry.status.ftimeLastAccess;
    record.fdateLastWrite = entry.status.fdateLastWrite;
    record.ftimeLastWrite = entry.status.ftimeLastWrite;
    record.cbFile = entry.status.cbFile;
    record.cbFileAlloc = entry.status.cbFileAlloc;
    record.attrFile = entry.status.attrFile;
    record.cchName = entry.name_length;
    std::memcpy(record.achName, search.names.data() + entry.name_offset, entry.name_length);
    record.achName[entry.name_length] = '\0';
    std::memcpy(bytes + start, &record, length);
    if (delivered > 0) {
      ULONG link = start - previous;
      std::memcpy(bytes + previous + offsetof(FILEFINDBUF3, oNextEntryOffset), &link,
                  sizeof link);
    }
    previous = start;
    offset = start + length;
    ++delivered;
    ++search.next;
  }
  if (delivered == 0) {
    return search.next < search.entries.size() ? ERROR_BUFFER_OVERFLOW : ERROR_NO_MORE_FILES;
  }
  *count = delivered;
  return NO_ERROR;
}

}  // namespace
}  // namespace ktx

extern "C" APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute,
                               PVOID pfindbuf, ULONG cbBuf, PULONG pcFileNames,
                               ULONG ulInfoLevel) {
  using namespace ktx;
  if (auto code = TakeFault("DosFindFirst")) return *code;
  return Guarded([&]() -> APIRET {
    if (pszFileSpec == nullptr || phdir == nullptr || pfindbuf == nullptr ||
        pcFileNames == nullptr || *pcFileNames == 0 || ulInfoLevel != FIL_STANDARD) {
      return ERROR_INVALID_PARAMETER;
    }
    SearchTable& table = Searches();
    HDIR handle = *phdir;
    if (handle == HDIR_CREATE) {
      if (!table.HasRoom()) return ERROR_TOO_MANY_OPEN_FILES;
    } else if (handle != HDIR_SYSTEM && !table.IsOpen(handle)) {
      return ERROR_INVALID_HANDLE;
    } else {
      table.Close(handle);  // a handle given again starts a new search
    }
    ULONG wanted = *pcFileNames;
    *pcFileNames = 0;
    ResolvedName directory;
    std::string pattern;
    if (APIRET rc = ResolveSearchSpec(pszFileSpec, &directory, &pattern)) return rc;
    if (pattern.empty()) return ERROR_INVALID_NAME;
    auto search = std::make_shared<Search>();
    if (APIRET rc = CollectEntries(directory, pattern, flAttribute, *search)) return rc;
    ULONG count = wanted;
    if (APIRET rc = Deliver(*search, pfindbuf, cbBuf, &count)) return rc;
    if (!table.Install(&handle, std::move(search))) return ERROR_TOO_MANY_OPEN_FILES;
    *phdir = handle;
    *pcFileNames = count;
    return NO_ERROR;
  });
}

extern "C" APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf,
                              PULONG pcFilenames) {
  using namespace ktx;
  if (auto code = TakeFault("DosFindNext")) return *code;
  return Guarded([&]() -> APIRET {
    if (pfindbuf == nullptr || pcFilenames == nullptr || *pcFilenames == 0) {
      return ERROR_INVALID_PARAMETER;
    }
    std::shared_ptr<Search> search = Searches().Find(hDir);
    if (!search) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(search->mutex);
    return Deliver(*search, pfindbuf, cbfindbuf, pcFilenames);
  });
}

extern "C" APIRET DosFindClose(HDIR hDir) {
  using namespace ktx;
  if (auto code = TakeFault("DosFindClose")) return *code;
  return Guarded([&]() -> APIRET {
    return Searches().Close(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE;
  });
}
