#include "tavin/run.h"

#define INCL_RXFUNC
#include <rexxsaa.h>

#include <climits>
#include <string>
#include <string_view>

#include "tavin/exits.h"

namespace tavin {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The exit status of a program whose result is `text`, as the
// interpreter's own command gives it: a whole number whose magnitude fits
// a C int (at most 2147483647), modulo 256 (blanks around it and after
// its sign allowed, an exponent too: "1E3" is 1000); 0 for any other
// result.
int ExitStatusOfResult(std::string_view text) {
  auto skip_blanks = [&text] {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  };
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  skip_blanks();
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
    skip_blanks();
  }
  // The digits, and how many of them stand before the decimal point.
  std::string digits;
  long point = -1;
  while (!text.empty() && (IsDigit(text.front()) || (text.front() == '.' && point < 0))) {
    if (text.front() == '.') {
      point = static_cast<long>(digits.size());
    } else {
      digits += text.front();
    }
    text.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  long integer_digits = point < 0 ? static_cast<long>(digits.size()) : point;
  if (!text.empty() && (text.front() == 'e' || text.front() == 'E')) {
    text.remove_prefix(1);
    bool exponent_negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
      exponent_negative = text.front() == '-';
      text.remove_prefix(1);
    }
    if (text.empty() || !IsDigit(text.front())) return 0;
    long exponent = 0;
    while (!text.empty() && IsDigit(text.front())) {
      if (exponent < 100000) exponent = exponent * 10 + (text.front() - '0');
      text.remove_prefix(1);
    }
    integer_digits += exponent_negative ? -exponent : exponent;
  }
  if (!text.empty()) return 0;
  // A fraction that is not zero makes it no whole number.
  for (long i = integer_digits < 0 ? 0 : integer_digits; i < static_cast<long>(digits.size());
       ++i) {
    if (digits[i] != '0') return 0;
  }
  long value = 0;
  for (long i = 0; i < integer_digits; ++i) {
    int digit = i < static_cast<long>(digits.size()) ? digits[i] - '0' : 0;
    value = value * 10 + digit;
    if (value > INT_MAX) return 0;
  }
  return static_cast<int>((negative ? -value : value) & 0xFF);
}

}  // namespace

int RunProgram(const std::string& path, const std::string& text, int argc, char** argv) {
  std::string joined;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) joined += ' ';
    joined += argv[i];
  }
  RXSTRING argument;
  MAKERXSTRING(argument, joined.data(), joined.size());

  // The text in storage, and no image of it yet.
  RXSTRING instore[2];
  MAKERXSTRING(instore[0], const_cast<char*>(text.data()), text.size());
  MAKERXSTRING(instore[1], nullptr, 0);

  SHORT return_code = 0;
  RXSTRING result;
  MAKERXSTRING(result, nullptr, 0);
  APIRET rc = RexxStart(argc > 0 ? 1 : 0, argc > 0 ? &argument : nullptr, path.c_str(), instore,
                        "SYSTEM", RXCOMMAND, RegisterSystemExits(), &return_code, &result);
  // RexxStart's own return code reads the result as C's atoi would
  // ("3.5" is 3, "1E3" is 1), so the status is read from the result.
  int status = 0;
  if (static_cast<LONG>(rc) < 0) {
    status = static_cast<int>(static_cast<LONG>(rc) & 0xFF);
  } else if (result.strptr != nullptr) {
    status = ExitStatusOfResult(std::string_view(result.strptr, result.strlength));
  }
  if (result.strptr != nullptr) RexxFreeMemory(result.strptr);
  if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
  return status;
}

}  // namespace tavin
