// Value injection for the KTX host.
//
// Some figures a service reports come straight from the running system (the
// kernel's version, a drive's allocation figures) and cannot be set up by a
// test the way a file or a directory can. A service that reads such figures
// asks InjectedValues with its own name first; when a test has injected
// values for it, the service reports those instead of the system's. The
// meaning of the values is the service's own (its header says which).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ktx {

std::optional<std::vector<uint64_t>> InjectedValues(const char* service);

void InjectValues(const char* service, std::vector<uint64_t> values);
void ClearInjectedValues(const char* service);
void ClearAllInjectedValues();

}  // namespace ktx
