#include "host/linux/files/find_pattern.h"

#include "host/linux/core/ascii.h"

namespace ktx {
namespace {

// Wildcard match with one backtracking point: the last "*" seen. Each "*"
// only ever moves forward, so the work is linear in practice and never
// worse than pattern length times name length.
bool MatchWild(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || UpperAscii(pattern[p]) == UpperAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesSearchPattern(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  if (MatchWild(pattern, name)) return true;
  // "NAME.*" stands for NAME with any extension, none included.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return MatchWild(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace ktx
