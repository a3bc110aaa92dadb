// DosSearchPath: looks for a file in a list of directories, given itself or
// as the value of an environment variable. The list is split as
// path_list.h says.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/names.h"
#include "host/linux/files/path_list.h"

namespace {

enum class Probe { kFound, kMissing, kStop };

// Looks for `file` in `directory` ("" for the current directory). Names
// that cannot be resolved (a missing or unmapped directory, one too long)
// are passed over; a network failure stops the search unless it is to be
// ignored.
Probe ProbeDirectory(std::string_view directory, const char* file, bool ignore_net_errors,
                     std::string* full_name, APIRET* stop_code) {
  std::string candidate = ktx::JoinListElement(directory, file);
  ktx::ResolvedName resolved;
  APIRET rc = ktx::ResolveName(candidate.c_str(), &resolved);
  if (rc == NO_ERROR) {
    if (!resolved.exists) return Probe::kMissing;
    *full_name = std::move(resolved.full_name);
    return Probe::kFound;
  }
  if (rc == ERROR_NOT_ENOUGH_MEMORY || (rc == ERROR_BAD_NET_NAME && !ignore_net_errors)) {
    *stop_code = rc;
    return Probe::kStop;
  }
  return Probe::kMissing;
}

APIRET SearchPath(ULONG flag, PCSZ path_or_name, PCSZ file, PBYTE buffer, ULONG size) {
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
  for (std::string_view element : ktx::SplitPathList(list)) {
    directories.push_back(element);
  }
  std::string full_name;
  for (std::string_view directory : directories) {
    APIRET stop_code = NO_ERROR;
    Probe probe = ProbeDirectory(directory, file, ignore_net_errors, &full_name, &stop_code);
    if (probe == Probe::kStop) return stop_code;
    if (probe == Probe::kMissing) continue;
    if (full_name.size() + 1 > size) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(buffer, full_name.c_str(), full_name.size() + 1);
    return NO_ERROR;
  }
  return ERROR_FILE_NOT_FOUND;
}

}  // namespace

extern "C" APIRET DosSearchPath(ULONG flag, PCSZ pszPathOrName, PCSZ pszFilename, PBYTE pBuf,
                                ULONG cbBuf) {
  if (auto code = ktx::TakeFault("DosSearchPath")) return *code;
  if (pszPathOrName == nullptr || pszFilename == nullptr || pBuf == nullptr || cbBuf == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  return ktx::Guarded([&] { return SearchPath(flag, pszPathOrName, pszFilename, pBuf, cbBuf); });
}
