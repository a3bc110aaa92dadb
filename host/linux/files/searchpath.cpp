// DosSearchPath: looks for a file in a list of directories, given itself or
// as the value of an environment variable.
//
// The list is split at ";". A list without any ";" is taken to be a Linux
// one and is split at every ":" too, except the colon of a drive letter
// that stands alone at the start of an element ("C:\BIN:/usr/bin" is
// C:\BIN and /usr/bin), so PATH works as it stands.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/names.h"

namespace {

std::vector<std::string_view> SplitPathList(std::string_view list) {
  std::vector<std::string_view> elements;
  const bool split_at_colon = list.find(';') == std::string_view::npos;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    bool end = i == list.size() || list[i] == ';';
    if (!end && split_at_colon && list[i] == ':') {
      bool drive_colon = i == start + 1 &&
                         std::isalpha(static_cast<unsigned char>(list[start]));
      end = !drive_colon;
    }
    if (!end) continue;
    if (i > start) elements.push_back(list.substr(start, i - start));
    start = i + 1;
  }
  return elements;
}

enum class Probe { kFound, kMissing, kStop };

// Looks for `file` in `directory` ("" for the current directory). Names
// that cannot be resolved (a missing or unmapped directory, one too long)
// are passed over; a network failure stops the search unless it is to be
// ignored.
Probe ProbeDirectory(std::string_view directory, const char* file,
                     bool ignore_net_errors, std::string* full_name,
                     APIRET* stop_code) {
  std::string candidate(directory);
  if (!candidate.empty() && candidate.back() != '\\' && candidate.back() != '/' &&
      !(candidate.size() == 2 && candidate[1] == ':')) {
    // Joined with the separator the directory is written with.
    candidate += candidate[0] == '/' ? '/' : '\\';
  }
  candidate += file;
  ktx::ResolvedName resolved;
  APIRET rc = ktx::ResolveName(candidate.c_str(), &resolved);
  if (rc == NO_ERROR) {
    if (!resolved.exists) return Probe::kMissing;
    *full_name = std::move(resolved.full_name);
    return Probe::kFound;
  }
  if (rc == ERROR_NOT_ENOUGH_MEMORY ||
      (rc == ERROR_BAD_NET_NAME && !ignore_net_errors)) {
    *stop_code = rc;
    return Probe::kStop;
  }
  return Probe::kMissing;
}

APIRET SearchPath(ULONG flag, PCSZ path_or_name, PCSZ file, PBYTE buffer,
                  ULONG size) {
  if (file[0] == '\0') return ERROR_INVALID_NAME;
  if (ktx::HasWildcard(file)) return ERROR_INVALID_NAME;
  std::string list;
  if (flag & SEARCH_ENVIRONMENT) {
    const char* value = std::getenv(path_or_name);
    if (value == nullptr) return ERROR_ENVVAR_NOT_FOUND;
    list = value;
  } else {
    list = path_or_name;
  }
  const bool ignore_net_errors = (flag & SEARCH_IGNORENETERRS) != 0;

  std::vector<std::string_view> directories;
  if (flag & SEARCH_CUR_DIRECTORY) directories.emplace_back();
  for (std::string_view element : SplitPathList(list)) {
    directories.push_back(element);
  }
  std::string full_name;
  for (std::string_view directory : directories) {
    APIRET stop_code = NO_ERROR;
    Probe probe = ProbeDirectory(directory, file, ignore_net_errors,
                                 &full_name, &stop_code);
    if (probe == Probe::kStop) return stop_code;
    if (probe == Probe::kMissing) continue;
    if (full_name.size() + 1 > size) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(buffer, full_name.c_str(), full_name.size() + 1);
    return NO_ERROR;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace

extern "C" APIRET DosSearchPath(ULONG flag, PCSZ pszPathOrName,
                                PCSZ pszFilename, PBYTE pBuf, ULONG cbBuf) {
  if (auto code = ktx::TakeFault("DosSearchPath")) return *code;
  if (pszPathOrName == nullptr || pszFilename == nullptr || pBuf == nullptr ||
      cbBuf == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  return ktx::Guarded(
      [&] { return SearchPath(flag, pszPathOrName, pszFilename, pBuf, cbBuf); });
}
