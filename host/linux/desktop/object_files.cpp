#include "host/linux/desktop/object_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include "host/linux/core/descriptor.h"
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
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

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

bool IsSymbolicLink(const std::string& linux_path) {
  struct stat st;
  return lstat(linux_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsRealDirectory(const std::string& linux_path) {
  struct stat st;
  return lstat(linux_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadOnlyFile(const std::string& linux_path) {
  struct stat st;
  return lstat(linux_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR);
}

// True when the folder holds nothing but its .directory and the stale
// leftovers of writers that are gone.
bool IsEmptyFolder(const std::string& linux_path) {
  DIR* directory = opendir(linux_path.c_str());
  if (directory == nullptr) return false;
  bool empty = true;
  while (struct dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == kDirectoryFile) continue;
    if (!IsStaleLeftover(linux_path, name)) {
      empty = false;
      break;
    }
  }
  closedir(directory);
  return empty;
}

bool RemoveFolder(const std::string& linux_path) {
  if (rmdir(linux_path.c_str()) == 0) return true;
  if (errno != ENOTEMPTY && errno != EEXIST) return false;
  if (!IsEmptyFolder(linux_path)) return false;
  RemoveLeftovers(linux_path);
  const std::string directory_file = linux_path + "/" + kDirectoryFile;
  std::string kept;
  const bool had_file = EntryExists(directory_file);
  if (had_file && !ReadWholeFile(directory_file, kLargestEntry, &kept, false)) {
    // A .directory that is no file of its own is no content either.
    if (!IsSymbolicLink(directory_file)) return false;
  }
  const mode_t mode = ModeOrDefault(directory_file, kEntryMode);
  if (had_file && unlink(directory_file.c_str()) != 0) return false;
  if (rmdir(linux_path.c_str()) == 0) return true;
  // Something arrived meanwhile: the folder keeps its .directory.
  if (had_file) WriteFileAtomically(directory_file, kept, mode, ExistingFile::kKeep);
  return false;
}

// Removes the entry of an object: a folder only when it is empty.
bool RemoveEntry(const std::string& path) {
  return IsRealDirectory(path) ? RemoveFolder(path) : unlink(path.c_str()) == 0;
}

std::string RandomSuffix() {
  static std::minstd_rand generator(static_cast<unsigned>(getpid() ^ time(nullptr)));
  const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i) suffix += letters[generator() % 36];
  return suffix;
}

// A symbolic link to `target` under a new temporary name in `folder`.
std::optional<std::string> TemporaryLink(const std::string& folder, const std::string& target) {
  std::string name = TemporaryTemplate(folder);
  name.resize(name.size() - 6);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = name + RandomSuffix();
    if (symlink(target.c_str(), candidate.c_str()) == 0) return candidate;
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

// A new object under a temporary name, removed unless it is put in place.
class BuiltObject {
 public:
  BuiltObject() = default;
  ~BuiltObject() {
    if (!path_.empty()) RemoveEntry(path_);
  }
  BuiltObject(const BuiltObject&) = delete;
  BuiltObject& operator=(const BuiltObject&) = delete;

  void Hold(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }
  // Put in place: nothing left to remove.
  void Placed() { path_.clear(); }

 private:
  std::string path_;
};

// A file with `bytes` under a temporary name in `folder`, written and
// flushed in full.
bool BuildFile(const std::string& folder, const std::string& bytes, mode_t mode,
               const std::string* icon_bytes, BuiltObject* built) {
  std::string name = TemporaryTemplate(folder);
  Descriptor fd(mkstemp(name.data()));
  if (fd.get() < 0) return false;
  built->Hold(name);
  if (WriteAll(fd.get(), bytes) != 0 || fchmod(fd.get(), mode) != 0) return false;
  if (icon_bytes != nullptr && !WriteIconAttribute(fd.get(), *icon_bytes)) return false;
  return fsync(fd.get()) == 0;
}

// Builds the object, with everything it needs, under a temporary name in
// `folder`.
bool BuildObject(ObjectKind kind, const std::string& folder, const std::string& name,
                 const ObjectChanges& changes, BuiltObject* built) {
  if (IsEntryKind(kind)) {
    DesktopEntry entry;
    entry.Set("Type", kind == ObjectKind::kProgram ? "Application" : "Link");
    if (!PutChangesIntoEntry(entry, changes)) return false;
    const std::string text = entry.Text();
    if (text.size() > kLargestEntry) return false;  // could not be read back
    return BuildFile(folder, text, kind == ObjectKind::kProgram ? kProgramMode : kEntryMode,
                     nullptr, built);
  }
  if (kind == ObjectKind::kLink) {
    std::optional<std::string> link = TemporaryLink(folder, *changes.target);
    if (!link) return false;
    built->Hold(*link);
    return true;
  }
  std::string icon_bytes;
  if (changes.icon_path && !ReadIconFile(*changes.icon_path, &icon_bytes)) return false;
  if (kind == ObjectKind::kFile) {
    return BuildFile(folder, "", kFileMode, changes.icon_path ? &icon_bytes : nullptr, built);
  }
  std::string directory = TemporaryTemplate(folder);
  if (mkdtemp(directory.data()) == nullptr) return false;
  built->Hold(directory);
  if (chmod(directory.c_str(), kFolderMode) != 0) return false;
  return !changes.icon_path || SetIconOfEntry(directory, icon_bytes, *changes.icon_path, name);
}

// Puts the entry at `from` in place at `to`, where nothing may be.
bool MoveEntry(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename.
  if (EntryExists(to)) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

// Swaps the entries at `a` and `b` in one step; where the file system
// cannot, `b` is moved aside to a new temporary name and `a` put in its
// place, and `a` then names what was at `b`.
bool ExchangeEntries(const std::string& a, const std::string& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  std::string aside = TemporaryTemplate(ParentOf(b));
  aside.resize(aside.size() - 6);
  aside += RandomSuffix();
  if (!MoveEntry(b, aside)) return false;
  if (!MoveEntry(a, b)) {
    MoveEntry(aside, b);
    return false;
  }
  return MoveEntry(aside, a);
}

// Points the link at `target` in one step: a new link under a temporary
// name renamed over it.
bool Retarget(const std::string& link, const std::string& target) {
  std::optional<std::string> temporary = TemporaryLink(ParentOf(link), target);
  if (!temporary) return false;
  if (rename(temporary->c_str(), link.c_str()) == 0) return true;
  unlink(temporary->c_str());
  return false;
}

// The path of a predefined folder's entry as the kernel reaches it: its
// directory resolved, its own last component not.
std::string EntryIdentity(const std::string& path) {
  char real[PATH_MAX];
  const std::string parent = ParentOf(path);
  const std::string physical = realpath(parent.c_str(), real) != nullptr ? real : parent;
  return physical + "/" + LastComponent(path);
}

std::string PhysicalPath(const std::string& path) {
  char real[PATH_MAX];
  return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

}  // namespace

std::optional<std::string> ExistingObject(const std::string& folder, const std::string& name) {
  std::string found = EntryNamedInFolder(folder, name);
  if (found.empty()) return std::nullopt;
  return folder + "/" + found;
}

bool IsPredefinedObject(const std::string& linux_path) {
  // The entry itself (whatever it is) by its name in its directory, and a
  // directory also as the place a predefined folder leads to.
  const std::string name = LastComponent(linux_path);
  const bool directory = IsRealDirectory(linux_path);
  for (const char* id : {"<KTX_DESKTOP>", "<KTX_PROGRAMS>", "<KTX_AUTOSTART>"}) {
    const std::string folder = *PredefinedFolder(id);
    if (LastComponent(folder) == name && EntryIdentity(folder) == EntryIdentity(linux_path)) {
      return true;
    }
    if (directory && PhysicalPath(folder) == PhysicalPath(linux_path)) return true;
  }
  return false;
}

bool CanDestroyObject(const std::string& linux_path) {
  std::optional<ObjectKind> kind = KindOfEntry(linux_path);
  if (!kind || IsPredefinedObject(linux_path)) return false;
  if (*kind == ObjectKind::kFolder) return IsEmptyFolder(linux_path);
  return !IsReadOnlyFile(linux_path);
}

std::optional<std::string> MakeObject(ObjectKind kind, const std::string& folder,
                                      const std::string& title, const ObjectChanges& changes,
                                      const std::vector<std::string>& replaced, IdChanges* ids) {
  if ((kind == ObjectKind::kProgram && !changes.program) ||
      (kind == ObjectKind::kUrl && !changes.url) ||
      (kind == ObjectKind::kLink && !changes.target)) {
    return std::nullopt;
  }
  if (IsEntryKind(kind) && !CanCarry(title)) return std::nullopt;
  const std::string name = ObjectEntryName(title, kind);
  if (name.size() > kMaxComponent) return std::nullopt;
  const std::string path = folder + "/" + name;
  for (const std::string& old : replaced) {
    if (!CanDestroyObject(old)) return std::nullopt;
  }
  const bool takes_place = EntryExists(path);
  if (takes_place && std::find(replaced.begin(), replaced.end(), path) == replaced.end()) {
    return std::nullopt;
  }

  ObjectChanges with_title = changes;
  with_title.title = title;
  BuiltObject built;
  if (!BuildObject(kind, folder, LastComponent(path), with_title, &built)) return std::nullopt;

  // The ids: those of the replaced objects go, an id left by an object of
  // this path before goes, the new one comes.
  for (const std::string& old : replaced) {
    if (!ids->Forget(old)) return std::nullopt;
  }
  if (!ids->Forget(path)) return std::nullopt;
  if (changes.object_id && !ids->Assign(*changes.object_id, path)) return std::nullopt;
  if (!ids->Commit()) return std::nullopt;

  const bool placed =
      takes_place ? ExchangeEntries(built.path(), path) : MoveEntry(built.path(), path);
  if (!placed) {
    ids->Undo();
    return std::nullopt;
  }
  if (!takes_place) built.Placed();
  // The replaced objects go last; what was at the path is now at the
  // temporary name, and goes with `built`.
  for (const std::string& old : replaced) {
    if (old == path) continue;
    if (!RemoveEntry(old)) {
      // Put back as it was: the new object out, the old one in.
      if (takes_place) {
        ExchangeEntries(built.path(), path);
      } else {
        built.Hold(path);
      }
      ids->Undo();
      return std::nullopt;
    }
    ReleaseHandle(old);
  }
  if (takes_place && !RemoveEntry(built.path())) {
    // The old entry could not go after all (something arrived in the
    // folder meanwhile): it stays, and so does its content.
    ExchangeEntries(built.path(), path);
    ids->Undo();
    return std::nullopt;
  }
  built.Placed();
  return path;
}

std::optional<std::string> ChangeObject(const std::string& linux_path, ObjectKind kind,
                                        const ObjectChanges& changes) {
  // The predefined folders stay where the XDG settings put them, whatever
  // they are on disk.
  const bool predefined = IsPredefinedObject(linux_path);
  if (predefined && (changes.title || changes.target || kind == ObjectKind::kLink)) {
    return std::nullopt;
  }
  // A link takes no icon and none of the keys of programs or URLs: they
  // would be meant for what it leads to, which is not the link's to
  // change.
  if (kind == ObjectKind::kLink && changes.other_kinds_keys) return std::nullopt;

  const std::string parent = ParentOf(linux_path);
  std::string new_path = linux_path;
  if (changes.title) {
    const std::string name = ObjectEntryName(*changes.title, kind);
    if (name.size() > kMaxComponent) return std::nullopt;
    new_path = parent + "/" + name;
    std::optional<std::string> there = ExistingObject(parent, name);
    if (there && *there != linux_path) return std::nullopt;
  }

  IdChanges ids;
  if (changes.object_id) {
    IdRecord holder;
    IdAnswer answer = ids.Find(*changes.object_id, &holder);
    if (answer == IdAnswer::kFailed) return std::nullopt;
    if (answer == IdAnswer::kFound && holder.path != linux_path && !IsGone(holder.path)) {
      return std::nullopt;
    }
  }
  if (new_path != linux_path && !ids.Move(linux_path, new_path, kind == ObjectKind::kFolder)) {
    return std::nullopt;
  }
  if (changes.object_id && !ids.Assign(*changes.object_id, new_path)) return std::nullopt;

  if (IsEntryKind(kind)) {
    DesktopEntry entry;
    if (!ReadDesktopEntry(linux_path, &entry) || !PutChangesIntoEntry(entry, changes)) {
      return std::nullopt;
    }
    const std::string text = entry.Text();
    if (text.size() > kLargestEntry) return std::nullopt;
    BuiltObject built;
    if (!BuildFile(parent, text, ModeOrDefault(linux_path, kEntryMode), nullptr, &built) ||
        !ids.Commit()) {
      return std::nullopt;
    }
    if (new_path == linux_path) {
      if (rename(built.path().c_str(), linux_path.c_str()) != 0) {
        ids.Undo();
        return std::nullopt;
      }
      built.Placed();
      return linux_path;
    }
    const bool only_case = EqualNoCase(new_path, linux_path);
    if (only_case ? rename(built.path().c_str(), new_path.c_str()) != 0
                  : !MoveEntry(built.path(), new_path)) {
      ids.Undo();
      return std::nullopt;
    }
    built.Placed();
    if (unlink(linux_path.c_str()) != 0) {
      unlink(new_path.c_str());
      ids.Undo();
      return std::nullopt;
    }
    MoveHandles(linux_path, new_path);
    return new_path;
  }

  // Folders, files and links: everything read first, then the ids, then
  // the entry moved, changed; a refused change moves it back.
  std::string icon_bytes;
  if (changes.icon_path && !ReadIconFile(*changes.icon_path, &icon_bytes)) return std::nullopt;
  if (!ids.Commit()) return std::nullopt;
  if (new_path != linux_path && !MoveEntry(linux_path, new_path)) {
    ids.Undo();
    return std::nullopt;
  }
  bool done = true;
  if (changes.icon_path) {
    done = SetIconOfEntry(new_path, icon_bytes, *changes.icon_path, LastComponent(new_path));
  }
  if (done && kind == ObjectKind::kLink && changes.target)
    done = Retarget(new_path, *changes.target);
  if (!done) {
    if (new_path != linux_path) MoveEntry(new_path, linux_path);
    ids.Undo();
    return std::nullopt;
  }
  if (new_path != linux_path) MoveHandles(linux_path, new_path);
  return new_path;
}

bool DestroyObject(const std::string& linux_path) {
  if (!CanDestroyObject(linux_path)) return false;
  IdChanges ids;
  if (!ids.Forget(linux_path) || !ids.Commit()) return false;
  if (!RemoveEntry(linux_path)) {
    ids.Undo();
    return false;
  }
  ReleaseHandle(linux_path);
  return true;
}

}  // namespace ktx
