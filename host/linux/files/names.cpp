#include "host/linux/files/names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/errors.h"
#include "host/linux/core/ascii.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/files/listing_cache.h"

namespace ktx {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsSlash(char c) { return c == '/'; }

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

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

// Appends a component to a Linux path in place, so that building a
// path of n components costs its length, not n times it.
void AppendComponent(std::string* path, std::string_view name) {
  if (path->empty() || path->back() != '/') *path += '/';
  *path += name;
}

std::string JoinLinux(const std::string& directory, std::string_view name) {
  std::string path = directory;
  AppendComponent(&path, name);
  return path;
}

// A parsed name: its drive, the Linux directory its components lie below
// (the drive's, or "/" for a Linux path under no drive) and those
// components, "." and ".." already applied. A Linux path's answers begin
// with `prefix`, that directory as the name wrote it ("" for "/").
struct ParsedName {
  NameForm form = NameForm::kHost;
  int drive = 0;
  std::string root;
  std::string prefix;
  std::vector<std::string> components;
};

// The components of the current directory of `drive`: below the drive's
// root for the drive that holds the working directory, else none.
std::vector<std::string> CurrentComponents(const DriveTable& table, int drive) {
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

// Applies the components of a host name's `text` (either separator) to
// `parsed`.
APIRET ApplyComponents(std::string_view text, ParsedName* parsed) {
  for (std::string_view part : SplitComponents(text, IsSeparator)) {
    // Blanks at the end of a component are not part of it, as on the
    // original host's file systems: 'report.txt ' is report.txt, for
    // finding and for creating. A component of blanks only is empty.
    part = WithoutTrailingBlanks(part);
    if (part.empty() || part == ".") continue;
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
APIRET ParseName(const DriveTable& table, const char* name, ParsedName* parsed) {
  // A name longer than Linux takes for a path is refused before it is
  // split, so a megabyte of components costs no more than a short name;
  // no full name it could stand for would fit 259 bytes anyway.
  if (std::strlen(name) >= PATH_MAX) return ERROR_FILENAME_EXCED_RANGE;
  if (int drive = DriveLetterOf(name)) {
    if (!table.Mapped(drive)) return ERROR_INVALID_DRIVE;
    parsed->drive = drive;
    parsed->root = table.directory[drive];
    name += 2;
    if (!IsSeparator(name[0])) parsed->components = CurrentComponents(table, drive);
    return ApplyComponents(name, parsed);
  }
  if (name[0] == '/') {
    // "\" separates components here too, so the name means the same to
    // every service.
    std::string_view written(name);
    std::string with_slashes;
    if (written.find('\\') != std::string_view::npos) {
      with_slashes.assign(written);
      for (char& c : with_slashes) {
        if (c == '\\') c = '/';
      }
      written = with_slashes;
    }
    // The drive's directory may be written as KTX_DRIVES writes it or as
    // its links resolve; the answers keep the form the name used.
    std::string normal = NormaliseLinuxPath(written);
    std::string path = table.PhysicalPath(normal);
    int drive = table.DriveOfLinuxPath(path);
    parsed->form = NameForm::kLinux;
    parsed->drive = drive;
    parsed->root = drive != 0 ? table.directory[drive] : "/";
    std::string_view rest(path);
    rest.remove_prefix(parsed->root == "/" ? 0 : parsed->root.size());
    if (rest.size() <= normal.size()) {
      parsed->prefix = normal.substr(0, normal.size() - rest.size());
    }
    if (parsed->prefix == "/") parsed->prefix.clear();
    for (std::string_view part : SplitComponents(rest, IsSlash)) {
      if (part.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
      if (HasWildcard(part)) return ERROR_INVALID_NAME;
      parsed->components.emplace_back(part);
    }
    return NO_ERROR;
  }
  parsed->drive = CurrentDrive();
  if (!table.Mapped(parsed->drive)) return ERROR_INVALID_DRIVE;
  parsed->root = table.directory[parsed->drive];
  if (name[0] != '\\') parsed->components = CurrentComponents(table, parsed->drive);
  return ApplyComponents(name, parsed);
}

}  // namespace

std::string FindNoCase(const std::string& directory, std::string_view name) {
  struct stat info;
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return FindEntryNoCase(AT_FDCWD, directory.c_str(), info, name);
}

namespace {

// The full name of the parsed name in the form written, or in host form.
std::string FullNameOf(const ParsedName& parsed, NameForm form) {
  std::string name;
  char separator = '\\';
  if (form == NameForm::kLinux) {
    name = parsed.prefix;
    separator = '/';
  } else {
    name = {static_cast<char>('A' + parsed.drive - 1), ':'};
  }
  for (const std::string& component : parsed.components) {
    name += separator;
    name += component;
  }
  if (parsed.components.empty() && (name.empty() || name.back() == ':')) name += separator;
  return name;
}

// The length of FullNameOf, without building it.
size_t FullNameLength(const ParsedName& parsed) {
  size_t length = parsed.form == NameForm::kLinux ? parsed.prefix.size() : 2;
  for (const std::string& component : parsed.components) length += 1 + component.size();
  if (parsed.components.empty() && (parsed.form == NameForm::kHost || length == 0)) ++length;
  return length;
}

// The stat data of an entry, links followed; a dangling link's own. The
// errno of the failed stat when there is no entry at all.
bool StatEntry(int at, const char* name, struct stat* st, int* error) {
  if (fstatat(at, name, st, 0) == 0) return true;
  *error = errno;
  if (*error == ENOENT && fstatat(at, name, st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  return false;
}

// The code for a component that cannot be looked at, or NO_ERROR when it
// is merely missing.
APIRET LookupFailure(int error) {
  if (error == ENOENT || error == 0) return NO_ERROR;
  return error == ENOTDIR ? ERROR_PATH_NOT_FOUND : HostCodeFromErrno(error);
}

struct Walked {
  std::string path;  // the Linux path, each component in its case on disk
  bool exists = false;
  struct stat st {};  // of the last component, when it exists
  // The path as written named an entry: one stat settled the name.
  bool as_written = false;
};

// The name as written: one stat of the whole path; when its last
// component is missing, a look for a dangling link of that name and for
// the name in another case. False when that settles nothing (the drive's
// directory or a component on the way is missing or cannot be looked at);
// the walk then finds out which.
bool ResolveAsWritten(const std::string& root, std::vector<std::string>& components,
                      Walked* walked) {
  std::string directory = root;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    AppendComponent(&directory, components[i]);
  }
  std::string path = JoinLinux(directory, components.back());
  if (stat(path.c_str(), &walked->st) == 0) {
    walked->path = std::move(path);
    walked->exists = true;
    walked->as_written = true;
    return true;
  }
  if (errno == ENOENT && lstat(path.c_str(), &walked->st) == 0) {
    walked->path = std::move(path);
    walked->exists = true;
    return true;
  }
  struct stat directory_st;
  if (errno != ENOENT || stat(directory.c_str(), &directory_st) != 0 ||
      !S_ISDIR(directory_st.st_mode)) {
    return false;
  }
  std::string match = FindEntryNoCase(AT_FDCWD, directory.c_str(), directory_st, components.back());
  if (!match.empty()) {
    std::string matched_path = JoinLinux(directory, match);
    int error = 0;
    if (!StatEntry(AT_FDCWD, matched_path.c_str(), &walked->st, &error)) return false;
    components.back() = std::move(match);
    path = std::move(matched_path);
    walked->exists = true;
  }
  walked->path = std::move(path);
  return true;
}

// The name component by component, each matched exactly first and then
// without regard to case. The walk goes down through directory handles,
// so each step is one lookup in one directory, however deep it lies.
APIRET WalkComponents(const std::string& root, const struct stat& root_st,
                      std::vector<std::string>& components, Walked* walked) {
  Descriptor directory(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return ERROR_NOT_READY;
  struct stat directory_st = root_st;
  std::string path = root;
  for (size_t i = 0; i < components.size(); ++i) {
    std::string& component = components[i];
    bool last = i + 1 == components.size();
    struct stat st;
    int error = 0;
    bool found = StatEntry(directory.get(), component.c_str(), &st, &error);
    if (!found && error == ENOENT) {
      std::string match = FindEntryNoCase(directory.get(), ".", directory_st, component);
      if (!match.empty()) {
        component = std::move(match);
        error = 0;
        found = StatEntry(directory.get(), component.c_str(), &st, &error);
      }
    }
    if (!found) {
      if (APIRET rc = LookupFailure(error)) return rc;
      if (!last) return ERROR_PATH_NOT_FOUND;
    }
    AppendComponent(&path, component);
    if (last) {
      walked->exists = found;
      if (found) walked->st = st;
      break;
    }
    if (!S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    int next = openat(directory.get(), component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      if (APIRET rc = LookupFailure(errno)) return rc;
      return ERROR_PATH_NOT_FOUND;  // gone since it was looked at
    }
    directory.Reset(next);
    directory_st = st;
  }
  walked->path = std::move(path);
  return NO_ERROR;
}

// Resolves the parsed components below the drive's directory. `st`
// receives the stat data of the entry when it exists, `as_written` whether
// the path as written named it.
APIRET WalkName(ParsedName& parsed, ResolvedName* out, struct stat* st,
                bool* as_written = nullptr) {
  if (FullNameLength(parsed) > kMaxFullName) return ERROR_FILENAME_EXCED_RANGE;
  const std::string& root = parsed.root;
  Walked walked;
  if (parsed.components.empty() || !ResolveAsWritten(root, parsed.components, &walked)) {
    struct stat root_st;
    if (stat(root.c_str(), &root_st) != 0 || !S_ISDIR(root_st.st_mode)) {
      return ERROR_NOT_READY;
    }
    if (parsed.components.empty()) {
      walked.path = root;
      walked.exists = true;
      walked.st = root_st;
    } else if (APIRET rc = WalkComponents(root, root_st, parsed.components, &walked)) {
      return rc;
    }
  }
  out->form = parsed.form;
  out->drive = parsed.drive;
  out->linux_path = std::move(walked.path);
  out->full_name = FullNameOf(parsed, parsed.form);
  out->host_name.clear();
  if (parsed.form == NameForm::kHost) {
    out->host_name = out->full_name;
  } else if (parsed.drive != 0) {
    std::string host_name = FullNameOf(parsed, NameForm::kHost);
    if (host_name.size() <= kMaxFullName) out->host_name = std::move(host_name);
  }
  out->exists = walked.exists;
  out->is_root = parsed.components.empty();
  if (st != nullptr) *st = walked.st;
  if (as_written != nullptr) *as_written = walked.as_written;
  return NO_ERROR;
}

// Whether the resolution of `name` depends on nothing but the drive table
// and what is on disk: a Linux path, or a host name with its drive and
// from its root (not the current directory's).
bool ResolvesAlone(std::string_view name) {
  if (!name.empty() && name[0] == '/') return true;
  return name.size() >= 3 && DriveLetterOf(name.data()) != 0 && IsSeparator(name[2]);
}

// The last search directory this thread resolved as written. A walk starts
// two or three searches in every directory, each with the same directory
// in front of its pattern; where the first found the path as written, the
// next one needs only the stat that tells the directory is still there
// (the same stat the whole resolution would make), not the work of
// parsing and joining the name again.
struct KeptDirectory {
  std::shared_ptr<const DriveTable> drives;
  std::string written;
  ResolvedName resolved;
};

KeptDirectory& LastDirectory() {
  thread_local KeptDirectory kept;
  return kept;
}

}  // namespace

int CurrentDrive() {
  const auto drives = CurrentDriveTable();
  const DriveTable& table = *drives;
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
    const auto drives = CurrentDriveTable();
    ParsedName parsed;
    if (APIRET rc = ParseName(*drives, name, &parsed)) return rc;
    return WalkName(parsed, out, nullptr);
  });
}

APIRET ResolveSearchSpec(const char* spec, ResolvedName* directory, std::string* pattern,
                         struct stat* directory_st) {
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
    if (FormOf(spec) == NameForm::kHost) pattern_part = WithoutTrailingBlanks(pattern_part);
    if (pattern_part.size() > kMaxComponent) return ERROR_FILENAME_EXCED_RANGE;
    auto drives = CurrentDriveTable();
    KeptDirectory& kept = LastDirectory();
    struct stat st;
    if (kept.drives == drives && kept.written == directory_part &&
        stat(kept.resolved.linux_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *directory = kept.resolved;
    } else {
      ParsedName parsed;
      if (APIRET rc = ParseName(*drives, directory_part.c_str(), &parsed)) return rc;
      bool as_written = false;
      if (APIRET rc = WalkName(parsed, directory, &st, &as_written)) return rc;
      if (!directory->exists || !S_ISDIR(st.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
      }
      if (as_written && ResolvesAlone(directory_part)) {
        kept.written.clear();  // no match while the answer is copied
        kept.resolved = *directory;
        kept.drives = std::move(drives);
        kept.written = std::move(directory_part);
      }
    }
    pattern->assign(pattern_part);
    if (directory_st != nullptr) *directory_st = st;
    return NO_ERROR;
  });
}

APIRET HostNameOfLinuxPath(std::string_view path, std::string* host_name) {
  return Guarded([&]() -> APIRET {
    const auto drives = CurrentDriveTable();
    const DriveTable& table = *drives;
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

std::string EntryNamed(int fd, const struct stat& directory, std::string_view name) {
  std::string own(name);
  struct stat st;
  if (fstatat(fd, own.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return own;
  if (errno != ENOENT) return {};
  return FindEntryNoCase(fd, ".", directory, name);
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

}  // namespace ktx
