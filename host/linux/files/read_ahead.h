// Reading a walk's directories ahead of it.
//
// A walk (a search started with the host's FILE_WALK bit) searches the
// subdirectories of each directory next, in the order their names sort.
// As soon as a directory of the walk is read, its subdirectories are
// queued, and the probe pool's threads, while no run of looks needs them,
// read them ahead: the queued directory that comes next in the walk's
// order first, and the subdirectories of what they read queued in turn. A
// search of the walk then takes the listing read ahead for its directory
// instead of reading it, when it is still the directory that was read: the
// same identity and times as the name's resolution finds now (a directory
// replaced, changed or reached otherwise since is read again), vouched for
// by its parent's open search as a directory with no link on its way.
// Only listings that may be shared are read ahead (listing_cache.h:
// settled times, a local file system).
//
// The thread that reads a directory ahead also looks at the entries that
// the walk's searches will look at there (their stat data and attribute
// bits, as noted by NoteLook), so that those system calls run beside the
// walk instead of in front of it. The looks are made while the walk's call
// is in progress, as every look of a search is made after the search
// starts; a change that goes through the host meanwhile has the directory
// read again (NoteEntriesChanged).
//
// What a walk holds stays bounded: at most kReadyListings listings read
// ahead and not yet taken, and kQueuedDirectories names queued; a listing
// or name the walk has gone past is dropped, and a name let go past the
// bound is queued again once the walk takes its parent's listing. The read-ahead lives as long
// as a walk's searches hold it, and takes no thread of its own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/linux/files/probe_pool.h"
#include "host/types.h"

namespace ktx {

class Listing;

// What one of a walk's searches looks at: the entries its pattern and
// search attribute may select, looked at fully unless it is a names-only
// search that selects by the directory bit alone.
struct WalkLook {
  std::string pattern;
  ULONG wanted = 0;
  bool names_only = false;
  bool operator==(const WalkLook&) const = default;
};

// Whether path `a` comes before path `b` in a walk: component by
// component in the host's order, a directory before what lies in it.
struct WalkOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};

class ReadAhead : public ProbePool::Background {
 public:
  static constexpr size_t kReadyListings = 32;
  static constexpr size_t kQueuedDirectories = 1024;
  // A process that may run on fewer cores reads nothing ahead.
  static constexpr size_t kFromCores = 2;
  // From this many cores a walk has several helper threads, which read
  // faster than the walk takes what they read: their reads look at the
  // entries as well, and the walk waits (at most kReadWait) for the read
  // of its directory in progress. With one helper thread the walk gains
  // more by reading such a directory itself meanwhile, and looks at the
  // entries there with the helper's help.
  static constexpr size_t kHelpersFromCores = 3;
  static constexpr std::chrono::microseconds kReadWait{1000};

  // The process's read-ahead, started when none runs; nullptr where the
  // process may run on fewer than kFromCores cores or the pool has no
  // threads to read with.
  static std::shared_ptr<ReadAhead> Acquire();
  // The process's read-ahead when one runs, else nullptr.
  static std::shared_ptr<ReadAhead> Running();

  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // At most this many different searches have their looks made ahead.
  static constexpr size_t kLooks = 4;

  // Notes what a search of the walk looks at, so that the directories read
  // from now on have those entries looked at as they are read.
  void NoteLook(const WalkLook& look);

  // Queues directories to read ahead (absolute Linux paths), on device
  // `device`.
  void Queue(const std::vector<std::string>& paths, dev_t device);

  // Whether names were let go past the bound of the queue: the walk then
  // queues a directory's subdirectories again when it takes the directory's
  // listing, or a whole subtree would go unread ahead.
  bool LetGoOfQueued() const { return let_go_.load(std::memory_order_relaxed); }

  // The listing read ahead for `path`, handed over once; nullptr when there
  // is none yet (a read of it in progress is not waited for). Everything
  // queued or read that comes before `path` in the walk is dropped.
  std::shared_ptr<Listing> Take(const std::string& path);

  bool RunOne() noexcept override;

  // Listings this process has read ahead, for tests.
  static size_t ListingsRead();

 private:
  ReadAhead() = default;
  void Drop(const std::string& before);

  std::shared_ptr<ProbePool> pool_;
  std::mutex mutex_;
  std::condition_variable read_done_;  // a read in progress ended
  std::map<std::string, dev_t, WalkOrder> queued_;
  std::map<std::string, std::shared_ptr<Listing>, WalkOrder> ready_;
  std::set<std::string> reading_;
  std::vector<WalkLook> looks_;
  // From kHelpersFromCores cores: entries are looked at as they are read,
  // and a read in progress is waited for.
  bool several_helpers_ = false;
  std::string position_;  // the directory the walk took last
  std::atomic<bool> let_go_{false};  // names were dropped from a full queue
  bool stopping_ = false;
  // A thread found nothing to read, or no room: it waits to be woken.
  bool starved_ = false;
};

}  // namespace ktx
