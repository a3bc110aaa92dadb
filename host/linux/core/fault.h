// Fault injection for the KTX host.
//
// Every host service asks TakeFault with its own name before it does any
// work; when a fault is armed for that service, the service fails with the
// armed code at once. Faults are armed by tests through ArmFault, or for a
// whole process through the KTX_FAULTS setting:
//
//   KTX_FAULTS="DosAllocMem=8;DosRead=5@2"
//
// arms DosAllocMem to fail every call with 8 and DosRead to let two calls
// pass and fail every later one with 5. "@S*N" lets S calls pass, then
// fails N calls. Services that answer true/false or a handle fail with
// false or 0; the code is then of no account.
#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>

#include "host/types.h"

namespace ktx {

namespace fault_detail {
// True once KTX_FAULTS has been read while nothing is armed or recorded:
// every service then asks at the cost of one load.
extern std::atomic<bool> quiet;
std::optional<APIRET> TakeArmedFault(const char* service);
}  // namespace fault_detail

// The armed code when the service is to fail on this call.
inline std::optional<APIRET> TakeFault(const char* service) {
  if (fault_detail::quiet.load(std::memory_order_acquire)) return std::nullopt;
  return fault_detail::TakeArmedFault(service);
}

// Arm `service` to let `skip` calls pass, then fail `times` calls with
// `code` (times 0: every later call).
void ArmFault(const char* service, APIRET code, ULONG skip = 0, ULONG times = 0);
void DisarmFault(const char* service);
void DisarmAllFaults();

// Arms what `schedule` lists, written as KTX_FAULTS is, beside what is
// armed already. For tests that take a schedule from elsewhere (the
// fuzzing target decodes one from each input).
void ArmFaults(const std::string& schedule);

// How often the service has been called since it was armed (0 when it is
// not armed); tests use it to check how many probes a function made.
ULONG FaultCalls(const char* service);

// While recording is on, every service that asks TakeFault is counted,
// armed or not, so that a test can learn which services a call reaches.
// Turning it on clears the counts.
void RecordServiceCalls(bool on);
std::map<std::string, ULONG> RecordedServiceCalls();

}  // namespace ktx
