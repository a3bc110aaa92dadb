#include "host/linux/desktop/setup_string.h"

#include <cstring>

#include "host/linux/core/ascii.h"

namespace ktx {

bool SetupValues::Parse(const char* text) {
  values_.clear();
  std::map<std::string, std::string> parsed;
  const size_t length = std::strlen(text);
  size_t i = 0;
  while (i < length) {
    std::string key;
    std::string value;
    bool in_value = false;
    for (; i < length; ++i) {
      char c = text[i];
      if (c == '^') {
        if (++i == length) return false;
        c = text[i];
      } else if (c == ';') {
        break;
      } else if (c == '=' && !in_value) {
        in_value = true;
        continue;
      }
      (in_value ? value : key) += c;
    }
    // Blanks around a key are passed over, so that "A=1; B=2" reads as
    // its writer meant it.
    const size_t first = key.find_first_not_of(' ');
    if (!in_value || first == std::string::npos) return false;
    key = key.substr(first, key.find_last_not_of(' ') - first + 1);
    parsed[UppercaseAscii(std::move(key))] = std::move(value);
    ++i;  // past the ";"
  }
  values_ = std::move(parsed);
  return true;
}

std::optional<std::string> SetupValues::Get(const char* key) const {
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

}  // namespace ktx
