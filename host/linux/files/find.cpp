// The directory search: DosFindFirst, DosFindNext, DosFindClose.
//
// A search reads its directory once, when it starts (see listing.h): every
// name, and for the entries that the pattern and the search attribute may
// select their stat data and attribute bits, then sorts those it delivers
// (a name without wildcards is looked up instead). DosFindNext only copies
// entries out of that list. The directory is closed again before
// DosFindFirst returns, so an open search holds no file descriptor, a walk
// as deep as the handle table allows never runs out of them, and a
// directory removed while it is searched simply has no more entries to
// give. The memory of a search is that of its own directory, shared with
// the other searches of that directory open at the same time. Entries go
// out at the level the search was started with: FIL_STANDARD, this host's
// FIL_STANDARD64 with the true sizes, or its FIL_NAMESONLY, for which an
// entry is looked at only where the directory read leaves open whether it
// is a directory.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/dos.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/listing.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

// Bytes of one entry in a find buffer before its name, by level.
constexpr ULONG kEntryHeader = offsetof(FILEFINDBUF3, achName);
constexpr ULONG kEntryHeader64 = offsetof(FILEFINDBUF64, achName);
// Searches open at once through HDIR_CREATE; HDIR_SYSTEM comes on top.
constexpr size_t kMaxSearches = 1024;

struct Search {
  std::shared_ptr<Listing> listing;
  std::vector<uint32_t> selected;  // indexes into the listing, in order
  size_t next = 0;
  ULONG level = FIL_STANDARD;  // the record each entry is delivered in
  bool walk = false;           // FIND_WALK: one of a walk's searches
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

  // Runs `work` on the search of `handle` under the table's lock, which
  // also keeps every DosFindNext of one search apart: a call costs one
  // lock, no count of the search's holders. ERROR_INVALID_HANDLE when the
  // handle holds no search.
  template <typename Work>
  APIRET WithSearch(HDIR handle, Work&& work) {
    if (handle < HDIR_SYSTEM || handle > kLast) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(mutex_);
    Search* search = slots_[handle].get();
    return search == nullptr ? ERROR_INVALID_HANDLE : work(*search);
  }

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

// A pattern without wildcards names one entry, the one the case rule of
// names gives it (as on a file system that keeps one entry per name
// whatever its case), so that entry is looked up instead of the whole
// directory being read and sorted: a probe for a name costs the same in
// a directory of a million entries as in one of ten.
bool NamesOneEntry(const std::string& pattern) {
  return !HasWildcard(pattern) && pattern != "." && pattern != "..";
}

// The entries of a new search: the one named, or those of the directory's
// reading.
APIRET CollectEntries(const ResolvedName& directory, const struct stat& directory_st,
                      const std::string& pattern, ULONG wanted, Search& search) {
  if (NamesOneEntry(pattern)) {
    return Listing::SearchNamed(directory, pattern, wanted, &search.listing, &search.selected);
  }
  return Listing::Search(directory, directory_st, pattern, wanted, search.level == FIL_NAMESONLY,
                         search.walk, &search.listing, &search.selected);
}

// The fields the two search records share, all but the sizes.
template <typename Record>
void FillRecord(const Listing& listing, const Listing::Entry& entry, Record* record) {
  record->fdateCreation = entry.status.fdateCreation;
  record->ftimeCreation = entry.status.ftimeCreation;
  record->fdateLastAccess = entry.status.fdateLastAccess;
  record->ftimeLastAccess = entry.status.ftimeLastAccess;
  record->fdateLastWrite = entry.status.fdateLastWrite;
  record->ftimeLastWrite = entry.status.ftimeLastWrite;
  record->attrFile = entry.status.attrFile;
  record->cchName = entry.name_length;
  std::memcpy(record->achName, listing.name(entry).data(), entry.name_length);
  record->achName[entry.name_length] = '\0';
}

// A search written as a host name passes over entries whose name ends in
// a blank: a host name drops such blanks, so the name handed back would
// stand for another entry (names.h).
void PassOverNamesEndingInBlanks(Search& search) {
  std::erase_if(search.selected, [&](uint32_t index) {
    std::string_view name = search.listing->name(search.listing->entry(index));
    return !name.empty() && name.back() == ' ';
  });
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
  while (delivered < wanted && search.next < search.selected.size()) {
    const Listing::Entry& entry = search.listing->entry(search.selected[search.next]);
    ULONG start = delivered == 0 ? 0 : (offset + 3u) & ~3u;
    bool wide = search.level != FIL_STANDARD;
    ULONG length = (wide ? kEntryHeader64 : kEntryHeader) + entry.name_length + 1;
    if (start > size || length > size - start) break;
    if (search.level == FIL_NAMESONLY) {
      // Written in place: the record is mostly zeros.
      unsigned char* record = bytes + start;
      std::memset(record, 0, kEntryHeader64);
      ULONG attributes = Listing::IsDirectory(entry) ? ULONG{FILE_DIRECTORY} : 0;
      std::memcpy(record + offsetof(FILEFINDBUF64, attrFile), &attributes, sizeof attributes);
      record[offsetof(FILEFINDBUF64, cchName)] = entry.name_length;
      std::memcpy(record + kEntryHeader64, search.listing->name(entry).data(), entry.name_length);
      record[kEntryHeader64 + entry.name_length] = '\0';
    } else if (wide) {
      FILEFINDBUF64 record{};
      FillRecord(*search.listing, entry, &record);
      record.cbFile = entry.size;
      record.cbFileAlloc = entry.allocation;
      std::memcpy(bytes + start, &record, length);
    } else {
      FILEFINDBUF3 record{};
      FillRecord(*search.listing, entry, &record);
      record.cbFile = entry.status.cbFile;
      record.cbFileAlloc = entry.status.cbFileAlloc;
      std::memcpy(bytes + start, &record, length);
    }
    if (delivered > 0) {
      ULONG link = start - previous;
      std::memcpy(bytes + previous + offsetof(FILEFINDBUF3, oNextEntryOffset), &link, sizeof link);
    }
    previous = start;
    offset = start + length;
    ++delivered;
    ++search.next;
  }
  if (delivered == 0) {
    return search.next < search.selected.size() ? ERROR_BUFFER_OVERFLOW : ERROR_NO_MORE_FILES;
  }
  *count = delivered;
  return NO_ERROR;
}

}  // namespace
}  // namespace ktx

extern "C" APIRET DosFindFirst(PCSZ pszFileSpec, PHDIR phdir, ULONG flAttribute, PVOID pfindbuf,
                               ULONG cbBuf, PULONG pcFileNames, ULONG ulInfoLevel) {
  using namespace ktx;
  if (auto code = TakeFault("DosFindFirst")) return *code;
  return Guarded([&]() -> APIRET {
    if (pszFileSpec == nullptr || phdir == nullptr || pfindbuf == nullptr ||
        pcFileNames == nullptr || *pcFileNames == 0 ||
        (ulInfoLevel != FIL_STANDARD && ulInfoLevel != FIL_STANDARD64 &&
         ulInfoLevel != FIL_NAMESONLY)) {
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
    struct stat directory_st;
    std::string pattern;
    if (APIRET rc = ResolveSearchSpec(pszFileSpec, &directory, &pattern, &directory_st)) {
      return rc;
    }
    if (pattern.empty()) return ERROR_INVALID_NAME;
    auto search = std::make_shared<Search>();
    search->level = ulInfoLevel;
    search->walk = (flAttribute & FIND_WALK) != 0;
    if (APIRET rc =
            CollectEntries(directory, directory_st, pattern, flAttribute & ~FIND_WALK, *search)) {
      return rc;
    }
    if (directory.form == NameForm::kHost) PassOverNamesEndingInBlanks(*search);
    ULONG count = wanted;
    if (APIRET rc = Deliver(*search, pfindbuf, cbBuf, &count)) return rc;
    if (!table.Install(&handle, std::move(search))) return ERROR_TOO_MANY_OPEN_FILES;
    *phdir = handle;
    *pcFileNames = count;
    return NO_ERROR;
  });
}

extern "C" APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, PULONG pcFilenames) {
  using namespace ktx;
  if (auto code = TakeFault("DosFindNext")) return *code;
  return Guarded([&]() -> APIRET {
    if (pfindbuf == nullptr || pcFilenames == nullptr || *pcFilenames == 0) {
      return ERROR_INVALID_PARAMETER;
    }
    return Searches().WithSearch(
        hDir, [&](Search& search) { return Deliver(search, pfindbuf, cbfindbuf, pcFilenames); });
  });
}

extern "C" APIRET DosFindClose(HDIR hDir) {
  using namespace ktx;
  if (auto code = TakeFault("DosFindClose")) return *code;
  return Guarded(
      [&]() -> APIRET { return Searches().Close(hDir) ? NO_ERROR : ERROR_INVALID_HANDLE; });
}
