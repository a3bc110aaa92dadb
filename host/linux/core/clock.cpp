// DosGetDateTime: the local clock, hundredths included, or the fixed time
// of KTX_CLOCK (clock.h).
#include "host/linux/core/clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/dos.h"
#include "host/linux/core/fault.h"

namespace ktx {
namespace {

// The record for a local time. The zone is minutes west of Greenwich,
// positive where the local time is earlier, as the host counts it.
DATETIME DateTimeOf(const struct tm& local, long nanoseconds) {
  DATETIME dt{};
  dt.hours = static_cast<UCHAR>(local.tm_hour);
  dt.minutes = static_cast<UCHAR>(local.tm_min);
  // struct tm may carry a leap second as 60; the record then shows 59.
  dt.seconds = static_cast<UCHAR>(local.tm_sec > 59 ? 59 : local.tm_sec);
  dt.hundredths = static_cast<UCHAR>(nanoseconds / 10'000'000);
  dt.day = static_cast<UCHAR>(local.tm_mday);
  dt.month = static_cast<UCHAR>(local.tm_mon + 1);
  dt.year = static_cast<USHORT>(local.tm_year + 1900);
  // tm_gmtoff counts seconds east of Greenwich, so the sign is turned: an hour east, 3600, gives
  // -60, and five hours west, -18000, gives 300.
  dt.timezone = static_cast<SHORT>(-local.tm_gmtoff / 60);
  dt.weekday = static_cast<UCHAR>(local.tm_wday);
  return dt;
}

// Reads HH:MM:SS with an optional .hh behind it. The outputs may be partly written when it answers
// false, so they count only on true.
bool ParseTimeOfDay(const char* text, int* hours, int* minutes, int* seconds, int* hundredths) {
  int consumed = 0;
  *hundredths = 0;
  if (std::sscanf(text, "%2d:%2d:%2d%n", hours, minutes, seconds, &consumed) != 3) {
    return false;
  }
  text += consumed;
  if (*text == '.') {
    ++text;
    // The second character is looked at only when the first is a digit, so nothing past the
    // closing null is read. ".5" fails here, ".567" at the check for the end below.
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') {
      return false;
    }
    *hundredths = (text[0] - '0') * 10 + (text[1] - '0');
    text += 2;
  }
  return *text == '\0' && *hours >= 0 && *hours <= 23 && *minutes >= 0 && *minutes <= 59 &&
         *seconds >= 0 && *seconds <= 59;
}

}  // namespace

std::optional<DATETIME> ParseClockSetting(const char* setting) {
  if (setting == nullptr || setting[0] == '\0') return std::nullopt;
  struct tm local {};
  const char* time_text = setting;
  // A time alone can be 11 characters long too: "12:34:56.78" has '8' at index 10, so only the
  // separator there tells a date.
  bool has_date = std::strlen(setting) > 10 && (setting[10] == ' ' || setting[10] == 'T');
  if (has_date) {
    int year = 0, month = 0, day = 0, consumed = 0;
    if (std::sscanf(setting, "%4d-%2d-%2d%n", &year, &month, &day, &consumed) != 3 ||
        consumed != 10 || month < 1 || month > 12 || day < 1 || day > 31) {
      return std::nullopt;
    }
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    time_text = setting + 11;
  } else {
    time_t now = std::time(nullptr);
    if (localtime_r(&now, &local) == nullptr) return std::nullopt;
  }
  int hours, minutes, seconds, hundredths;
  if (!ParseTimeOfDay(time_text, &hours, &minutes, &seconds, &hundredths)) {
    return std::nullopt;
  }
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  // The flag taken from the present moment may not hold at the time asked for; -1 has mktime work
  // out daylight saving itself.
  local.tm_isdst = -1;
  // mktime fills the weekday and the zone of that day.
  if (mktime(&local) == static_cast<time_t>(-1)) return std::nullopt;
  // mktime may move a time that a clock change skips, such as 02:30 to 03:30, so the time asked
  // for is put back.
  local.tm_hour = hours;
  local.tm_min = minutes;
  local.tm_sec = seconds;
  return DateTimeOf(local, hundredths * 10'000'000L);
}

}  // namespace ktx

extern "C" APIRET DosGetDateTime(PDATETIME pdt) {
  if (auto code = ktx::TakeFault("DosGetDateTime")) return *code;
  if (pdt == nullptr) return ERROR_INVALID_PARAMETER;
  if (auto fixed = ktx::ParseClockSetting(std::getenv("KTX_CLOCK"))) {
    *pdt = *fixed;
    return NO_ERROR;
  }
  struct timespec now {};
  // One reading gives both the seconds and the nanoseconds, so the hundredths belong to the second
  // reported.
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local {};
  if (localtime_r(&now.tv_sec, &local) == nullptr) return ERROR_INVALID_PARAMETER;
  *pdt = ktx::DateTimeOf(local, now.tv_nsec);
  return NO_ERROR;
}
