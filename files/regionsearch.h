// SysFileSearch over a large regular file on several threads at once.
//
// The file is cut into regions of a fixed size. Each thread (the caller's
// too, while the region it is to deliver next is not ready) takes the next
// region, reads it (with the bytes around its edges) into a buffer of its
// own and scans it there, so that both the copy out of the file and the
// scan are shared among the threads; the lines found are handed to the
// caller's thread strictly in file order. A region holds the lines that
// start in it: one that runs past its end is tested there, from the bytes
// read behind the region, and the next region begins with the line after
// it. Each region counts its own line ends, so line numbers need no pass
// over the file in front of it.
//
// The lines are the line reader's, with the same rules as a search of the
// file one chunk after the other: the text ends at its first Ctrl-Z or at
// the first read that comes back short (a file cut short meanwhile gives
// the lines of what was read), and a failed read ends it where it stands
// (a line running into what could not be read is still tested on the
// bytes read in front of it).
//
// What a search holds stays bounded whatever the file: a fixed window of
// regions in flight, each with its buffer and room for the lines found in
// it, so the threads wait while the caller is behind.
#pragma once

#include "files/textscan.h"
#include "host/types.h"

namespace tavin {

// The size of the regions, and the smallest file searched in regions:
// below 8 MB, starting the threads and the first touch of their buffers
// cost about what they save (a file of 2 MB took 0.36 ms on 4 threads
// against 0.19 ms on one, 8 MB 1.1 ms against 1.6 ms).
constexpr ULONG kSearchRegion = 262144;
constexpr ULONG kRegionSearchFrom = 32 * kSearchRegion;
// The most threads a search starts, whatever the cores.
constexpr ULONG kMostSearchThreads = 4;

// Where the lines found go, on the caller's thread, in file order.
class FoundLines {
 public:
  virtual ~FoundLines() = default;
  // The line's searched part and its number (counted from 1; 0 when line
  // numbers were not asked for). False stops the search.
  virtual bool Found(const char* line, ULONG length, unsigned long long number) = 0;
};

// The threads a search of a large file may use: the process's cores, at
// most kMostSearchThreads; 1 means searching on the caller's thread alone.
ULONG SearchThreads();

enum class RegionSearch {
  kSearched,    // every line of the text was looked at
  kStopped,     // FoundLines::Found answered false
  kUnreadable,  // the first read failed: nothing was found
  kNotStarted,  // not a regular file, or no thread or buffer could be had:
                // nothing was read or found, the caller searches otherwise
};

// Searches the file open as `handle` from its start, in regions of
// `region` bytes on `threads` threads (at least 1), the caller's among them.
RegionSearch SearchInRegions(HFILE handle, const SearchPattern& pattern, bool line_numbers,
                             ULONG region, ULONG threads, FoundLines& found);

}  // namespace tavin
