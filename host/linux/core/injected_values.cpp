/*
 * Holds the values injected for a service, by its name, in one table for the whole process. Find
 * reads any_ before taking the lock, so a question costs little while nothing is injected. Each
 * change to the map is made under mutex_, and any_ is set to match before the lock is released.
 */
#include "host/linux/core/injected_values.h"

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ktx {
namespace {

class ValueTable {
 public:
  std::optional<std::vector<uint64_t>> Find(const char* service) {
    if (!any_.load(std::memory_order_acquire)) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(service);
    if (it == values_.end()) return std::nullopt;
    // A copy, so the caller's values stay good when the entry is replaced after the lock is
    // released. An empty list is still an answer, unlike a missing entry.
    return it->second;
  }

  void Set(const char* service, std::vector<uint64_t> values) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_[service] = std::move(values);
    any_.store(true, std::memory_order_release);
  }

  void Clear(const char* service) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.erase(service);
    // Other services may still have values, so the flag falls only with the last entry.
    any_.store(!values_.empty(), std::memory_order_release);
  }

  void ClearAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.clear();
    any_.store(false, std::memory_order_release);
  }

 private:
  std::atomic<bool> any_{false};
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<uint64_t>> values_;
};

ValueTable& Table() {
  static ValueTable* table = new ValueTable;  // lives until exit, on purpose
  return *table;
}

}  // namespace

std::optional<std::vector<uint64_t>> InjectedValues(const char* service) {
  try {
    return Table().Find(service);
  } catch (...) {
    return std::nullopt;
  }
}

void InjectValues(const char* service, std::vector<uint64_t> values) {
  Table().Set(service, std::move(values));
}

void ClearInjectedValues(const char* service) { Table().Clear(service); }

void ClearAllInjectedValues() { Table().ClearAll(); }

}  // namespace ktx
