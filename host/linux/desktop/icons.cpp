// WinSetFileIcon, and the icon work that object setup strings share with
// it (ICONFILE=).
#include "host/linux/desktop/icons.h"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "host/errors.h"
#include "host/linux/desktop/atomic_file.h"
#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/desktop/desktop_service.h"
#include "host/linux/desktop/object_kinds.h"
#include "host/linux/desktop/object_paths.h"
#include "host/linux/files/ea.h"
#include "host/linux/files/names.h"
#include "host/win.h"

namespace ktx {
namespace {

constexpr const char kIconEaName[] = ".ICON";
constexpr size_t kMaxEaValue = 0xFFFF;
constexpr size_t kFeaListHeader = 4 + 4 + 1 + 1 + 2;  // cbList, oNext, fEA, cbName, cbValue

// Writes the .ICON attribute through the host's own attribute service.
bool WriteIconAttribute(const std::string& linux_path, const std::string& bytes) {
  const size_t name_length = sizeof kIconEaName - 1;
  std::vector<unsigned char> list(kFeaListHeader + name_length + 1 + bytes.size());
  const auto put = [&list](size_t at, ULONG value, size_t width) {
    for (size_t i = 0; i < width; ++i) list[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  put(0, static_cast<ULONG>(list.size()), 4);
  put(4, 0, 4);  // the only entry
  list[8] = 0;   // fEA
  list[9] = static_cast<unsigned char>(name_length);
  put(10, static_cast<ULONG>(bytes.size()), 2);
  std::memcpy(list.data() + kFeaListHeader, kIconEaName, name_length + 1);
  std::memcpy(list.data() + kFeaListHeader + name_length + 1, bytes.data(), bytes.size());

  ResolvedName file;
  file.linux_path = linux_path;
  file.exists = true;
  EAOP2 request = {nullptr, reinterpret_cast<PFEA2LIST>(list.data()), 0};
  return WriteEaList(file, &request, sizeof request) == NO_ERROR;
}

// The .directory file with Icon= set and its other lines kept (`old`
// is its present content); a new one gets the keys the specification
// requires of it. A .directory without the [Desktop Entry] group gets one.
std::string DirectoryFileWithIcon(const std::string& directory, std::string old,
                                  const std::string& icon_path) {
  DesktopEntry entry;
  if (!entry.Parse(old)) {
    if (!old.empty() && old.back() != '\n') old += '\n';
    entry.Parse(old + std::string(kMainGroup) + "\n");
  }
  if (!entry.Get("Type")) entry.Set("Type", "Directory");
  if (!entry.Get("Name")) entry.Set("Name", Utf8FromLatin1Bytes(LastComponent(directory)));
  entry.Set("Icon", icon_path);
  return entry.Text();
}

bool IsDesktopEntryFile(const std::string& linux_path) {
  constexpr std::string_view kSuffix = ".desktop";
  DesktopEntry entry;
  return linux_path.size() > kSuffix.size() &&
         linux_path.compare(linux_path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0 &&
         !IsDirectory(linux_path) && ReadDesktopEntry(linux_path, &entry);
}

bool SetIconOfDesktopEntry(const std::string& linux_path, const std::string& icon_path) {
  DesktopEntry entry;
  // The icon file is named, not copied: it need only be readable.
  if (!CanCarry(icon_path) || !CanReadFile(icon_path) ||
      !ReadDesktopEntry(linux_path, &entry)) {
    return false;
  }
  entry.Set("Icon", icon_path);
  return WriteFileAtomically(linux_path, entry.Text(), ModeOrDefault(linux_path, 0644),
                             ExistingFile::kReplace) == 0;
}

}  // namespace

bool SetObjectIcon(const std::string& linux_path, const std::string& icon_path) {
  if (IsDesktopEntryFile(linux_path)) return SetIconOfDesktopEntry(linux_path, icon_path);
  std::string bytes;
  return ReadIconFile(icon_path, &bytes) && SetIconOfEntry(linux_path, bytes, icon_path);
}

bool ReadIconFile(const std::string& linux_path, std::string* bytes) {
  return ReadWholeFile(linux_path, kMaxEaValue, bytes) && !bytes->empty();
}

bool SetIconOfEntry(const std::string& linux_path, const std::string& icon_bytes,
                    const std::string& icon_path) {
  if (!IsDirectory(linux_path)) return WriteIconAttribute(linux_path, icon_bytes);
  if (!CanCarry(icon_path)) return false;
  constexpr size_t kLargestDirectoryFile = 1 << 20;
  const std::string directory_file = linux_path + "/.directory";
  const bool had_file = EntryExists(directory_file);
  std::string old;
  if (had_file && !ReadWholeFile(directory_file, kLargestDirectoryFile, &old)) return false;
  const mode_t mode = ModeOrDefault(directory_file, 0644);
  if (WriteFileAtomically(directory_file, DirectoryFileWithIcon(linux_path, old, icon_path),
                          mode, ExistingFile::kReplace) != 0) {
    return false;
  }
  if (WriteIconAttribute(linux_path, icon_bytes)) return true;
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
