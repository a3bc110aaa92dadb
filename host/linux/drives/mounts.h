// The Linux mount table, as the drive services see it: which file system
// holds a drive's directory, whether it is remote, and the label and UUID
// of the device mounted there.
//
// The table is read from /proc/self/mountinfo, or from the file named by
// the host setting KTX_MOUNTINFO; labels and UUIDs come from the links in
// /dev/disk/by-label and /dev/disk/by-uuid, or below KTX_DISK_DIR. None of
// this touches the file systems themselves, so it never waits on a server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ktx {

struct MountEntry {
  unsigned major = 0;  // device of the file system
  unsigned minor = 0;
  std::string mount_point;  // unescaped
  std::string type;         // "ext4", "nfs4", "fuse.sshfs", ...
  std::string source;       // "/dev/vda1", "server:/export", ...
};

// Every mount, in the table's order; empty when the table cannot be read.
std::vector<MountEntry> ReadMountTable();

// Parses one line of mountinfo; false for a line that is not one.
bool ParseMountLine(std::string_view line, MountEntry* entry);

// The mount that holds the absolute Linux path: the one whose mount point
// is its longest prefix at a component boundary, the last such when a
// point is mounted over. The path is taken as written (no links are
// resolved, so a dead server is never asked). Null when none holds it.
const MountEntry* MountOfPath(const std::vector<MountEntry>& table, std::string_view path);

// The path with the links resolved that lie on local file systems. The
// walk stops at the first component on a network file system and takes
// the rest as written, so that a server that is gone is never asked; it
// also stops at a component that does not exist, or after 40 links.
std::string ResolveLocalLinks(const std::vector<MountEntry>& table, std::string_view path);

// The mount that holds a drive's directory, links on local file systems
// followed.
const MountEntry* MountOfDirectory(const std::vector<MountEntry>& table,
                                   std::string_view directory);

// True for the types of network file systems.
bool IsRemoteType(std::string_view type);

// The label of the device major:minor from the by-label links, with the
// links' \xNN escapes undone; nothing when it has none.
std::optional<std::string> LabelOfDevice(unsigned major, unsigned minor);

// The UUID of the device from the by-uuid links, as named there.
std::optional<std::string> UuidOfDevice(unsigned major, unsigned minor);

}  // namespace ktx
