// A stem's elements made on one thread and set on the interpreter's.
//
// Only the thread the interpreter called a function on may reach its
// variable pool, and setting an element there costs about as much as
// finding what goes into it (a walk of a directory tree reads, sorts and
// formats about as long as the pool takes to store the lines). A StemFeed
// lets the two run side by side: the thread that makes the elements adds
// them to batches (StemBatch, numbered in the order added), and the
// interpreter's thread sets each batch as it is handed over, in that order.
// The batches go round a ring of kBatches: the making side waits while
// every one of them is full, so the memory stays bounded however many
// elements there are. Either side sleeps only while the other has filled or
// emptied half the ring, so a list of a million elements costs some
// hundreds of wake-ups, not one per batch.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include "frame/stem.h"

namespace tavin {

class StemFeed {
 public:
  static constexpr size_t kBatches = 8;

  explicit StemFeed(StemOutput& stem);
  StemFeed(const StemFeed&) = delete;
  StemFeed& operator=(const StemFeed&) = delete;

  // The making side. Adds the next element, of at most
  // StemBatch::kLongestBatched bytes, as SetStemItem sets it. Answers false
  // once the setting side has stopped (the pool refused a name): the
  // making side then stops too.
  bool Add(const char* value, ULONG length, bool trim);

  // The making side: no more elements; what waits is handed over. Called
  // once, on every path, when the making ends.
  void Finish();

  // The setting side, on the interpreter's thread: sets every batch as it
  // is handed over, until Finish. Answers false when the pool refused a
  // name (the reason is given, as StemBatch gives it); the batches after it
  // are dropped.
  bool SetAll();

 private:
  // Hands the batch being filled over and moves to the next slot, waiting
  // while the ring is full. False once the setting side has stopped.
  bool Seal();

  // The setting side, with nothing to set: watches for a batch (or the end)
  // for up to kAwait before it sleeps, since the making side hands a batch
  // over every few tens of microseconds while it runs, and a sleep costs
  // both sides a system call and the sleeper the time to be woken. True
  // when there is something to do.
  bool AwaitBriefly() const;
  static constexpr std::chrono::microseconds kAwait{200};

  std::unique_ptr<StemBatch> ring_[kBatches];
  size_t filling_ = 0;             // the making side's slot
  size_t setting_ = 0;             // the setting side's next slot
  std::atomic<size_t> sealed_{0};  // batches handed over and not yet set
  std::atomic<bool> finished_{false};
  std::atomic<bool> stopped_{false};
  // A side that found nothing to do says so before it sleeps; the other
  // wakes it only then (and with the mutex held, so no wake-up is lost).
  std::atomic<bool> maker_sleeping_{false};
  std::atomic<bool> setter_sleeping_{false};
  std::mutex mutex_;
  std::condition_variable maker_wake_;
  std::condition_variable setter_wake_;
};

}  // namespace tavin
