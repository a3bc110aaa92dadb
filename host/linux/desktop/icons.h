// Icons of objects: a desktop entry names its icon file in Icon=; any
// other file or directory carries the icon file's bytes as its .ICON
// extended attribute, and a directory names the icon in its .directory
// file too, which KDE's file manager reads.
//
// Nothing is ever written through a symbolic link: an object that is a
// link carries no icon (Linux keeps no user attributes on links, and the
// target is not the link's to change), and a .directory that is a link is
// replaced, never written into or read.
#pragma once

#include <string>

namespace ktx {

// Gives the object at `linux_path` the icon in the file at `icon_path`:
// Icon= in a desktop entry, else the attribute (and .directory). False,
// with nothing changed, when either cannot be read, the object is a
// symbolic link, or the file system refuses the value.
bool SetObjectIcon(const std::string& linux_path, const std::string& icon_path);

// The bytes of an icon file; false when it cannot be read, is empty, or is
// larger than an extended attribute can hold.
bool ReadIconFile(const std::string& linux_path, std::string* bytes);

// Gives the file or directory open at `fd` the icon's bytes as its
// attribute; false when the file system refuses them.
bool WriteIconAttribute(int fd, const std::string& icon_bytes);

// Gives the file or directory at `linux_path` (no desktop entry, no link)
// the icon whose bytes and Linux path are given; a directory's .directory
// names the folder `folder_name`. False, with nothing changed, when the
// file system refuses.
bool SetIconOfEntry(const std::string& linux_path, const std::string& icon_bytes,
                    const std::string& icon_path, const std::string& folder_name);

}  // namespace ktx
