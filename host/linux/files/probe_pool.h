// The threads that look at the entries of a directory while it is searched,
// and read a walk's directories ahead of it between those runs.
//
// Looking at an entry (its stat data and its attribute record) is two
// system calls that wait on the file system; a directory of many entries
// has them looked at by several threads at once. The pool is shared by
// every search of the process and lives only as long as a search holds it:
// when the last holder lets go, its threads are stopped and joined, so no
// thread of the directory search outlives its search handles. It never has
// more threads than the cores the process may run on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ktx {

class ProbePool {
 public:
  // The process's pool, started when none runs; nullptr where the process
  // may use a single core only, or no thread can be started.
  static std::shared_ptr<ProbePool> Acquire();

  ~ProbePool();
  ProbePool(const ProbePool&) = delete;
  ProbePool& operator=(const ProbePool&) = delete;

  // Runs work(i) for every i below `count`, on the pool's threads and the
  // calling one, and returns when every call has returned. `work` must not
  // throw. While another thread's run is in progress the caller does all
  // of its work itself.
  template <typename Work>
  void Run(size_t count, Work& work) {
    RunJob(count, &work, [](void* w, size_t i) { (*static_cast<Work*>(w))(i); });
  }

  size_t threads() const { return threads_.size(); }

  // Work the threads take up while no run needs them, one piece at a time.
  class Background {
   public:
    virtual ~Background() = default;
    // Does one piece of the work; false when there was none to do.
    virtual bool RunOne() noexcept = 0;
  };
  void AddBackground(Background* work);
  // Hands out `work` no more, and returns once no thread is inside it.
  void RemoveBackground(Background* work);
  // Tells the threads that background work has come.
  void WakeForBackground();

 private:
  using Step = void (*)(void*, size_t);
  struct Job {
    void* work;
    Step step;
    size_t count;
    std::atomic<size_t> next{0};  // the next index handed out
  };

  explicit ProbePool(size_t helpers);
  void RunJob(size_t count, void* work, Step step);
  void Serve();
  // Takes the next run of indexes of `job`; false when none is left.
  static bool Take(Job& job, size_t* first, size_t* last);

  std::mutex run_mutex_;  // one run at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Job* job_ = nullptr;
  unsigned long generation_ = 0;
  size_t busy_ = 0;      // threads inside the current job
  size_t sleepers_ = 0;  // threads waiting on wake_
  bool stop_ = false;
  struct BackgroundSlot {
    Background* work;
    size_t busy;  // threads inside it
  };
  std::vector<BackgroundSlot> backgrounds_;
  size_t next_background_ = 0;
  unsigned long background_calls_ = 0;  // of WakeForBackground
  std::vector<std::thread> threads_;
};

// The cores the process may run on (its affinity), at least 1.
size_t UsableCores();

}  // namespace ktx
