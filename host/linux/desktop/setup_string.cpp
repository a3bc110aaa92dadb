#include "host/linux/desktop/setup_string.h"

#include <cstring>

#include "host/linux/core/ascii.h"

namespace ktx {
namespace {

// A key or value as it is read: its text, and where the characters that
// "^" made literal begin and end, which trimming leaves alone.
class Part {
 public:
  void Add(char c, bool literal) {
    if (literal) {
      if (first_literal_ == std::string::npos) first_literal_ = text_.size();
      last_literal_ = text_.size();
    }
    text_ += c;
  }
  std::string Trimmed() const {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t begin = 0;
    size_t end = text_.size();
    while (begin < end && blank(text_[begin]) && begin < first_literal_) ++begin;
    while (end > begin && blank(text_[end - 1]) &&
           (last_literal_ == std::string::npos || end - 1 > last_literal_)) {
      --end;
    }
    return text_.substr(begin, end - begin);
  }

 private:
  std::string text_;
  size_t first_literal_ = std::string::npos;
  size_t last_literal_ = std::string::npos;
};

}  // namespace

bool SetupValues::Parse(const char* text) {
  values_.clear();
  std::map<std::string, std::string> parsed;
  const size_t length = std::strlen(text);
  size_t i = 0;
  while (i < length) {
    Part key;
    Part value;
    bool in_value = false;
    for (; i < length; ++i) {
      char c = text[i];
      bool literal = false;
      if (c == '^') {
        if (++i == length) return false;
        c = text[i];
        literal = true;
      } else if (c == ';') {
        break;
      } else if (c == '=' && !in_value) {
        in_value = true;
        continue;
      }
      (in_value ? value : key).Add(c, literal);
    }
    // Blanks around a key and a value are passed over, so that
    // "A=1; B=2 ;" reads as its writer meant it; "^ " keeps one.
    std::string name = key.Trimmed();
    if (!in_value || name.empty()) return false;
    parsed[UppercaseAscii(std::move(name))] = value.Trimmed();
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
