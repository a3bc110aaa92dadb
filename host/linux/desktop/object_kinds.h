// The five kinds of object the host implements, one per built-in class,
// and how an object's file system entry shows which it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ktx {

enum class ObjectKind { kFolder, kProgram, kUrl, kFile, kLink };

constexpr const char* kBuiltInModule = "KTXDESK";

struct BuiltInClass {
  const char* name;
  ObjectKind kind;
};

// In the order they are always listed.
inline constexpr BuiltInClass kBuiltInClasses[] = {
    {"KTXFolder", ObjectKind::kFolder}, {"KTXProgram", ObjectKind::kProgram},
    {"KTXURL", ObjectKind::kUrl},       {"KTXFile", ObjectKind::kFile},
    {"KTXLink", ObjectKind::kLink},
};

// The kind of a built-in class, by name without regard to case; none for
// any other class.
std::optional<ObjectKind> BuiltInClassKind(std::string_view class_name);

// What the entry at `linux_path` is as an object: a symbolic link a link,
// a directory a folder, a .desktop file a program or URL by its Type, any
// other entry a file. None when nothing is there.
std::optional<ObjectKind> KindOfEntry(const std::string& linux_path);

// True for desktop entries, whose names end in ".desktop".
inline bool IsEntryKind(ObjectKind kind) {
  return kind == ObjectKind::kProgram || kind == ObjectKind::kUrl;
}

// The name of the entry an object with this title gets in its folder: the
// title with "/", "\\", control characters and a leading "." replaced by
// "_",
// and ".desktop" after it for programs and URLs.
std::string ObjectEntryName(const std::string& title, ObjectKind kind);

}  // namespace ktx
