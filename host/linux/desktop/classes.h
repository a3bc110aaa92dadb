// Registered object classes, as the object services see them.
#pragma once

namespace ktx {

// True when the class (not a built-in one) is registered in the user
// profile.
bool IsRegisteredClass(const char* class_name);

}  // namespace ktx
