#include "host/linux/desktop/profile_records.h"

#include <cstring>

#include "host/linux/files/names.h"
#include "host/win.h"

namespace ktx {
namespace {

// Name lists are asked for with a buffer that grows until they fit; the
// service refuses a list that does not fit rather than cutting it.
constexpr ULONG kFirstListSize = 65536;
constexpr ULONG kLargestListSize = 16u << 20;
constexpr ULONG kUsualValue = 1024;
constexpr ULONG kLargestValue = 0xFFFF;

bool NameList(const char* application, std::vector<char>& buffer, ULONG* length) {
  return PrfQueryProfileData(HINI_USERPROFILE, application, nullptr, buffer.data(), length) != 0;
}

void SplitNames(const std::vector<char>& buffer, ULONG length, std::vector<std::string>* names) {
  for (size_t at = 0; at < length && buffer[at] != '\0';) {
    size_t end = at;
    while (end < length && buffer[end] != '\0') ++end;
    names->emplace_back(buffer.data() + at, end - at);
    at = end + 1;
  }
}

bool HasApplication(const char* application) {
  for (ULONG size = kFirstListSize; size <= kLargestListSize; size *= 4) {
    std::vector<char> buffer(size);
    ULONG length = size;
    if (!NameList(nullptr, buffer, &length)) continue;
    std::vector<std::string> applications;
    SplitNames(buffer, length, &applications);
    for (const std::string& name : applications) {
      if (name == application) return true;
    }
    return false;
  }
  return false;
}

}  // namespace

std::vector<std::string> ProfileKeys(const char* application) {
  std::vector<std::string> keys;
  for (ULONG size = kFirstListSize; size <= kLargestListSize; size *= 4) {
    std::vector<char> buffer(size);
    ULONG length = size;
    if (NameList(application, buffer, &length)) {
      SplitNames(buffer, length, &keys);
      return keys;
    }
    // A refusal is a list too long for the buffer only when the
    // application is there at all.
    if (size == kFirstListSize && !HasApplication(application)) return keys;
  }
  return keys;
}

std::optional<std::string> ProfileValue(const char* application, const std::string& key) {
  // Paths and module names are short: most values fit the first buffer,
  // and only a refusal there needs the largest one.
  for (ULONG size : {kUsualValue, kLargestValue}) {
    std::string value(size, '\0');
    ULONG length = size;
    if (PrfQueryProfileData(HINI_USERPROFILE, application, key.c_str(), value.data(), &length)) {
      value.resize(length);
      return value;
    }
  }
  return std::nullopt;
}

bool WriteProfileValue(const char* application, const std::string& key, const std::string& value) {
  return PrfWriteProfileData(HINI_USERPROFILE, application, key.c_str(),
                             const_cast<char*>(value.data()),
                             static_cast<ULONG>(value.size())) != 0;
}

bool DeleteProfileKey(const char* application, const std::string& key) {
  return PrfWriteProfileData(HINI_USERPROFILE, application, key.c_str(), nullptr, 0) != 0;
}

std::optional<std::string> FindProfileKey(const char* application, const std::string& name) {
  std::optional<std::string> found;
  for (std::string& key : ProfileKeys(application)) {
    if (key == name) return key;
    if (!found && EqualNoCase(key, name)) found = std::move(key);
  }
  return found;
}

}  // namespace ktx
