#include "host/linux/files/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "host/linux/core/ascii.h"
#include "host/linux/files/listing.h"

namespace ktx {
namespace {

std::mutex current_mutex;
std::weak_ptr<ReadAhead> current;
std::atomic<size_t> listings_read{0};

// The host's order of two names: bytes with A-Z upper-cased, a shorter
// name before a longer one it begins, then the bytes as they are.
int CompareNames(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    unsigned char x = static_cast<unsigned char>(UpperAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(UpperAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

bool WalkOrder::operator()(const std::string& a, const std::string& b) const {
  // The components the two have in common in front are passed over, eight
  // bytes at a time: the paths of one walk share most of their length.
  size_t same = 0;
  const size_t shorter = std::min(a.size(), b.size());
  while (same + 8 <= shorter) {
    uint64_t x, y;
    std::memcpy(&x, a.data() + same, 8);
    std::memcpy(&y, b.data() + same, 8);
    if (x != y) break;
    same += 8;
  }
  while (same < shorter && a[same] == b[same]) ++same;
  if (same == a.size() && same == b.size()) return false;
  size_t i = same;
  while (i > 0 && a[i - 1] != '/') --i;
  size_t j = i;
  for (;;) {
    if (i >= a.size()) return j < b.size();  // a lies above b, or is b
    if (j >= b.size()) return false;
    size_t end_a = a.find('/', i), end_b = b.find('/', j);
    if (end_a == std::string::npos) end_a = a.size();
    if (end_b == std::string::npos) end_b = b.size();
    if (int order = CompareNames(std::string_view(a).substr(i, end_a - i),
                                 std::string_view(b).substr(j, end_b - j))) {
      return order < 0;
    }
    i = end_a + 1;
    j = end_b + 1;
  }
}

std::shared_ptr<ReadAhead> ReadAhead::Acquire() {
  const size_t cores = UsableCores();
  if (cores < kFromCores) return nullptr;
  std::lock_guard<std::mutex> lock(current_mutex);
  if (auto running = current.lock()) return running;
  std::shared_ptr<ProbePool> pool = ProbePool::Acquire();
  if (!pool) return nullptr;
  std::shared_ptr<ReadAhead> started(new ReadAhead);
  started->several_helpers_ = cores >= kHelpersFromCores;
  started->pool_ = std::move(pool);
  started->pool_->AddBackground(started.get());
  current = started;
  return started;
}

std::shared_ptr<ReadAhead> ReadAhead::Running() {
  std::lock_guard<std::mutex> lock(current_mutex);
  return current.lock();
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  pool_->RemoveBackground(this);
}

void ReadAhead::NoteLook(const WalkLook& look) {
  if (!several_helpers_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (looks_.size() >= kLooks || std::find(looks_.begin(), looks_.end(), look) != looks_.end()) {
    return;
  }
  looks_.push_back(look);
}

void ReadAhead::Queue(const std::vector<std::string>& paths, dev_t device) {
  if (paths.empty()) return;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& path : paths) {
      if (!position_.empty() && !WalkOrder()(position_, path)) continue;  // gone past
      if (ready_.count(path) != 0 || reading_.count(path) != 0) continue;
      queued_.emplace(path, device);
      // Past the bound, what comes last in the walk is let go, and queued
      // again when the walk takes its parent's listing (LetGoOfQueued).
      if (queued_.size() > kQueuedDirectories) {
        queued_.erase(std::prev(queued_.end()));
        let_go_.store(true, std::memory_order_relaxed);
      }
    }
    wake = starved_;
    starved_ = false;
  }
  if (wake) pool_->WakeForBackground();
}

void ReadAhead::Drop(const std::string& before) {
  // The walk goes forward, so what it has gone past lies at the front, and
  // each name costs one comparison as it goes.
  const WalkOrder order;
  while (!queued_.empty() && order(queued_.begin()->first, before)) queued_.erase(queued_.begin());
  while (!ready_.empty() && order(ready_.begin()->first, before)) ready_.erase(ready_.begin());
}

std::shared_ptr<Listing> ReadAhead::Take(const std::string& path) {
  std::shared_ptr<Listing> taken;
  bool wake;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // With several helper threads, a read of it in progress began before
    // the walk got here and is waited for, but briefly: on a busy machine
    // the thread doing it may be put aside for longer than the walk takes
    // to read the directory itself.
    if (several_helpers_ && reading_.count(path) != 0) {
      read_done_.wait_for(lock, kReadWait, [&] { return reading_.count(path) == 0; });
    }
    if (position_.empty() || WalkOrder()(position_, path)) {
      position_ = path;
      Drop(path);
      // Nothing before `path` is left: it is at the front or nowhere.
      if (!ready_.empty() && ready_.begin()->first == path) {
        taken = std::move(ready_.begin()->second);
        ready_.erase(ready_.begin());
      }
      if (!queued_.empty() && queued_.begin()->first == path) queued_.erase(queued_.begin());
    } else {
      if (auto it = ready_.find(path); it != ready_.end()) {
        taken = std::move(it->second);
        ready_.erase(it);
      }
      queued_.erase(path);
    }
    // Room for half the listings, where the threads had none: they are
    // woken in bursts, not at every listing the walk takes, which would
    // cost the walk a wake-up each time.
    wake = starved_ && !queued_.empty() &&
           ready_.size() + reading_.size() <= kReadyListings / 2;
    if (wake) starved_ = false;
  }
  if (wake) pool_->WakeForBackground();
  return taken;
}

bool ReadAhead::RunOne() noexcept {
  std::string path;
  dev_t device;
  std::vector<WalkLook> looks;
  try {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || queued_.empty() || ready_.size() + reading_.size() >= kReadyListings) {
      starved_ = true;
      return false;
    }
    looks = looks_;
    auto next = queued_.begin();
    path = next->first;
    device = next->second;
    queued_.erase(next);
    reading_.insert(path);
  } catch (...) {
    return false;  // out of memory: the walk reads its directories itself
  }
  std::vector<std::string> subdirectories;
  std::shared_ptr<Listing> listing = Listing::ReadForWalk(path, device, looks, &subdirectories);
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_.erase(path);
    read_done_.notify_all();
    if (listing && !stopping_ && (position_.empty() || !WalkOrder()(path, position_))) {
      try {
        ready_[path] = std::move(listing);
        listings_read.fetch_add(1, std::memory_order_relaxed);
        kept = true;
      } catch (...) {
      }
    }
  }
  // Only below a listing that may be taken: a search of a subdirectory
  // takes its listing only when the parent's listing vouches for it.
  if (kept) {
    try {
      Queue(subdirectories, device);
    } catch (...) {
    }
  }
  return true;
}

size_t ReadAhead::ListingsRead() { return listings_read.load(std::memory_order_relaxed); }

}  // namespace ktx
