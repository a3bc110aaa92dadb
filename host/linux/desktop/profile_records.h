// The desktop's bookkeeping in the user profile, through the profile
// service: class registrations (KTX.Classes) and object ids (KTX.Objects).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ktx {

constexpr const char* kClassesApplication = "KTX.Classes";
constexpr const char* kObjectsApplication = "KTX.Objects";

// The keys of an application in the order they were first written; an
// application that is not there has none.
std::vector<std::string> ProfileKeys(const char* application);

// The value of a key, without a closing zero byte; none when absent.
std::optional<std::string> ProfileValue(const char* application, const std::string& key);

bool WriteProfileValue(const char* application, const std::string& key, const std::string& value);
bool DeleteProfileKey(const char* application, const std::string& key);

// The key of the application that equals `name` apart from the case of
// A-Z (the exact one first), or none.
std::optional<std::string> FindProfileKey(const char* application, const std::string& name);

}  // namespace ktx
