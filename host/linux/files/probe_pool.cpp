#include "host/linux/files/probe_pool.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace ktx {
namespace {

// Threads looking at one directory, the caller's included. More gain next
// to nothing where measured (ext4, directories of 100 entries: 4 threads
// look 2.4 times as fast as one, 8 threads 2.5 times), and the machine is
// shared with the program's other work.
constexpr size_t kMaxThreads = 4;
// Indexes handed to a thread at once: few, so that the caller, which waits
// for every thread to finish its run, never waits long for one that the
// scheduler put aside (on a busy machine) in the middle of a long run.
constexpr size_t kRun = 2;

std::mutex pool_mutex;
std::weak_ptr<ProbePool> current_pool;

}  // namespace

size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<size_t>(count) : 1;
}

std::shared_ptr<ProbePool> ProbePool::Acquire() {
  std::lock_guard<std::mutex> lock(pool_mutex);
  if (auto pool = current_pool.lock()) return pool;
  size_t helpers = std::min(UsableCores(), kMaxThreads) - 1;
  if (helpers == 0) return nullptr;
  std::shared_ptr<ProbePool> pool(new ProbePool(helpers));
  if (pool->threads() == 0) return nullptr;
  current_pool = pool;
  return pool;
}

ProbePool::ProbePool(size_t helpers) {
  threads_.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;  // fewer threads; the callers do the rest
    }
  }
}

ProbePool::~ProbePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ProbePool::Take(Job& job, size_t* first, size_t* last) {
  size_t start = job.next.fetch_add(kRun, std::memory_order_relaxed);
  if (start >= job.count) return false;
  *first = start;
  *last = std::min(job.count, start + kRun);
  return true;
}

void ProbePool::RunJob(size_t count, void* work, Step step) {
  std::unique_lock<std::mutex> run(run_mutex_, std::try_to_lock);
  if (!run.owns_lock()) {
    for (size_t i = 0; i < count; ++i) step(work, i);
    return;
  }
  Job job{work, step, count};
  bool sleeping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    ++generation_;
    sleeping = sleepers_ > 0;
  }
  if (sleeping) wake_.notify_all();
  size_t first, last;
  while (Take(job, &first, &last)) {
    for (size_t i = first; i < last; ++i) step(work, i);
  }
  // No thread joins the job from here on; wait for those inside it.
  std::unique_lock<std::mutex> lock(mutex_);
  job_ = nullptr;
  done_.wait(lock, [this] { return busy_ == 0; });
}

void ProbePool::AddBackground(Background* work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    backgrounds_.push_back({work, 0});
    ++background_calls_;
  }
  wake_.notify_all();
}

void ProbePool::RemoveBackground(Background* work) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto slot = [&] {
    return std::find_if(backgrounds_.begin(), backgrounds_.end(),
                        [&](const BackgroundSlot& s) { return s.work == work; });
  };
  done_.wait(lock, [&] { return slot() == backgrounds_.end() || slot()->busy == 0; });
  if (auto it = slot(); it != backgrounds_.end()) backgrounds_.erase(it);
}

void ProbePool::WakeForBackground() {
  bool sleeping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++background_calls_;
    sleeping = sleepers_ > 0;
  }
  // Every sleeping thread: the work that came is often several pieces (a
  // directory's subdirectories, or room for many listings), and a thread
  // that finds none left goes back to sleep.
  if (sleeping) wake_.notify_all();
}

void ProbePool::Serve() {
  unsigned long seen = 0;
  // The background calls known when this thread last found nothing to do.
  unsigned long idle_at = 0;
  for (;;) {
    Job* job = nullptr;
    Background* work = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++sleepers_;
      wake_.wait(lock, [&] {
        return stop_ || (job_ != nullptr && generation_ != seen) ||
               (!backgrounds_.empty() && background_calls_ != idle_at);
      });
      --sleepers_;
      if (stop_) return;
      if (job_ != nullptr && generation_ != seen) {
        seen = generation_;
        job = job_;
        ++busy_;
      } else {
        idle_at = background_calls_;
        BackgroundSlot& slot = backgrounds_[next_background_++ % backgrounds_.size()];
        work = slot.work;
        ++slot.busy;
      }
    }
    if (work != nullptr) {
      // Until it has nothing left; a run that starts meanwhile is joined
      // after the piece in hand.
      bool more = work->RunOne();
      std::lock_guard<std::mutex> lock(mutex_);
      for (BackgroundSlot& slot : backgrounds_) {
        if (slot.work == work) --slot.busy;
      }
      if (more) idle_at = background_calls_ - 1;  // look again at once
      done_.notify_all();
      continue;
    }
    size_t first, last;
    while (Take(*job, &first, &last)) {
      for (size_t i = first; i < last; ++i) job->step(job->work, i);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    done_.notify_all();
  }
}

}  // namespace ktx
