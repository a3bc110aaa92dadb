// Setup strings: KEY=VALUE pairs separated by ";" (a trailing ";" is
// allowed), keys without regard to case, blanks around keys and values
// passed over, "^" taking the next character literally ("^;", "^=", "^^",
// "^ " for a blank that is kept).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace ktx {

class SetupValues {
 public:
  // False, with nothing kept, when the text is not of that form: a pair
  // without "=", an empty key, an empty pair between two ";", or a "^" with
  // nothing after it. The empty text is a valid string with no pairs.
  bool Parse(const char* text);

  bool Has(const char* key) const { return values_.count(key) != 0; }
  // The value of a key (given in upper case); a key given twice keeps its
  // last value.
  std::optional<std::string> Get(const char* key) const;
  bool Empty() const { return values_.empty(); }

 private:
  std::map<std::string, std::string> values_;  // upper-case key -> value
};

}  // namespace ktx
