#include "host/linux/desktop/object_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/linux/desktop/atomic_file.h"
#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/desktop/handles.h"
#include "host/linux/desktop/icons.h"
#include "host/linux/desktop/object_ids.h"
#include "host/linux/desktop/object_paths.h"
#include "host/linux/desktop/program_exec.h"
#include "host/linux/desktop/xdg_places.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

// The host's own keys: the program and its parameters as the setup string
// gave them, so that a later change of one rebuilds Exec with the other.
constexpr const char* kExeNameKey = "X-KTX-ExeName";
constexpr const char* kParametersKey = "X-KTX-Parameters";

// A folder's .directory file is the folder's own record of its icon, not
// content of the folder.
constexpr const char* kDirectoryFile = ".directory";

// Programs are executable so that the desktops start them from the desktop
// folder as well as from the menus.
constexpr mode_t kProgramMode = 0755;
constexpr mode_t kEntryMode = 0644;

bool PutChangesIntoEntry(DesktopEntry& entry, const ObjectChanges& changes) {
  if (changes.title) entry.Set("Name", *changes.title);
  if (changes.program || changes.parameters) {
    std::optional<std::string> program = changes.program ? changes.program : entry.Get(kExeNameKey);
    std::string parameters = changes.parameters.value_or(entry.Get(kParametersKey).value_or(""));
    if (!program) return false;  // an entry of another program's making
    std::optional<std::string> exec = ExecValue(*program, parameters);
    if (!exec) return false;
    entry.Set("Exec", *exec);
    entry.Set(kExeNameKey, *program);
    entry.Set(kParametersKey, parameters);
  }
  if (changes.startup_dir) entry.Set("Path", *changes.startup_dir);
  if (changes.terminal) entry.Set("Terminal", *changes.terminal ? "true" : "false");
  if (changes.url) entry.Set("URL", *changes.url);
  if (changes.icon_path) {
    if (!CanCarry(*changes.icon_path) || !CanReadFile(*changes.icon_path)) return false;
    entry.Set("Icon", *changes.icon_path);
  }
  return true;
}

// The names of a directory's entries other than "." and ".."; false when
// it cannot be read.
bool DirectoryEntries(const std::string& linux_path, std::vector<std::string>* names) {
  DIR* directory = opendir(linux_path.c_str());
  if (directory == nullptr) return false;
  while (struct dirent* entry = readdir(directory)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  closedir(directory);
  return true;
}

bool IsEmptyFolder(const std::string& linux_path) {
  std::vector<std::string> names;
  return DirectoryEntries(linux_path, &names) &&
         (names.empty() || (names.size() == 1 && names[0] == kDirectoryFile));
}

bool IsSymbolicLink(const std::string& linux_path) {
  struct stat st;
  return lstat(linux_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsReadOnlyFile(const std::string& linux_path) {
  struct stat st;
  return lstat(linux_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR);
}

bool RemoveFolder(const std::string& linux_path) {
  if (rmdir(linux_path.c_str()) == 0) return true;
  if (errno != ENOTEMPTY && errno != EEXIST) return false;
  if (!IsEmptyFolder(linux_path)) return false;
  const std::string directory_file = linux_path + "/" + kDirectoryFile;
  std::string kept;
  constexpr size_t kLargestDirectoryFile = 1 << 20;
  if (!ReadWholeFile(directory_file, kLargestDirectoryFile, &kept)) return false;
  const mode_t mode = ModeOrDefault(directory_file, kEntryMode);
  if (unlink(directory_file.c_str()) != 0) return false;
  if (rmdir(linux_path.c_str()) == 0) return true;
  // Something arrived meanwhile: the folder keeps its .directory.
  WriteFileAtomically(directory_file, kept, mode, ExistingFile::kKeep);
  return false;
}

// Makes the file system entry of a new object, its icon included.
bool MakeEntry(ObjectKind kind, const std::string& path, const ObjectChanges& changes) {
  if (IsEntryKind(kind)) {
    DesktopEntry entry;
    entry.Set("Type", kind == ObjectKind::kProgram ? "Application" : "Link");
    if (!PutChangesIntoEntry(entry, changes)) return false;
    return WriteFileAtomically(path, entry.Text(),
                               kind == ObjectKind::kProgram ? kProgramMode : kEntryMode,
                               ExistingFile::kKeep) == 0;
  }
  if (kind == ObjectKind::kLink) return symlink(changes.target->c_str(), path.c_str()) == 0;
  if (kind == ObjectKind::kFolder) {
    if (mkdir(path.c_str(), 0755) != 0) return false;
    if (!changes.icon_path || SetObjectIcon(path, *changes.icon_path)) return true;
    rmdir(path.c_str());
    return false;
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  if (!changes.icon_path || SetObjectIcon(path, *changes.icon_path)) return true;
  unlink(path.c_str());
  return false;
}

bool RemoveEntry(const std::string& path) {
  return IsDirectory(path) && !IsSymbolicLink(path) ? RemoveFolder(path)
                                                     : unlink(path.c_str()) == 0;
}

// Points the link at `target` in one step: a new link under a temporary
// name renamed over it.
bool Retarget(const std::string& link, const std::string& target) {
  std::string temporary = link + ".ktx-link";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = temporary + std::to_string(attempt);
    if (symlink(target.c_str(), candidate.c_str()) == 0) {
      if (rename(candidate.c_str(), link.c_str()) == 0) return true;
      unlink(candidate.c_str());
      return false;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool MoveEntry(const std::string& from, const std::string& to) {
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// The changes of a desktop entry, written in one step; under a new name
// the old file goes once the new one is in place.
bool ChangeDesktopEntry(const std::string& path, const std::string& new_path,
                        const ObjectChanges& changes) {
  DesktopEntry entry;
  if (!ReadDesktopEntry(path, &entry) || !PutChangesIntoEntry(entry, changes)) return false;
  const mode_t mode = ModeOrDefault(path, kEntryMode);
  if (new_path == path) {
    return WriteFileAtomically(path, entry.Text(), mode, ExistingFile::kReplace) == 0;
  }
  if (WriteFileAtomically(new_path, entry.Text(), mode, ExistingFile::kKeep) != 0) return false;
  if (unlink(path.c_str()) == 0) return true;
  unlink(new_path.c_str());
  return false;
}

// Folders, files and links: moved first, then changed; a refused change
// moves them back.
bool ChangeOtherEntry(const std::string& path, const std::string& new_path, ObjectKind kind,
                      const ObjectChanges& changes) {
  if (new_path != path && !MoveEntry(path, new_path)) return false;
  bool done = true;
  if (changes.icon_path) done = SetObjectIcon(new_path, *changes.icon_path);
  if (done && kind == ObjectKind::kLink && changes.target) done = Retarget(new_path, *changes.target);
  if (!done && new_path != path) MoveEntry(new_path, path);
  return done;
}

}  // namespace

bool CanCreateObject(ObjectKind kind, const std::string& title, const ObjectChanges& changes) {
  if ((kind == ObjectKind::kProgram && !changes.program) ||
      (kind == ObjectKind::kUrl && !changes.url) || (kind == ObjectKind::kLink && !changes.target)) {
    return false;
  }
  const std::string name = Utf8FromLatin1Bytes(changes.title.value_or(title));
  if (!CanCarry(name) || ObjectEntryName(name, kind).size() > kMaxComponent) return false;
  std::string icon;
  return !changes.icon_path || (IsEntryKind(kind) ? CanReadFile(*changes.icon_path)
                                                  : ReadIconFile(*changes.icon_path, &icon));
}

std::optional<std::string> CreateObjectFiles(ObjectKind kind, const std::string& folder,
                                             const std::string& title,
                                             const ObjectChanges& changes) {
  if (!CanCreateObject(kind, title, changes)) return std::nullopt;
  ObjectChanges with_title = changes;
  with_title.title = Utf8FromLatin1Bytes(changes.title.value_or(title));
  const std::string path = folder + "/" + ObjectEntryName(*with_title.title, kind);
  if (EntryExists(path) || !MakeEntry(kind, path, with_title)) return std::nullopt;
  ForgetObjectIds(path);  // an id left from an object of this name before
  if (changes.object_id && !AssignObjectId(*changes.object_id, path)) {
    RemoveEntry(path);
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> ChangeObjectFiles(const std::string& linux_path, ObjectKind kind,
                                             const ObjectChanges& changes) {
  std::string new_path = linux_path;
  // The predefined folders stay where the XDG settings put them.
  if (changes.title && IsPredefinedFolder(linux_path)) return std::nullopt;
  if (changes.title) {
    const std::string name = ObjectEntryName(*changes.title, kind);
    if (name.size() > kMaxComponent) return std::nullopt;
    new_path = ParentOf(linux_path) + "/" + name;
    if (new_path != linux_path && EntryExists(new_path)) return std::nullopt;
  }
  if (changes.object_id) {
    std::optional<std::string> holder = ObjectOfId(*changes.object_id);
    if (holder && *holder != linux_path) return std::nullopt;
  }
  const bool done = IsEntryKind(kind) ? ChangeDesktopEntry(linux_path, new_path, changes)
                                      : ChangeOtherEntry(linux_path, new_path, kind, changes);
  if (!done) return std::nullopt;
  if (new_path != linux_path) {
    MoveObjectIds(linux_path, new_path);
    MoveHandles(linux_path, new_path);
  }
  if (changes.object_id && !AssignObjectId(*changes.object_id, new_path)) return std::nullopt;
  return new_path;
}

bool CanDestroyObject(const std::string& linux_path) {
  std::optional<ObjectKind> kind = KindOfEntry(linux_path);
  if (!kind) return false;
  if (*kind == ObjectKind::kFolder) {
    return !IsPredefinedFolder(linux_path) && IsEmptyFolder(linux_path);
  }
  return !IsReadOnlyFile(linux_path);
}

bool DestroyObjectFiles(const std::string& linux_path) {
  if (!CanDestroyObject(linux_path) || !RemoveEntry(linux_path)) return false;
  ForgetObjectIds(linux_path);
  return true;
}

}  // namespace ktx
