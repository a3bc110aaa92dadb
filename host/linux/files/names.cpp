#include "host/linux/files/names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/errors.h"
#include "host/linux/core/errno_map.h"

namespace ktx {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

bool HasLetter(std::string_view text) {
  for (char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

bool IsSlash(char c) { return c == '/'; }

// The non-empty components of `text` between separators.
template <typename IsSep>
std::vector<std::string_view> SplitComponents(std::string_view text, IsSep is_separator) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_separator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_separator(text[i])) ++i;
    if (i > start) parts.push_back(text.substr(start, i - start));
  }
  return parts;
}

// A drive letter followed by a colon at the start of the name.
int DriveLetterOf(const char* name) {
  char letter = UpperAscii(name[0]);
  if (letter >= 'A' && letter <= 'Z' && name[1] == ':') return letter - 'A' + 1;
  return 0;
}

// Lexically normalised absolute Linux path: no "." or ".." components, no
// repeated or trailing "/".
std::string NormaliseLinuxPath(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::string_view part : SplitComponents(path, IsSlash)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string JoinLinux(const std::string& directory, std::string_view name) {
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Parses KTX_DRIVES: entries "X=/dir" separated by ";". Malformed entries
// are passed over; a setting with no usable entry counts as absent.
DriveTable ParseDriveSetting(const char* setting) {
  DriveTable table;
  bool any = false;
  std::string text = setting ? setting : "";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.size() < 3 || entry[1] != '=' || entry[2] != '/') continue;
    char letter = UpperAscii(entry[0]);
    if (letter < 'A' || letter > 'Z') continue;
    // The physical directory, so that the working directory (always
    // physical) finds its drive; a directory that does not exist yet is
    // kept as written.
    std::string directory = NormaliseLinuxPath(entry.substr(2));
    char real[PATH_MAX];
    if (realpath(directory.c_str(), real) != nullptr && directory != real) {
      table.written[letter - 'A' + 1] = directory;
      directory = real;
    } else {
      table.written[letter - 'A' + 1].clear();
    }
    table.directory[letter - 'A' + 1] = directory;
    any = true;
  }
  if (!any) table.directory[3] = "/";
  return table;
}

// A parsed host name: its drive and the components below the drive's root,
// "." and ".." already applied.
struct ParsedName {
  int drive = 0;
  std::vector<std::string> components;
};

// The components of the current directory of `drive`: below the drive's
// root for the drive that holds the working directory, else none.
std::vector<std::string> CurrentComponents(const DriveTable& table,
                                           int drive) {
  std::vector<std::string> components;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return components;
  if (table.DriveOfLinuxPath(cwd) != drive) return components;
  const std::string& root = table.directory[drive];
  std::string_view rest(cwd);
  rest.remove_prefix(root == "/" ? 0 : root.size());
  for (std::string_view part : SplitComponents(rest, IsSlash)) components.emplace_back(part);
  return components;
}

// Applies the components of `text` (either separator) to `parsed`.
APIRET ApplyComponents(std::string_view text, ParsedName* parsed) {
  for (std::string_view part : SplitComponents(text, IsSeparator)) {
    if (part == ".") continue;
    if (part.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
    if (HasWildcard(part)) return ERROR_INVALID_NAME;
    if (part == "..") {
      if (!parsed->components.empty()) parsed->components.pop_back();
      continue;
    }
    parsed->components.emplace_back(part);
  }
  return NO_ERROR;
}

// Splits a host name into its drive and components. An empty `name` is the
// current directory of the current drive.
APIRET ParseName(const DriveTable& table, const char* name,
                 ParsedName* parsed) {
  if (int drive = DriveLetterOf(name)) {
    if (!table.Mapped(drive)) return ERROR_INVALID_DRIVE;
    parsed->drive = drive;
    name += 2;
    if (!IsSeparator(name[0])) parsed->components = CurrentComponents(table, drive);
    return ApplyComponents(name, parsed);
  }
  if (name[0] == '/') {
    std::string path = table.PhysicalPath(NormaliseLinuxPath(name));
    int drive = table.DriveOfLinuxPath(path);
    if (drive == 0) return ERROR_PATH_NOT_FOUND;
    parsed->drive = drive;
    const std::string& root = table.directory[drive];
    std::string_view rest(path);
    rest.remove_prefix(root == "/" ? 0 : root.size());
    // A component of a Linux path that holds "\" cannot be named.
    for (std::string_view part : SplitComponents(rest, IsSlash)) {
      if (part.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
      if (HasWildcard(part) || part.find('\\') != std::string_view::npos) {
        return ERROR_INVALID_NAME;
      }
      parsed->components.emplace_back(part);
    }
    return NO_ERROR;
  }
  parsed->drive = CurrentDrive();
  if (!table.Mapped(parsed->drive)) return ERROR_INVALID_DRIVE;
  if (name[0] != '\\') parsed->components = CurrentComponents(table, parsed->drive);
  return ApplyComponents(name, parsed);
}

}  // namespace

std::string FindNoCase(const std::string& directory, std::string_view name) {
  std::string best;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return best;
  while (dirent* entry = readdir(dir)) {
    std::string_view candidate(entry->d_name);
    if (candidate == "." || candidate == "..") continue;
    if (!EqualNoCase(candidate, name)) continue;
    if (best.empty() || candidate < std::string_view(best)) best = candidate;
  }
  closedir(dir);
  return best;
}

namespace {

// The length of the full name the parsed name stands for.
size_t FullNameLength(const ParsedName& parsed) {
  size_t length = 2;
  for (const std::string& component : parsed.components) length += 1 + component.size();
  return parsed.components.empty() ? 3 : length;
}

// Walks the parsed components down from the drive's directory, matching
// each exactly first and then without regard to case.
APIRET WalkName(const DriveTable& table, ParsedName& parsed,
                ResolvedName* out) {
  if (FullNameLength(parsed) > kMaxFullName) return ERROR_FILENAME_EXCED_RANGE;
  const std::string& root = table.directory[parsed.drive];
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return ERROR_NOT_READY;
  }
  std::string path = root;
  std::string full_name(1, static_cast<char>('A' + parsed.drive - 1));
  full_name += ":";
  bool exists = true;
  for (size_t i = 0; i < parsed.components.size(); ++i) {
    std::string& component = parsed.components[i];
    bool last = i + 1 == parsed.components.size();
    std::string candidate = JoinLinux(path, component);
    bool found = stat(candidate.c_str(), &st) == 0;
    int error = found ? 0 : errno;
    if (!found && error == ENOENT && lstat(candidate.c_str(), &st) == 0) {
      found = true;  // a dangling link: it exists, as a file
    } else if (!found && error == ENOENT && HasLetter(component)) {
      std::string match = FindNoCase(path, component);
      if (!match.empty()) {
        component = match;
        candidate = JoinLinux(path, component);
        found = stat(candidate.c_str(), &st) == 0 ||
                lstat(candidate.c_str(), &st) == 0;
        error = found ? 0 : errno;
      }
    }
    if (!found && error != ENOENT && error != 0) {
      return error == ENOTDIR ? ERROR_PATH_NOT_FOUND : HostCodeFromErrno(error);
    }
    if (!found && !last) return ERROR_PATH_NOT_FOUND;
    if (found && !last && !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    path = std::move(candidate);
    full_name += '\\';
    full_name += component;
    if (last) exists = found;
  }
  if (parsed.components.empty()) full_name += '\\';
  out->drive = parsed.drive;
  out->linux_path = std::move(path);
  out->full_name = std::move(full_name);
  out->exists = exists;
  out->is_root = parsed.components.empty();
  return NO_ERROR;
}

}  // namespace

ULONG DriveTable::MappedMask() const {
  ULONG mask = 0;
  for (int drive = 1; drive <= 26; ++drive) {
    if (Mapped(drive)) mask |= 1u << (drive - 1);
  }
  return mask;
}

namespace {

// Whether the directory is a prefix of the absolute path at a component
// boundary; `length` is then the bytes it covers ("/" covers none).
bool HoldsPath(const std::string& dir, std::string_view path, size_t* length) {
  if (dir.empty()) return false;
  *length = dir == "/" ? 0 : dir.size();
  return dir == "/" ? !path.empty() && path[0] == '/'
                    : path.substr(0, dir.size()) == dir &&
                          (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

int DriveTable::DriveOfLinuxPath(std::string_view path) const {
  int best = 0;
  size_t best_length = 0;
  for (int drive = 1; drive <= 26; ++drive) {
    size_t length;
    if (HoldsPath(directory[drive], path, &length) &&
        (best == 0 || length > best_length)) {
      best = drive;
      best_length = length;
    }
  }
  return best;
}

std::string DriveTable::PhysicalPath(std::string_view path) const {
  int best = DriveOfLinuxPath(path);
  size_t best_length = 0;
  if (best != 0) HoldsPath(directory[best], path, &best_length);
  int written_drive = 0;
  for (int drive = 1; drive <= 26; ++drive) {
    size_t length;
    if (HoldsPath(written[drive], path, &length) &&
        (best == 0 || length > best_length)) {
      best = drive;
      best_length = length;
      written_drive = drive;
    }
  }
  if (written_drive == 0) return std::string(path);
  std::string rest(path.substr(best_length));
  if (directory[written_drive] == "/") return rest.empty() ? "/" : rest;
  return directory[written_drive] + rest;
}

DriveTable CurrentDriveTable() {
  static std::mutex mutex;
  static std::string* last_setting = new std::string;
  static DriveTable* table = nullptr;
  static bool last_was_set = false;
  const char* setting = std::getenv("KTX_DRIVES");
  std::lock_guard<std::mutex> lock(mutex);
  bool is_set = setting != nullptr;
  if (table == nullptr || is_set != last_was_set ||
      (is_set && *last_setting != setting)) {
    delete table;
    table = new DriveTable(ParseDriveSetting(setting));
    *last_setting = is_set ? setting : "";
    last_was_set = is_set;
  }
  return *table;
}

int CurrentDrive() {
  DriveTable table = CurrentDriveTable();
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) != nullptr) {
    if (int drive = table.DriveOfLinuxPath(cwd)) return drive;
  }
  for (int drive = 1; drive <= 26; ++drive) {
    if (table.Mapped(drive)) return drive;
  }
  return 3;
}

APIRET ResolveName(const char* name, ResolvedName* out) {
  return Guarded([&]() -> APIRET {
    if (name == nullptr || name[0] == '\0') return ERROR_INVALID_NAME;
    DriveTable table = CurrentDriveTable();
    ParsedName parsed;
    if (APIRET rc = ParseName(table, name, &parsed)) return rc;
    return WalkName(table, parsed, out);
  });
}

APIRET ResolveSearchSpec(const char* spec, ResolvedName* directory,
                         std::string* pattern) {
  return Guarded([&]() -> APIRET {
    if (spec == nullptr || spec[0] == '\0') return ERROR_INVALID_NAME;
    std::string_view text(spec);
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
      if (IsSeparator(text[i])) last = i;
    }
    std::string directory_part;
    std::string_view pattern_part;
    if (last == std::string_view::npos) {
      size_t skip = DriveLetterOf(spec) ? 2 : 0;
      directory_part = std::string(text.substr(0, skip));
      pattern_part = text.substr(skip);
    } else {
      // Keep the separator when it is the root's: "\", "/" or "X:\".
      bool at_root = last == 0 || (last == 2 && DriveLetterOf(spec));
      directory_part = std::string(text.substr(0, at_root ? last + 1 : last));
      pattern_part = text.substr(last + 1);
    }
    if (pattern_part.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
    DriveTable table = CurrentDriveTable();
    ParsedName parsed;
    if (APIRET rc = ParseName(table, directory_part.c_str(), &parsed)) return rc;
    if (APIRET rc = WalkName(table, parsed, directory)) return rc;
    struct stat st;
    if (!directory->exists || stat(directory->linux_path.c_str(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
      return ERROR_PATH_NOT_FOUND;
    }
    pattern->assign(pattern_part);
    return NO_ERROR;
  });
}

APIRET HostNameOfLinuxPath(std::string_view path, std::string* host_name) {
  return Guarded([&]() -> APIRET {
    DriveTable table = CurrentDriveTable();
    std::string normal = table.PhysicalPath(NormaliseLinuxPath(path));
    int drive = table.DriveOfLinuxPath(normal);
    if (drive == 0) return ERROR_PATH_NOT_FOUND;
    const std::string& root = table.directory[drive];
    std::string name(1, static_cast<char>('A' + drive - 1));
    name += ':';
    std::string_view rest(normal);
    rest.remove_prefix(root == "/" ? 0 : root.size());
    for (char c : rest) name += c == '/' ? '\\' : c;
    if (rest.empty() || rest == "/") name = name.substr(0, 2) + "\\";
    if (name.size() > kMaxFullName) return ERROR_FILENAME_EXCED_RANGE;
    *host_name = std::move(name);
    return NO_ERROR;
  });
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace ktx
