// The terminal's answer to a position request: ESC [ row ; column R.
#pragma once

#include <chrono>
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

// Requests whose answer did not come in time. A terminal far away may
// still answer them; such an answer is told by its form wherever it turns
// up (in keys, before the answer to a later request), taken for one of
// these requests, and is never a key nor the answer to a later request.
// One that never comes (it went to another reader) is forgotten after a
// while, so that later answers are used again. Used under InputLock.
class LateAnswers {
 public:
  static LateAnswers& Instance();
  // How many are still expected.
  size_t Expected();
  // A request went unanswered in time.
  void Add();
  // An answer came that may be a late one: true (and one fewer expected)
  // when one was expected.
  bool Match();
  void Clear() { count_ = 0; }

 private:
  static constexpr size_t kMost = 4;
  static constexpr std::chrono::seconds kForgottenAfter{5};
  size_t count_ = 0;
  std::chrono::steady_clock::time_point until_{};
};

}  // namespace ktx
