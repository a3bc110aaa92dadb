/*
 * Passes batches of stem elements from a making thread to the thread that sets them. Add fills one
 * batch and Seal hands it over by raising sealed_; SetAll flushes the batches in ring order and
 * lowers the count again. That count decides which side may touch a slot, so the mutex serves only
 * sleeping and waking. SetAll returns only after Finish has been called.
 */
#include "frame/stem_feed.h"

#include <chrono>

namespace tavin {

StemFeed::StemFeed(StemOutput& stem) {
  // The batches share one stem, so the numbering runs on from one batch to the next.
  for (auto& batch : ring_) batch = std::make_unique<StemBatch>(stem);
}

bool StemFeed::Add(const char* value, ULONG length, bool trim) {
  if (length > StemBatch::kLongestBatched) {
    // Such an element would go to the pool on its own, from this thread.
    stopped_.store(true);
    return false;
  }
  if (!ring_[filling_]->HasRoomFor(length) && !Seal()) return false;
  if (stopped_.load(std::memory_order_relaxed)) return false;
  ring_[filling_]->Add(value, length, trim);  // it has room: nothing is sent
  return true;
}

bool StemFeed::Seal() {
  if (stopped_.load()) return false;
  const size_t sealed = sealed_.fetch_add(1) + 1;
  filling_ = (filling_ + 1) % kBatches;
  // The setter tests its condition with the mutex held, so a notify under the same mutex cannot
  // fall between its test and its sleep.
  if (sealed >= kBatches / 2 && setter_sleeping_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    setter_wake_.notify_one();
  }
  if (sealed == kBatches) {  // the next slot is still to be set
    std::unique_lock<std::mutex> lock(mutex_);
    maker_sleeping_.store(true);
    maker_wake_.wait(lock, [&] { return stopped_.load() || sealed_.load() <= kBatches / 2; });
    maker_sleeping_.store(false);
  }
  return !stopped_.load();
}

void StemFeed::Finish() {
  // After a Seal the slot being filled is free, so the ring has room.
  if (!stopped_.load() && !ring_[filling_]->Empty()) {
    sealed_.fetch_add(1);
    filling_ = (filling_ + 1) % kBatches;
  }
  finished_.store(true);
  if (setter_sleeping_.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    setter_wake_.notify_one();
  }
}

bool StemFeed::AwaitBriefly() const {
  const auto until = std::chrono::steady_clock::now() + kAwait;
  for (unsigned round = 1;; ++round) {
    if (sealed_.load(std::memory_order_relaxed) > 0 || finished_.load(std::memory_order_relaxed)) {
      return true;
    }
    if (round % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

bool StemFeed::SetAll() {
  bool refused = false;
  for (;;) {
    // The count is read again after finished_: if the last batch and the end both arrive after
    // this first read, the second finds 1 and the loop goes on to set it.
    if (sealed_.load() == 0) {
      // Finish hands the last batch over before it says so.
      if (finished_.load() && sealed_.load() == 0) return !refused;
      if (AwaitBriefly()) continue;
      std::unique_lock<std::mutex> lock(mutex_);
      setter_sleeping_.store(true);
      setter_wake_.wait(lock,
                        [&] { return finished_.load() || sealed_.load() >= kBatches / 2; });
      setter_sleeping_.store(false);
      continue;
    }
    StemBatch& batch = *ring_[setting_];
    // After a refusal the loop keeps emptying slots without setting them, until the making side
    // has finished.
    if (!refused && !batch.Flush()) {
      refused = true;
      stopped_.store(true);
      if (maker_sleeping_.load()) {
        std::lock_guard<std::mutex> lock(mutex_);
        maker_wake_.notify_one();
      }
    }
    // The slot is emptied before the count drops, since the making side may fill it from then on.
    batch.Discard();
    setting_ = (setting_ + 1) % kBatches;
    const size_t sealed = sealed_.fetch_sub(1) - 1;
    if (sealed <= kBatches / 2 && maker_sleeping_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      maker_wake_.notify_one();
    }
  }
}

}  // namespace tavin
