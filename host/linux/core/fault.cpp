/*
 * Keeps one table per process of the services that are to fail, and counts their calls. A
 * service's question reads the quiet flag first; unless that is set, it goes through
 * TakeArmedFault to FaultTable::Take, which counts the call and decides whether it fails. The
 * functions that arm, disarm or record change the same table under its mutex and bring the quiet
 * flag up to date. The table is made on first use, and only then are the faults of the environment
 * setting armed.
 */
#include "host/linux/core/fault.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ktx {

namespace fault_detail {
// Must start false: the first question then reaches Table(), which reads KTX_FAULTS. Starting
// true, the setting would go unread until something else touched the table.
std::atomic<bool> quiet{false};
}  // namespace fault_detail

namespace {

struct Fault {
  APIRET code = 0;
  ULONG skip = 0;
  ULONG times = 0;  // 0: without end
  ULONG calls = 0;
};

class FaultTable {
 public:
  // KTX_FAULTS is read once, when the first service asks (Table() makes
  // the table then).
  FaultTable() {
    const char* setting = std::getenv("KTX_FAULTS");
    if (setting != nullptr) ArmFromText(setting);
    UpdateQuiet();
  }

  void ArmFromText(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find(';', start);
      if (end == std::string::npos) end = text.size();
      ParseEntry(text.substr(start, end - start));
      start = end + 1;
    }
  }

  // Calls are numbered from 1 since arming. With skip 2 and times 1, calls 1 and 2 pass, call 3
  // fails and call 4 on pass again; with times 0 there is no upper limit and call 3 on fail.
  std::optional<APIRET> Take(const char* service) {
    if (!armed_.load(std::memory_order_acquire) && !recording_.load(std::memory_order_acquire)) {
      return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (recording_.load(std::memory_order_relaxed)) ++recorded_[service];
    auto it = faults_.find(service);
    if (it == faults_.end()) return std::nullopt;
    Fault& f = it->second;
    ULONG call = ++f.calls;
    if (call <= f.skip) return std::nullopt;
    if (f.times != 0 && call > f.skip + f.times) return std::nullopt;
    return f.code;
  }

  void Arm(const char* service, APIRET code, ULONG skip, ULONG times) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Arming a service again replaces its fault and starts the count anew.
    faults_[service] = Fault{code, skip, times, 0};
    armed_.store(true, std::memory_order_release);
    UpdateQuiet();
  }

  void Disarm(const char* service) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.erase(service);
    armed_.store(!faults_.empty(), std::memory_order_release);
    UpdateQuiet();
  }

  void DisarmAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    armed_.store(false, std::memory_order_release);
    UpdateQuiet();
  }

  void Record(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Turning recording off keeps the counts, so they can be read afterwards.
    if (on) recorded_.clear();
    recording_.store(on, std::memory_order_release);
    UpdateQuiet();
  }

  std::map<std::string, ULONG> Recorded() {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
  }

  ULONG Calls(const char* service) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = faults_.find(service);
    return it == faults_.end() ? 0 : it->second.calls;
  }

 private:
  // One entry: NAME=CODE[@SKIP[*TIMES]]; malformed entries are passed over.
  void ParseEntry(const std::string& entry) {
    size_t eq = entry.find('=');
    if (eq == 0 || eq == std::string::npos) return;
    std::string name = entry.substr(0, eq);
    const char* p = entry.c_str() + eq + 1;
    char* end = nullptr;
    Fault f;
    f.code = static_cast<APIRET>(std::strtoul(p, &end, 10));
    if (end == p) return;
    if (*end == '@') {
      p = end + 1;
      f.skip = static_cast<ULONG>(std::strtoul(p, &end, 10));
      if (*end == '*') {
        p = end + 1;
        f.times = static_cast<ULONG>(std::strtoul(p, &end, 10));
      }
    }
    if (*end != '\0') return;
    faults_[name] = f;
    armed_.store(true, std::memory_order_release);
    UpdateQuiet();
  }

  // Every service asks on every call (TakeFault): with nothing armed or
  // recorded, it reads fault_detail::quiet alone.
  void UpdateQuiet() {
    // Callers hold mutex_, except the constructor, when no other thread can reach the table yet;
    // without the lock, two updates could leave a stale answer behind.
    fault_detail::quiet.store(
        !armed_.load(std::memory_order_acquire) && !recording_.load(std::memory_order_acquire),
        std::memory_order_release);
  }

  std::atomic<bool> armed_{false};
  std::atomic<bool> recording_{false};
  std::mutex mutex_;
  std::unordered_map<std::string, Fault> faults_;
  std::map<std::string, ULONG> recorded_;
};

FaultTable& Table() {
  static FaultTable* table = new FaultTable;  // lives until exit, on purpose
  return *table;
}

}  // namespace

// An allocation that fails in here must not fail the service, so the answer is then that no fault
// is due.
std::optional<APIRET> fault_detail::TakeArmedFault(const char* service) {
  try {
    return Table().Take(service);
  } catch (...) {
    return std::nullopt;
  }
}

void ArmFault(const char* service, APIRET code, ULONG skip, ULONG times) {
  Table().Arm(service, code, skip, times);
}

void DisarmFault(const char* service) { Table().Disarm(service); }

void DisarmAllFaults() { Table().DisarmAll(); }

// The first use of Table() arms KTX_FAULTS before this schedule, so an entry here replaces one of
// the same name from the setting.
void ArmFaults(const std::string& schedule) { Table().ArmFromText(schedule); }

ULONG FaultCalls(const char* service) { return Table().Calls(service); }

void RecordServiceCalls(bool on) { Table().Record(on); }

std::map<std::string, ULONG> RecordedServiceCalls() { return Table().Recorded(); }

}  // namespace ktx
