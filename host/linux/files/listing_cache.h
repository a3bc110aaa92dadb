// Lookups without regard to the case of A-Z, through case-folded
// directory listings kept in memory.
//
// A wrong-case name would otherwise cost a read of its whole directory on
// every lookup. A directory's listing is read once, indexed by its names
// with A-Z upper-cased, and kept under the directory's identity (device
// and inode) with its modification time; a lookup uses it while the
// directory's modification time is unchanged, so an entry made, removed or
// renamed since makes the next lookup read the directory again. A listing
// read within a clock tick of the directory's last change is used once and
// not kept, since a change within the same tick would leave the time as it
// is; so is one of a network file system, whose times and stat data may
// come late or from another clock. A listing may also be kept under a
// watch of its directory instead (FindEntryNoCaseFollowed). The cache
// holds a bounded number of listings and names, the least recently used
// going first, and may be used from several threads at once.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace ktx {

// The entry of a directory equal to `name` apart from the case of A-Z;
// the one that sorts first byte-wise when several are; empty when there is
// none or the directory cannot be read. `at` and `path` open the directory
// as openat() does; `directory` is its stat data as the caller has it,
// links followed. Every read of a whole directory asks the fault point
// "ReadDirectory" first, so tests can count and fail them.
std::string FindEntryNoCase(int at, const char* path, const struct stat& directory,
                            std::string_view name);

// As FindEntryNoCase, for a caller that looks names up in one directory
// while it keeps changing it (a run of creates, where every change would
// otherwise make the next lookup read the whole directory again): on a
// local file system the listing is kept under a watch of the directory
// (inotify), and every entry made, removed or renamed there since, by any
// process, is applied to it before the next lookup. A listing whose
// changes pass its own size is read again, so a run of lookups and changes
// costs the same per lookup in a directory of 10 entries or 100,000.
// Where no watch can be had, it is FindEntryNoCase.
std::string FindEntryNoCaseFollowed(int at, const char* path, const struct stat& directory,
                                    std::string_view name);

// Whether a listing read at `read_start` of the directory open at `fd`,
// with this modification time unchanged during the read, may be used
// again: the directory's last change is more than a tick of its clock
// older than the read, so every later change shows, and the file system
// is local (which the caller may already know: `known_local`).
bool MayKeepListing(int fd, const timespec& modified, const timespec& read_start,
                    bool known_local = false);

// Forgets every listing (for tests).
void ForgetDirectoryListings();

}  // namespace ktx
