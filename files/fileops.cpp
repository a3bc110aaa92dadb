// Simple file and directory operations: SysFileDelete, SysMkDir, SysRmDir,
// SysSearchPath and SysTempFileName.
#include <cstring>

#include "frame/brackets.h"
#include "frame/call.h"
#include "frame/format.h"
#include "frame/functions.h"
#include "host/dos.h"

namespace tavin {
namespace {

constexpr ULONG kMaxTemplate = 512;
constexpr ULONG kMaxPlaceholders = 5;
constexpr ULONG kSearchBufferSize = 256;
constexpr ULONG kProbeBufferSize = 286;
constexpr ULONG kFullNameSize = 260;
constexpr ULONG kProbeAttributes =
    FILE_ARCHIVED | FILE_DIRECTORY | FILE_SYSTEM | FILE_HIDDEN | FILE_READONLY;

constexpr ULONG kPowersOfTen[kMaxPlaceholders + 1] = {1, 10, 100, 1000, 10000, 100000};
constexpr const char* kDigitFormats[kMaxPlaceholders + 1] = {"",     "%01u", "%02u",
                                                             "%03u", "%04u", "%05u"};

// The first number tried: a linear congruential step from the hundredths of
// a second since midnight, so that names made close together spread out.
ULONG StartNumber(const DATETIME& now, ULONG number_space) {
  ULONG t = ((static_cast<ULONG>(now.hours) * 60 + now.minutes) * 60 + now.seconds) * 100 +
            now.hundredths;
  return (t * 1664525u + 1u) % number_space;
}

// Writes the template into `candidate` with the placeholders replaced, left
// to right, by the digits of `number`. A candidate that begins with "/" is
// a Linux path, and REXX's own stream functions read a "\" in it as part
// of a name: its separators are all written "/", as the host reads them.
void BuildCandidate(const char* pattern, char filter, ULONG placeholders, ULONG number,
                    char* candidate) {
  char digits[kMaxPlaceholders + 1];
  FormatText(digits, sizeof digits, kDigitFormats[placeholders], {number});
  ULONG next_digit = 0;
  size_t i = 0;
  for (; pattern[i] != '\0'; ++i) {
    candidate[i] = pattern[i] == filter ? digits[next_digit++] : pattern[i];
  }
  candidate[i] = '\0';
  if (candidate[0] == '/') {
    for (char* p = candidate; *p != '\0'; ++p) {
      if (*p == '\\') *p = '/';
    }
  }
}

// The digit of `number` that replaces placeholder `index`, 0 the leftmost.
ULONG DigitAt(ULONG number, ULONG placeholders, ULONG index) {
  return number / kPowersOfTen[placeholders - 1 - index] % 10;
}

bool QueryFullName(const char* candidate, char* full_name) {
  HardErrorSuppression no_prompts;
  return DosQueryPathInfo(candidate, FIL_QUERYFULLNAME, full_name, kFullNameSize) == NO_ERROR;
}

// The placeholders whose digits the name does not depend on. A ".." after
// a placeholder cancels it ("T:\?????\..\sub" is T:\sub whatever the
// digits), and numbers that differ only in such digits would probe the
// same entry again: each placeholder whose change leaves the full name of
// the first candidate as it is gets marked, and only numbers with the
// first candidate's digits in those places are probed. Without a ".." after
// the first placeholder, or when the full name cannot be had, every
// placeholder counts.
void FindCancelledPlaceholders(const char* pattern, char filter, ULONG placeholders, ULONG start,
                               bool* cancelled, char* candidate) {
  char first[kFullNameSize];
  char other[kFullNameSize];
  for (ULONG i = 0; i < placeholders; ++i) cancelled[i] = false;
  if (std::strstr(std::strchr(pattern, filter), "..") == nullptr) return;
  BuildCandidate(pattern, filter, placeholders, start, candidate);
  if (!QueryFullName(candidate, first)) return;
  for (ULONG i = 0; i < placeholders; ++i) {
    ULONG weight = kPowersOfTen[placeholders - 1 - i];
    ULONG digit = DigitAt(start, placeholders, i);
    ULONG changed = start - digit * weight + (digit + 1) % 10 * weight;
    BuildCandidate(pattern, filter, placeholders, changed, candidate);
    cancelled[i] = QueryFullName(candidate, other) && std::strcmp(first, other) == 0;
  }
}

bool SameInCancelledPlaces(ULONG number, ULONG start, ULONG placeholders, const bool* cancelled) {
  for (ULONG i = 0; i < placeholders; ++i) {
    if (cancelled[i] && DigitAt(number, placeholders, i) != DigitAt(start, placeholders, i)) {
      return false;
    }
  }
  return true;
}

// Asks the host for any entry of that name; directories and hidden and
// system files make a name as taken as a plain file does.
APIRET ProbeName(const char* candidate) {
  HardErrorSuppression no_prompts;
  alignas(ULONG) unsigned char found[kProbeBufferSize];
  HDIR handle = HDIR_CREATE;
  ULONG count = 1;
  APIRET rc =
      DosFindFirst(candidate, &handle, kProbeAttributes, found, sizeof found, &count, FIL_STANDARD);
  DosFindClose(handle);
  return rc;
}

ULONG HostCodeResult(Call& call, APIRET rc) {
  call.ResultCode(static_cast<LONG>(rc));
  return CALL_VALID;
}

}  // namespace

// The argument text goes to the host untested: an empty name is the host's
// to refuse.
ULONG SysFileDelete(Call& call) { return HostCodeResult(call, DosDelete(call.Text(1))); }

ULONG SysMkDir(Call& call) { return HostCodeResult(call, DosCreateDir(call.Text(1), nullptr)); }

ULONG SysRmDir(Call& call) { return HostCodeResult(call, DosDeleteDir(call.Text(1))); }

ULONG SysSearchPath(Call& call) {
  if (call.Count() != 2) return Incorrect("takes two arguments, not %u", call.Count());
  if (!call.Require(1, "the environment variable's name") || !call.Require(2, "the file name")) {
    return CALL_INCORRECT;
  }
  char found[kSearchBufferSize] = "";
  APIRET rc =
      DosSearchPath(SEARCH_CUR_DIRECTORY | SEARCH_ENVIRONMENT | SEARCH_IGNORENETERRS, call.Text(1),
                    call.Text(2), reinterpret_cast<PBYTE>(found), sizeof found);
  if (rc != NO_ERROR) {
    call.ResultEmpty();
    return CALL_VALID;
  }
  found[sizeof found - 1] = '\0';
  call.ResultText(found);
  return CALL_VALID;
}

// Candidates are built in a buffer of the function's own, as long as the
// longest template, and the name found is handed back by the long-result
// rule: a template longer than the interpreter's buffer still works.
ULONG SysTempFileName(Call& call) {
  if (!call.Require(1, "the template")) return CALL_INCORRECT;
  if (call.Length(1) > kMaxTemplate) {
    return Incorrect("the template is longer than %u bytes", static_cast<unsigned>(kMaxTemplate));
  }
  char filter = '?';
  if (call.Count() == 2 && call.Given(2)) {
    if (call.Length(2) != 1) {
      return Incorrect("the filter character '%.40s' is not one character", call.Text(2));
    }
    filter = call.Text(2)[0];
  }
  const char* pattern = call.Text(1);

  ULONG placeholders = 0;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (*p == filter) ++placeholders;
  }
  if (placeholders == 0 || placeholders > kMaxPlaceholders) {
    call.ResultEmpty();
    return CALL_VALID;
  }

  DATETIME now{};
  DosGetDateTime(&now);
  const ULONG number_space = kPowersOfTen[placeholders];
  const ULONG start = StartNumber(now, number_space);
  char candidate[kMaxTemplate + 1];
  bool cancelled[kMaxPlaceholders];
  FindCancelledPlaceholders(pattern, filter, placeholders, start, cancelled, candidate);
  ULONG number = start;
  do {
    if (SameInCancelledPlaces(number, start, placeholders, cancelled)) {
      BuildCandidate(pattern, filter, placeholders, number, candidate);
      APIRET rc = ProbeName(candidate);
      if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_NO_MORE_FILES) {
        call.ResultLong(candidate, static_cast<ULONG>(std::strlen(candidate)));
        return CALL_VALID;
      }
      if (rc != NO_ERROR) break;
    }
    number = (number + 1) % number_space;
  } while (number != start);
  call.ResultEmpty();
  return CALL_VALID;
}

}  // namespace tavin
