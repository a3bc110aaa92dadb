/*
 * Maps between object kinds and what represents them: a class name, a file system entry, or the
 * entry name made from a title. KindOfEntry reads the ".desktop" suffix that ObjectEntryName adds.
 */
#include "host/linux/desktop/object_kinds.h"

#include <sys/stat.h>

#include "host/linux/desktop/desktop_entry.h"
#include "host/linux/files/names.h"

namespace ktx {

std::optional<ObjectKind> BuiltInClassKind(std::string_view class_name) {
  for (const BuiltInClass& builtin : kBuiltInClasses) {
    if (EqualNoCase(class_name, builtin.name)) return builtin.kind;
  }
  return std::nullopt;
}

std::optional<ObjectKind> KindOfEntry(const std::string& linux_path) {
  struct stat st;
  // lstat keeps a link a link, even when it points to a folder or to nothing.
  if (lstat(linux_path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISLNK(st.st_mode)) return ObjectKind::kLink;
  if (S_ISDIR(st.st_mode)) return ObjectKind::kFolder;
  constexpr std::string_view kSuffix = ".desktop";
  if (S_ISREG(st.st_mode) && linux_path.size() > kSuffix.size() &&
      linux_path.compare(linux_path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
    DesktopEntry entry;
    // A desktop entry that cannot be read, or has another Type, falls through and counts as a
    // plain file.
    if (ReadDesktopEntry(linux_path, &entry)) {
      std::optional<std::string> type = entry.Get("Type");
      if (type == "Application") return ObjectKind::kProgram;
      if (type == "Link") return ObjectKind::kUrl;
    }
  }
  return ObjectKind::kFile;
}

std::string ObjectEntryName(const std::string& title, ObjectKind kind) {
  // The same rule for every kind: a title can never reach outside its
  // folder ("..", "a/b", "a\..\b" as a host name would read it) or hide
  // its object.
  std::string name = title;
  for (size_t i = 0; i < name.size(); ++i) {
    // As a signed char, a UTF-8 byte above 0x7F would be negative and pass for a control
    // character. The title "../a/b" becomes "_._a_b".
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) name[i] = '_';
  }
  if (IsEntryKind(kind)) name += ".desktop";
  return name;
}

}  // namespace ktx
