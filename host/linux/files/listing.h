// One directory as the directory search reads it: every name (each search
// sorts those it delivers in the host's order), each looked at (stat data and attribute bits) the
// first time a search may deliver it.
//
// Searches of the same directory that are open at the same time share one
// listing, so a walk that keeps its last search of a directory open while
// it starts the next one reads the directory once. A listing is shared
// only while the directory is still the one that was read (same identity,
// same modification and change times) and only while some search holds
// it: a search started later reads the directory again, and so sees every
// change made in between. A directory changed within a clock tick of its
// reading, or on a network file system, is not shared (listing_cache.h). A change of an entry
// through the host itself (its attributes, times or contents) ends the sharing as well, since the
// directory does not show it.
//
// A walk searches a subdirectory while the search of its parent is open.
// The parent's listing then tells, from memory, what would otherwise cost
// system calls for every directory of the walk: that no link lies on the
// way (the entry was a directory, not a link, with the inode the
// subdirectory has), that the file system is local, and the attribute
// bits of "." and ".." while their change times are unchanged. Such a
// subdirectory has its own subdirectories looked at while it is open for
// its first search, since the walk's search for them follows, and the
// looking threads it starts are held by the parent's listing as well.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dos.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/files/read_ahead.h"
#include "host/types.h"

namespace ktx {

struct ResolvedName;
class ProbePool;

// Called by the host services that change an entry without changing its
// directory: searches started after it read their directory again.
void NoteEntriesChanged();

class Listing : public std::enable_shared_from_this<Listing> {
 public:
  enum class State : uint8_t { kUnseen, kPresent, kGone };
  struct Entry {
    FILESTATUS3 status;  // sizes above 4294967295 as 4294967295
    uint64_t size;       // the true sizes, for the 64-bit record
    uint64_t allocation;
    ino_t inode;           // d_ino as read
    int64_t changed;       // the change time in nanoseconds, when looked at
    uint32_t name_offset;  // into names_
    uint8_t name_length;
    uint8_t type;  // d_type as read
    State state;
    // The first 8 bytes of the name with A-Z upper-cased, the first in the
    // highest byte, zeros after a shorter name: two names whose keys
    // differ sort as their keys do.
    uint64_t sort_key;
  };

  // Starts a search of `directory`: the listing, shared with an open
  // search of it when one holds it, else read now, and the indexes of the
  // entries that `pattern` and the search attribute `wanted` select, in
  // their order. Entries are looked at (in parallel where there are many)
  // the first time a search may deliver them. Answers ERROR_PATH_NOT_FOUND
  // for a directory that is missing or reached through a link back to one
  // of its ancestors, else the code of a directory that cannot be read.
  // `directory_st` is the directory's stat data as its name was resolved.
  // With `names_only`, an entry is looked at only when its d_type leaves
  // open whether it is a directory (a link or DT_UNKNOWN), or when
  // `wanted` selects by more than the directory bit; IsDirectory then
  // tells what the search needs of it.
  // With `walk`, the search is one of a walk's (read_ahead.h): its
  // subdirectories are read ahead, and a listing read ahead for it is
  // taken when it is still that of the directory.
  static APIRET Search(const ResolvedName& directory, const struct stat& directory_st,
                       const std::string& pattern, ULONG wanted, bool names_only, bool walk,
                       std::shared_ptr<Listing>* listing, std::vector<uint32_t>* selected);

  // Reads the directory at `path` ahead of a walk, on `device`, when it is
  // no link, and looks at the entries other than "." and ".." that the
  // searches `looks` would look at; nullptr when it cannot be read or its
  // reading may not be shared. Sets the paths of its subdirectories.
  static std::shared_ptr<Listing> ReadForWalk(const std::string& path, dev_t device,
                                              const std::vector<WalkLook>& looks,
                                              std::vector<std::string>* subdirectories) noexcept;

  // Starts a search for the one entry `name` names by the case rule of
  // names: only that entry is looked at, the directory is not read (so
  // it need not be readable, only searchable). Never shared.
  static APIRET SearchNamed(const ResolvedName& directory, const std::string& name, ULONG wanted,
                            std::shared_ptr<Listing>* listing, std::vector<uint32_t>* selected);

  const Entry& entry(uint32_t index) const { return entries_[index]; }
  std::string_view name(const Entry& e) const {
    return std::string_view(names_).substr(e.name_offset, e.name_length);
  }
  // Whether a selected entry is a directory: by its d_type where that
  // settles it, else as it was looked at. Reads only what no later look
  // changes, so a search may ask while another looks at the listing.
  static bool IsDirectory(const Entry& e) {
    return TypeSettlesDirectory(e.type) ? e.type == DT_DIR
                                        : (e.status.attrFile & FILE_DIRECTORY) != 0;
  }
  // A d_type that tells a directory from anything else without a stat.
  static bool TypeSettlesDirectory(unsigned char type) {
    return type != DT_UNKNOWN && type != DT_LNK;
  }

  ~Listing() = default;

 private:
  Listing() = default;
  void Begin(const ResolvedName& directory, const struct stat& self);
  void Add(std::string_view name, unsigned char type, ino_t inode);
  // Whether this reading holds `name` as a directory, not a link, with
  // this inode number.
  bool HoldsDirectory(std::string_view name, ino_t inode, size_t* index);
  // The attribute bits of "." (index 0) or ".." (1) as the parent's
  // reading has them, for stat data `st`; false when it cannot tell.
  bool AttributesFromParent(size_t index, const struct stat& st, ULONG* attributes);
  APIRET Read(const ResolvedName& directory, int fd, const struct stat& self);
  // The entries `pattern` and `wanted` select into `*selected`, looked at
  // through `fd`, which is opened here when it is not yet and some are
  // still to be looked at; false when what is there then is no longer the
  // directory that was read. `with_directories` has "." and ".." and the
  // subdirectories looked at as well, selected or not.
  // `names_only` as for Search.
  bool Select(Descriptor& fd, const std::string& pattern, ULONG wanted,
              std::vector<uint32_t>* selected, bool with_directories = false,
              bool names_only = false);
  // The entries `pattern` and `wanted` select, in the host's order where the
  // listing is sorted (else as read), into `*candidates`, and those of them
  // a search must still look at into `*unseen`; arguments as for Select.
  void Candidates(const std::string& pattern, ULONG wanted, bool with_directories,
                  bool names_only, std::vector<uint32_t>* candidates,
                  std::vector<uint32_t>* unseen) const;
  void Look(int fd, Entry& entry) noexcept;
  bool SameDirectory(const struct stat& st) const;
  // Sorts indexes of entries other than "." and ".." in the host's order.
  void SortNamed(std::vector<uint32_t>::iterator from, std::vector<uint32_t>::iterator to) const;
  // The paths of the entries that are directories by their d_type.
  void Subdirectories(std::vector<std::string>* paths) const;
  // A listing read ahead for `directory`, made this search's when it is
  // still that of the directory and its parent's open search vouches for
  // it; false when it is not (the directory is then read).
  bool Adopt(const ResolvedName& directory, const struct stat& directory_st,
             const std::string& pattern, ULONG wanted, bool names_only,
             std::shared_ptr<ReadAhead> ahead, std::vector<uint32_t>* selected);
  // The parent's reading that vouches for the directory `self` at `path`,
  // with the index of its entry there; nullptr when none does.
  static std::shared_ptr<Listing> VouchingParent(const std::string& path, const struct stat& self,
                                                 size_t* index);

  std::mutex mutex_;         // held while entries are looked at
  std::string path_;         // the logical Linux path, as resolved
  std::string prefix_;       // the same with a trailing "/", for the entries' paths
  std::string parent_;       // the logical parent, for ".."
  struct stat self_ {};      // the directory's stat data when read; also "."'s
  uint64_t generation_ = 0;  // of NoteEntriesChanged, when read
  size_t dots_ = 0;          // "." and ".." lead, unsorted
  std::string names_;        // as read, in the order read
  std::string folded_;       // the same with A-Z upper-cased, for sorting
  std::vector<Entry> entries_;
  // Every entry's index, "." and ".." first and the others in the host's
  // order, for a listing read ahead of a walk; else empty (each search
  // sorts what it selects).
  std::vector<uint32_t> sorted_;
  // The indexes of "." and "..", and of the entries whose d_type leaves
  // open that they are directories (a directory, a link, unknown), in the
  // same order: all a search that must deliver directories needs to pass
  // over, where a walk's leaf directories hold nothing but files.
  std::vector<uint32_t> maybe_directories_;
  // Fills maybe_directories_ in the order of sorted_ (or as read): once a
  // listing's entries are all added, and for one read ahead once it is sorted.
  void IndexMaybeDirectories();
  // No symbolic link lies on the path to the directory: its physical path
  // was its logical path when it was read.
  bool link_free_ = false;
  // The directory entries by name, made the first time a search of a
  // subdirectory asks.
  std::unordered_map<std::string_view, uint32_t> directories_;
  bool directories_indexed_ = false;
  // The vouching parent's reading and this directory's entry there, while
  // this reading is first looked at.
  std::shared_ptr<Listing> parent_reading_;
  size_t parent_index_ = 0;
  std::shared_ptr<ProbePool> pool_;
  // The walk's read-ahead, held while this listing is.
  std::shared_ptr<ReadAhead> read_ahead_;
};

}  // namespace ktx
