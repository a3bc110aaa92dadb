/*
 * Finds position reports among input bytes and counts the requests whose answers are overdue. The
 * count lives in the session, and every look at it first drops it once its time is up.
 */
#include "host/linux/console/position_report.h"

#include "host/linux/console/session.h"

namespace ktx {

bool FindPositionReport(const unsigned char* bytes, size_t count, PositionReport* report) {
  for (size_t i = 0; i + 1 < count; ++i) {
    if (bytes[i] != 0x1B || bytes[i + 1] != '[') continue;
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    size_t j = i + 2;
    for (; j < count; ++j) {
      unsigned char c = bytes[j];
      if (c >= '0' && c <= '9') {
        // Stops long digit runs from overflowing: 99999 can still grow to 999999, after which
        // digits are skipped.
        if (numbers[which] < 100000) numbers[which] = numbers[which] * 10 + (c - '0');
        digits = true;
      } else if (c == ';' && which == 0 && digits) {
        which = 1;
        digits = false;
      } else {
        break;
      }
    }
    if (j < count && bytes[j] == 'R' && which == 1 && digits) {
      *report = {numbers[0], numbers[1], i, j + 1};
      return true;
    }
  }
  return false;
}

LateAnswers& LateAnswers::Instance() { return Session().late; }

size_t LateAnswers::Expected() {
  if (count_ > 0 && std::chrono::steady_clock::now() >= until_) count_ = 0;
  return count_;
}

void LateAnswers::Add() {
  // Called for its effect: an expired count must go before the new deadline is set, which would
  // revive it.
  Expected();
  if (count_ < kMost) ++count_;
  until_ = std::chrono::steady_clock::now() + kForgottenAfter;
}

bool LateAnswers::Match() {
  if (Expected() == 0) return false;
  --count_;
  return true;
}

}  // namespace ktx
