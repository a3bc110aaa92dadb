// WinSetFileIcon, and the icon work that object setup strings share with
// it (ICONFILE=).
#include "host/linux/desktop/icons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/errors.h"
#include "host/linux/core/descriptor.h"
#include "host/linux/desktop/atomic_file.h"
#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/desktop/desktop_service.h"
#include "host/linux/desktop/object_kinds.h"
#include "host/linux/desktop/object_paths.h"
#include "host/linux/files/names.h"
#include "host/win.h"

namespace ktx {
namespace {

// The EA .ICON as the attribute service keeps it (user.NAME).
constexpr const char kIconAttribute[] = "user..ICON";
constexpr size_t kMaxEaValue = 0xFFFF;

// The name the attribute has on the file: an existing one equal to .ICON
// apart from case (EA names are case-insensitive on the original host), or
// the name as written.
std::string IconAttributeName(int fd) {
  ssize_t size = flistxattr(fd, nullptr, 0);
  if (size <= 0) return kIconAttribute;
  std::vector<char> names(static_cast<size_t>(size));
  size = flistxattr(fd, names.data(), names.size());
  if (size <= 0) return kIconAttribute;
  for (size_t at = 0; at < static_cast<size_t>(size);) {
    std::string name(names.data() + at);
    if (EqualNoCase(name, kIconAttribute)) return name;
    at += name.size() + 1;
  }
  return kIconAttribute;
}

// The .directory file with Icon= set and its other lines kept (`old`
// is its present content); a new one gets the keys the specification
// requires of it. A .directory without the [Desktop Entry] group gets one.
std::string DirectoryFileWithIcon(const std::string& folder_name, std::string old,
                                  const std::string& icon_path) {
  DesktopEntry entry;
  if (!entry.Parse(old)) {
    if (!old.empty() && old.back() != '\n') old += '\n';
    entry.Parse(old + std::string(kMainGroup) + "\n");
  }
  if (!entry.Get("Type")) entry.Set("Type", "Directory");
  if (!entry.Get("Name")) entry.Set("Name", Utf8FromLatin1Bytes(folder_name));
  entry.Set("Icon", icon_path);
  return entry.Text();
}

bool IsDesktopEntryFile(const std::string& linux_path) {
  constexpr std::string_view kSuffix = ".desktop";
  struct stat st;
  DesktopEntry entry;
  return linux_path.size() > kSuffix.size() &&
         linux_path.compare(linux_path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0 &&
         lstat(linux_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ReadDesktopEntry(linux_path, &entry);
}

bool SetIconOfDesktopEntry(const std::string& linux_path, const std::string& icon_path) {
  DesktopEntry entry;
  // The icon file is named, not copied: it need only be readable.
  if (!CanCarry(icon_path) || !CanReadFile(icon_path) || !ReadDesktopEntry(linux_path, &entry)) {
    return false;
  }
  entry.Set("Icon", icon_path);
  const std::string text = entry.Text();
  return text.size() <= kLargestEntry &&
         WriteFileAtomically(linux_path, text, ModeOrDefault(linux_path, 0644),
                             ExistingFile::kReplace) == 0;
}

}  // namespace

bool WriteIconAttribute(int fd, const std::string& icon_bytes) {
  const std::string name = IconAttributeName(fd);
  return fsetxattr(fd, name.c_str(), icon_bytes.data(), icon_bytes.size(), 0) == 0;
}

bool SetObjectIcon(const std::string& linux_path, const std::string& icon_path) {
  struct stat st;
  if (lstat(linux_path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  if (IsDesktopEntryFile(linux_path)) return SetIconOfDesktopEntry(linux_path, icon_path);
  std::string bytes;
  return ReadIconFile(icon_path, &bytes) &&
         SetIconOfEntry(linux_path, bytes, icon_path, LastComponent(linux_path));
}

bool ReadIconFile(const std::string& linux_path, std::string* bytes) {
  return ReadWholeFile(linux_path, kMaxEaValue, bytes) && !bytes->empty();
}

bool SetIconOfEntry(const std::string& linux_path, const std::string& icon_bytes,
                    const std::string& icon_path, const std::string& folder_name) {
  // Opened without following a link, and checked to be what it was, so
  // that a link put in its place meanwhile is never written through.
  Descriptor fd(
      open(linux_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st;
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return WriteIconAttribute(fd.get(), icon_bytes);
  if (!S_ISDIR(st.st_mode) || !CanCarry(icon_path)) return false;
  const std::string directory_file = linux_path + "/.directory";
  struct stat file_st;
  const bool had_file = lstat(directory_file.c_str(), &file_st) == 0;
  std::string old;
  if (had_file &&
      (!S_ISREG(file_st.st_mode) || !ReadWholeFile(directory_file, kLargestEntry, &old, false))) {
    return false;
  }
  const mode_t mode = ModeOrDefault(directory_file, 0644);
  const std::string text = DirectoryFileWithIcon(folder_name, old, icon_path);
  if (text.size() > kLargestEntry ||
      WriteFileAtomically(directory_file, text, mode, ExistingFile::kReplace) != 0) {
    return false;
  }
  if (WriteIconAttribute(fd.get(), icon_bytes)) return true;
  // The attribute was refused: the .directory file goes back to what it was.
  if (had_file) {
    WriteFileAtomically(directory_file, old, mode, ExistingFile::kReplace);
  } else {
    unlink(directory_file.c_str());
  }
  return false;
}

}  // namespace ktx

extern "C" BOOL WinSetFileIcon(PCSZ pszFileName, PICONINFO pIcon) {
  return ktx::DesktopService<BOOL>("WinSetFileIcon", 0, [&]() -> BOOL {
    if (pszFileName == nullptr || pIcon == nullptr || pIcon->fFormat != ICON_FILE ||
        pIcon->pszFileName == nullptr) {
      return 0;
    }
    ktx::ResolvedName file;
    ktx::ResolvedName icon;
    if (ktx::ResolveName(pszFileName, &file) != NO_ERROR || !file.exists ||
        ktx::ResolveName(pIcon->pszFileName, &icon) != NO_ERROR || !icon.exists) {
      return 0;
    }
    return ktx::SetObjectIcon(file.linux_path, icon.linux_path) ? 1 : 0;
  });
}
