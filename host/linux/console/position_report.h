// The terminal's answer to a position request: ESC [ row ; column R.
#pragma once

#include <cstddef>

namespace ktx {

struct PositionReport {
  int row = 0;  // 1-based, as the terminal counts
  int column = 0;
  size_t begin = 0;  // where the report lies in the bytes searched
  size_t end = 0;
};

// The first whole report in `bytes`, if any.
bool FindPositionReport(const unsigned char* bytes, size_t count, PositionReport* report);

// How many requests went unanswered in time. A terminal far away may still
// answer them; those answers are neither keys nor the answer to a later
// request. Used under InputLock.
size_t& LateReports();

}  // namespace ktx
