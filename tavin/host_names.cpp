#include "tavin/host_names.h"

#include <cerrno>
#include <cstring>

#include "host/errors.h"
#include "host/linux/files/names.h"

namespace tavin {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool host_form_directory = false;

// The host name inside what the interpreter asks for, or null for a name
// that is not one. The interpreter puts the directories of its search path
// in front of an external routine's name ("/usr/bin/C:\LIB\X.CMD"); the
// host name is what follows such a directory. In a current directory
// entered by a host name, a relative name is a host name too, so that the
// program finds its files there by the host's case rule.
const char* HostPart(const char* name) {
  if (IsLetter(name[0]) && name[1] == ':') return name;
  if (host_form_directory && name[0] != '/' && name[0] != '\0') return name;
  const char* backslash = std::strchr(name, '\\');
  if (backslash == nullptr) return nullptr;
  for (const char* p = name; p + 2 < backslash; ++p) {
    if (p[0] == '/' && IsLetter(p[1]) && p[2] == ':') return p + 1;
  }
  return name;
}

int ErrnoOf(APIRET rc) {
  switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EIO;
  }
}

}  // namespace

InterpreterName::InterpreterName(const char* name) : name_(name) {
  if (name == nullptr) return;
  const char* host_name = HostPart(name);
  if (host_name == nullptr) return;
  translated_ = true;
  try {
    ktx::ResolvedName resolved;
    if (APIRET rc = ktx::ResolveName(host_name, &resolved)) {
      failed_ = true;
      errno = ErrnoOf(rc);
      return;
    }
    linux_path_ = std::move(resolved.linux_path);
    full_name_ = std::move(resolved.full_name);
  } catch (...) {
    failed_ = true;
    errno = ENOMEM;
  }
}

bool CurrentDirectoryInHostForm() { return host_form_directory; }

void SetCurrentDirectoryInHostForm(bool host_form) { host_form_directory = host_form; }

std::string HostFormOf(const std::string& linux_path) {
  std::string host_name;
  if (ktx::HostNameOfLinuxPath(linux_path, &host_name) != NO_ERROR) return linux_path;
  return host_name;
}

}  // namespace tavin
