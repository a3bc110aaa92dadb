#include "files/regionsearch.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "files/cores.h"
#include "host/dos.h"

namespace tavin {
namespace {

constexpr char kCtrlZ = '\x1a';
// Read behind a region: enough for the searched part of a line that starts
// in it and runs on, and for the line feed of a pair split at its end.
constexpr ULONG kBehind = kMaxPatternLength + 1;
// Regions in flight for each thread: one being searched, one waiting for
// the caller.
constexpr ULONG kRegionsPerThread = 2;
constexpr size_t kPage = 4096;
// Marks a found line whose bytes are the region's copy of its last line.
constexpr uint32_t kLastLine = UINT32_MAX;

struct FoundEntry {
  uint32_t offset;  // in the region's data, or kLastLine
  uint32_t length;
  uint32_t index;  // the line's place among the region's lines, from 0
};

// One region's buffer and what was found in it.
struct Slot {
  char* buffer = nullptr;  // the byte in front of the region, the region, kBehind more
  FoundEntry* found = nullptr;
  ULONG found_count = 0;
  unsigned long long lines = 0;  // the lines that start in the region
  bool last = false;             // the text ends in this region
  bool failed = false;           // its read failed
  bool ready = false;
  unsigned long long number = 0;  // the region it holds
  char last_line[kMaxPatternLength + 1];
};

// Allocations from the host that free themselves.
class HostMemory {
 public:
  HostMemory() = default;
  ~HostMemory() {
    if (block_ != nullptr) DosFreeMem(block_);
  }
  HostMemory(const HostMemory&) = delete;
  HostMemory& operator=(const HostMemory&) = delete;
  bool Allocate(size_t size) {
    if (size > UINT32_MAX) return false;
    return DosAllocMem(&block_, static_cast<ULONG>(size), PAG_COMMIT | PAG_WRITE) == NO_ERROR;
  }
  char* bytes() const { return static_cast<char*>(block_); }

 private:
  PVOID block_ = nullptr;
};

class Search {
 public:
  Search(HFILE handle, const SearchPattern& pattern, bool line_numbers, ULONG region,
         ULONG slots)
      : handle_(handle), pattern_(pattern), line_numbers_(line_numbers), region_(region),
        slot_count_(slots) {}

  bool Allocate() {
    // A matching line is at least one byte and its line end.
    max_found_ = region_ / 2 + 2;
    // Each buffer starts on a page, as the host's blocks do: the kernel's
    // copy into a buffer off a cache line is much slower on some processors.
    buffer_bytes_ = (1 + static_cast<size_t>(region_) + kBehind + kPage - 1) / kPage * kPage;
    const size_t found_bytes = sizeof(FoundEntry) * max_found_;
    if (!slot_memory_.Allocate(sizeof(Slot) * slot_count_) ||
        !buffer_memory_.Allocate(buffer_bytes_ * slot_count_) ||
        !found_memory_.Allocate(found_bytes * slot_count_)) {
      return false;
    }
    slots_ = reinterpret_cast<Slot*>(slot_memory_.bytes());
    for (ULONG i = 0; i < slot_count_; ++i) {
      Slot* slot = new (slots_ + i) Slot;
      slot->buffer = buffer_memory_.bytes() + buffer_bytes_ * i;
      slot->found = reinterpret_cast<FoundEntry*>(found_memory_.bytes() + found_bytes * i);
    }
    return true;
  }

  // A thread's loop: the next region not yet taken, while there is room.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stop_ || next_ > end_) return;
      if (!HasRoom()) {
        ++waiting_threads_;
        room_.wait(lock);
        --waiting_threads_;
        continue;
      }
      SearchNext(lock);
    }
  }

  // On the caller's thread: the regions' lines in order. While the next
  // region is not searched yet, the caller searches one itself.
  RegionSearch Deliver(FoundLines& found) {
    unsigned long long lines_before = 0;
    for (unsigned long long number = 0;; ++number) {
      Slot& slot = slots_[number % slot_count_];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!(slot.ready && slot.number == number)) {
          if (next_ <= end_ && HasRoom()) {
            SearchNext(lock);
            continue;
          }
          wanted_ = number;
          ready_.wait(lock);
        }
        wanted_ = UINT64_MAX;
      }
      if (slot.failed) {
        // A failed read ends the text where it stands: a line running on
        // into what could not be read is not delivered.
        return number == 0 ? RegionSearch::kUnreadable : RegionSearch::kSearched;
      }
      if (held_ && !found.Found(held_line_, held_length_, held_number_)) {
        return RegionSearch::kStopped;
      }
      held_ = false;
      const char* data = slot.buffer + 1;
      for (ULONG i = 0; i < slot.found_count; ++i) {
        const FoundEntry& entry = slot.found[i];
        const unsigned long long line_number = line_numbers_ ? lines_before + entry.index + 1 : 0;
        if (entry.offset == kLastLine && !slot.last) {
          // Held until the next region was read.
          held_ = true;
          std::memcpy(held_line_, slot.last_line, entry.length);
          held_length_ = entry.length;
          held_number_ = line_number;
          break;
        }
        const char* line = entry.offset == kLastLine ? slot.last_line : data + entry.offset;
        if (!found.Found(line, entry.length, line_number)) return RegionSearch::kStopped;
      }
      lines_before += slot.lines;
      if (slot.last) return RegionSearch::kSearched;
      std::lock_guard<std::mutex> lock(mutex_);
      slot.ready = false;
      delivered_ = number + 1;
      // Waiting threads are woken once half the window is free, not for
      // every region: while the caller is the slower side (a search that
      // finds many lines), they then take up regions in a batch.
      if (waiting_threads_ > 0 && 2 * (delivered_ + slot_count_ - next_) >= slot_count_) {
        room_.notify_all();
      }
    }
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    room_.notify_all();
  }

 private:
  bool HasRoom() const { return next_ < delivered_ + slot_count_; }

  // Takes the next region and searches it, with `lock` let go meanwhile.
  void SearchNext(std::unique_lock<std::mutex>& lock) {
    const unsigned long long number = next_++;
    Slot& slot = slots_[number % slot_count_];
    lock.unlock();
    SearchRegion(number, slot);
    lock.lock();
    slot.ready = true;
    if (slot.last && number < end_) end_ = number;
    if (number == wanted_) ready_.notify_one();
  }

  // Reads `length` bytes at `offset`. A read that a truncation of the file
  // overtook may hand back zeros for what lay past the new end (pages not
  // yet written, dropped while they were read); where the file no longer
  // reaches the last byte read, the bytes are read again, so that a file
  // cut short ends where it was cut.
  APIRET ReadSteady(ULONGLONG offset, char* into, ULONG length, ULONG* got) {
    for (int attempt = 0;; ++attempt) {
      if (APIRET rc = DosReadAt(handle_, offset, into, length, got)) return rc;
      if (*got == 0) return NO_ERROR;
      char last;
      ULONG reached = 0;
      if (APIRET rc = DosReadAt(handle_, offset + *got - 1, &last, 1, &reached)) return rc;
      if (reached == 1) return NO_ERROR;
      if (attempt == 2) {
        *got = 0;  // still shrinking: the text ends in front of it
        return NO_ERROR;
      }
    }
  }

  void SearchRegion(unsigned long long number, Slot& slot) {
    slot.number = number;
    slot.found_count = 0;
    slot.lines = 0;
    slot.last = true;
    slot.failed = true;
    // The data's first byte is the region's; in front of it the byte
    // before the region, or a line end for the file's first region.
    char* front = slot.buffer;
    char* data = slot.buffer + 1;
    const ULONGLONG start = static_cast<ULONGLONG>(number) * region_;
    ULONG got = 0;
    if (number == 0) {
      *front = '\n';
      if (ReadSteady(0, data, region_ + kBehind, &got) != NO_ERROR) return;
    } else {
      if (ReadSteady(start - 1, front, region_ + kBehind + 1, &got) != NO_ERROR) return;
      slot.failed = false;
      if (got == 0 || *front == kCtrlZ) return;  // the text ended in front of it
      --got;
    }
    slot.failed = false;
    long size = got;
    if (const void* stop = std::memchr(data, kCtrlZ, got)) {
      size = static_cast<const char*>(stop) - data;
    }
    slot.last = size < static_cast<long>(region_);
    const long end = slot.last ? size : region_;

    // The first line that starts in the region.
    long first = 0;
    if (*front == '\r') {
      if (size > 0 && data[0] == '\n') first = 1;
    } else if (*front != '\n') {
      const char* line_end = FindLineEnd(data, data + end);
      if (line_end == data + end) return;  // a line from in front runs through it
      first = BehindLineEnd(data, line_end - data, size);
    }
    if (first >= end) return;

    long tail = first;
    if (const char* last_end = FindLastLineEnd(data + first, data + end)) {
      SearchWholeLines(slot, data, first, last_end + 1 - data);
      tail = BehindLineEnd(data, last_end - data, size);
    }
    if (tail < end) {
      // The last line runs past the region (or to the text's end): its
      // searched part from the bytes read behind the region.
      const long limit = tail + static_cast<long>(kMaxPatternLength) < size
                             ? tail + static_cast<long>(kMaxPatternLength)
                             : size;
      const char* line_end = FindLineEnd(data + tail, data + limit);
      const ULONG length = static_cast<ULONG>(line_end - (data + tail));
      std::memcpy(slot.last_line, data + tail, length);
      slot.last_line[length] = '\n';
      const char* next = nullptr;
      ULONG searched = 0;
      if (FindMatchingLine(pattern_, slot.last_line, slot.last_line + length + 1, &searched,
                           &next) != nullptr) {
        slot.found[slot.found_count++] = {kLastLine, searched, static_cast<uint32_t>(slot.lines)};
      }
      ++slot.lines;
    }
  }

  // The offset behind the line end at `at`, a pair's line feed passed
  // over when it was read.
  static long BehindLineEnd(const char* data, long at, long size) {
    if (data[at] == '\r' && at + 1 < size && data[at + 1] == '\n') return at + 2;
    return at + 1;
  }

  // Lines [from, to) of the data, to - 1 being a line end.
  void SearchWholeLines(Slot& slot, const char* data, long from, long to) {
    const char* count_from = data + from;
    const char* at = data + from;
    unsigned long long lines = 0;
    ULONG length = 0;
    while (const char* line = FindMatchingLine(pattern_, at, data + to, &length, &at)) {
      if (line_numbers_) {
        lines += CountLineEnds(count_from, line);
        count_from = line;
      }
      slot.found[slot.found_count++] = {static_cast<uint32_t>(line - data), length,
                                        static_cast<uint32_t>(lines)};
    }
    if (line_numbers_) lines += CountLineEnds(count_from, data + to);
    slot.lines = lines;
  }

  const HFILE handle_;
  const SearchPattern& pattern_;
  const bool line_numbers_;
  const ULONG region_;
  const ULONG slot_count_;
  size_t buffer_bytes_ = 0;
  ULONG max_found_ = 0;
  HostMemory slot_memory_;
  HostMemory buffer_memory_;
  HostMemory found_memory_;
  Slot* slots_ = nullptr;

  std::mutex mutex_;
  std::condition_variable room_;   // a slot was freed, or the search stops
  std::condition_variable ready_;  // a region was searched
  unsigned long long next_ = 0;       // the next region to take
  unsigned long long delivered_ = 0;  // the regions handed over, their slots free
  unsigned long long end_ = UINT64_MAX;  // the first region known to end the text
  unsigned long long wanted_ = UINT64_MAX;  // the region the caller waits for
  ULONG waiting_threads_ = 0;               // threads waiting for room
  bool stop_ = false;

  // The caller's: a region's last line that runs on into the next region.
  bool held_ = false;
  char held_line_[kMaxPatternLength];
  ULONG held_length_ = 0;
  unsigned long long held_number_ = 0;
};

// Joins the threads it started, on every path.
class Threads {
 public:
  explicit Threads(Search& search) : search_(search) {}
  ~Threads() {
    search_.Stop();
    for (ULONG i = 0; i < count_; ++i) threads_[i].join();
  }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  // Starts up to `wanted` threads; answers how many run.
  ULONG Start(ULONG wanted) {
    for (; count_ < wanted && count_ < kMostSearchThreads; ++count_) {
      try {
        threads_[count_] = std::thread([this] { search_.Work(); });
      } catch (...) {
        break;
      }
    }
    return count_;
  }

 private:
  Search& search_;
  std::thread threads_[kMostSearchThreads];
  ULONG count_ = 0;
};

}  // namespace

ULONG SearchThreads() {
  const ULONG cores = UsableCores();
  return cores < kMostSearchThreads ? cores : kMostSearchThreads;
}

RegionSearch SearchInRegions(HFILE handle, const SearchPattern& pattern, bool line_numbers,
                             ULONG region, ULONG threads, FoundLines& found) {
  ULONG probed = 0;
  char byte = 0;
  if (region == 0 || threads == 0 || DosReadAt(handle, 0, &byte, 0, &probed) != NO_ERROR) {
    return RegionSearch::kNotStarted;
  }
  if (threads > kMostSearchThreads) threads = kMostSearchThreads;
  Search search(handle, pattern, line_numbers, region, threads * kRegionsPerThread);
  if (!search.Allocate()) return RegionSearch::kNotStarted;
  // The caller's thread is one of them.
  Threads running(search);
  if (threads > 1 && running.Start(threads - 1) == 0) return RegionSearch::kNotStarted;
  return search.Deliver(found);
}

}  // namespace tavin
