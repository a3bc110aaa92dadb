// The file-name patterns of the directory search.
//
// Matched without regard to the case of A-Z: "*" matches any run of
// characters (also none), "?" exactly one. "*" and "*.*" match every name,
// and a pattern ending in ".*" also matches the same name without the dot
// and extension, so "README.*" matches "README".
#pragma once

#include <string_view>

namespace ktx {

bool MatchesSearchPattern(std::string_view pattern, std::string_view name);

}  // namespace ktx
