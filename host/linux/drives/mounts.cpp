/*
 * Finds the mount that holds a directory, and the label and UUID of a block device. ReadMountTable
 * parses the table once, and MountOfDirectory works on that copy: it first follows the directory's
 * symbolic links, then takes the deepest mount point above the result. The link walk stops asking
 * the disk as soon as it reaches a network mount, so that a dead server cannot block it. The
 * mounts returned are pointers into the caller's table, which must outlive them unchanged. Labels
 * and UUIDs come from the names of links below /dev/disk.
 */
#include "host/linux/drives/mounts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "host/linux/core/ascii.h"

namespace ktx {
namespace {

// mountinfo writes blanks, tabs, new lines and backslashes as \ooo.
std::string UnescapeOctal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The first digit ends at 3 so that the value fits a byte: "\040" gives 0 * 64 + 4 * 8 + 0 =
    // 32, a blank. Anything else after a backslash is copied as it stands.
    if (text[i] == '\\' && text.size() - i >= 4 && text[i + 1] >= '0' && text[i + 1] <= '3' &&
        text[i + 2] >= '0' && text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
      out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                               (text[i + 3] - '0'));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// udev writes unsafe bytes of labels as \xNN.
std::string UnescapeHex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && text.size() - i >= 4 && text[i + 1] == 'x' &&
        HexDigitValue(text[i + 2]) >= 0 && HexDigitValue(text[i + 3]) >= 0) {
      // "\x20" gives 2 * 16 + 0 = 32, a blank.
      out += static_cast<char>(HexDigitValue(text[i + 2]) * 16 + HexDigitValue(text[i + 3]));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The fields are views into `line` and are valid only as long as its text. A run of blanks
// separates once, so no field is empty.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

bool ParseUnsigned(std::string_view text, unsigned* value) {
  // Nine digits give at most 999999999, which cannot overflow a 32-bit unsigned.
  if (text.empty() || text.size() > 9) return false;
  unsigned result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<unsigned>(c - '0');
  }
  *value = result;
  return true;
}

std::string DiskDirectory(const char* which) {
  const char* setting = std::getenv("KTX_DISK_DIR");
  std::string base = setting != nullptr && *setting != '\0' ? setting : "/dev/disk";
  return base + "/" + which;
}

// The name of the first link in `directory` that leads to the block device
// major:minor.
std::optional<std::string> LinkToDevice(const std::string& directory, unsigned major,
                                        unsigned minor) {
  // The pointer closes the directory on every return; its deleter is not called when opendir gave
  // null.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
  if (!dir) return std::nullopt;
  while (struct dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // stat, not lstat: the numbers wanted are those of the device the link leads to. A dangling
    // link is passed over.
    if (stat((directory + "/" + entry->d_name).c_str(), &st) != 0) continue;
    if (!S_ISBLK(st.st_mode)) continue;
    if (::major(st.st_rdev) == major && ::minor(st.st_rdev) == minor) {
      return std::string(name);
    }
  }
  return std::nullopt;
}

}  // namespace

bool ParseMountLine(std::string_view line, MountEntry* entry) {
  // id parent major:minor root mount-point options [optional...] - type
  // source super-options
  std::vector<std::string_view> fields = SplitFields(line);
  // Six fields always come first and the number of optional ones varies, so the "-" is searched
  // from index 6. In "36 35 98:0 / /mnt rw - ext4 /dev/sda1 rw" it is found there at once, and the
  // type is field 7.
  size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // This also guarantees at least eight fields, so the fixed indexes below are in range.
  if (dash + 1 >= fields.size()) return false;  // no type after the "-"
  std::string_view device = fields[2];
  size_t colon = device.find(':');
  if (colon == std::string_view::npos) return false;
  // A failure here may leave `entry` partly filled; its contents count only when the result is
  // true.
  if (!ParseUnsigned(device.substr(0, colon), &entry->major) ||
      !ParseUnsigned(device.substr(colon + 1), &entry->minor)) {
    return false;
  }
  entry->mount_point = UnescapeOctal(fields[4]);
  entry->type = UnescapeOctal(fields[dash + 1]);
  entry->source = dash + 2 < fields.size() ? UnescapeOctal(fields[dash + 2]) : "";
  return !entry->mount_point.empty() && entry->mount_point[0] == '/';
}

std::vector<MountEntry> ReadMountTable() {
  const char* setting = std::getenv("KTX_MOUNTINFO");
  // A file that cannot be opened yields an empty table, and then no directory has a mount.
  std::ifstream in(setting != nullptr && *setting != '\0' ? setting : "/proc/self/mountinfo");
  std::vector<MountEntry> table;
  std::string line;
  while (std::getline(in, line)) {
    MountEntry entry;
    if (ParseMountLine(line, &entry)) table.push_back(std::move(entry));
  }
  return table;
}

// The longest mount point that is a whole-component prefix of the path wins; null when none is.
// The path is compared as text, so links must be resolved beforehand.
const MountEntry* MountOfPath(const std::vector<MountEntry>& table, std::string_view path) {
  const MountEntry* best = nullptr;
  size_t best_length = 0;
  for (const MountEntry& entry : table) {
    std::string_view point = entry.mount_point;
    while (point.size() > 1 && point.back() == '/') point.remove_suffix(1);
    bool holds;
    // The root ends in its own slash, so the test below for a slash after the prefix would fail
    // for "/home".
    if (point == "/") {
      holds = !path.empty() && path[0] == '/';
    } else {
      // The character after the prefix must be a slash or the end, otherwise "/mnt/a" would claim
      // "/mnt/ab".
      holds = path.substr(0, point.size()) == point &&
              (path.size() == point.size() || path[point.size()] == '/');
    }
    // ">=": a later mount over the same point hides the earlier one.
    if (holds && point.size() >= best_length) {
      best = &entry;
      best_length = point.size();
    }
  }
  return best;
}

// Walks the path one component at a time in place of realpath, which would also ask network file
// systems. Once `asking` turns false it stays so, and the remaining components are appended
// without touching the disk.
std::string ResolveLocalLinks(const std::vector<MountEntry>& table, std::string_view path) {
  constexpr int kMaxLinks = 40;
  // Components still to walk, the next one last.
  std::vector<std::string> pending;
  auto push_path = [&pending](std::string_view text) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find('/', i);
      if (end == std::string_view::npos) end = text.size();
      if (end > i) parts.emplace_back(text.substr(i, end - i));
      i = end + 1;
    }
    // Added in reverse, since components are taken from the back: "a/b" is stored as b, a. A
    // link's target thus comes before what followed the link.
    pending.insert(pending.end(), parts.rbegin(), parts.rend());
  };
  push_path(path);
  std::string resolved;  // "" stands for "/"
  int links = 0;
  bool asking = true;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == ".") continue;
    if (part == "..") {
      if (asking) {
        // Drops the last component, "/a/b" becoming "/a"; at the root the text is empty and stays
        // so.
        resolved.erase(resolved.rfind('/') == std::string::npos ? 0 : resolved.rfind('/'));
      } else {
        // The component before may be a link that was not looked at, so dropping it could name
        // another directory.
        resolved += "/..";
      }
      continue;
    }
    std::string candidate = resolved + "/" + part;
    if (asking) {
      // Both are needed before lstat: `holder` is the mount the parent lies in, while `own`
      // differs when the candidate is itself a mount point, where lstat would already reach the
      // server.
      const MountEntry* holder = MountOfPath(table, resolved.empty() ? "/" : resolved);
      const MountEntry* own = MountOfPath(table, candidate);
      if ((holder != nullptr && IsRemoteType(holder->type)) ||
          (own != nullptr && IsRemoteType(own->type))) {
        asking = false;
      }
    }
    struct stat st;
    if (asking) {
      if (lstat(candidate.c_str(), &st) != 0) {
        // A link past the limit of 40 is kept as a plain component, which ends a loop of links.
        asking = false;  // nothing there: the rest as written
      } else if (S_ISLNK(st.st_mode) && links < kMaxLinks) {
        // The extra byte tells a complete target from a cut one: a result that fills the buffer is
        // not trusted. Links that report size 0, as in /proc, get room for 255 bytes.
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t length = readlink(candidate.c_str(), target.data(), target.size());
        if (length > 0 && static_cast<size_t>(length) < target.size()) {
          ++links;
          std::string_view text(target.data(), static_cast<size_t>(length));
          // A relative target continues from the link's own directory, which `resolved` still
          // holds because the link's name was not added.
          if (text[0] == '/') resolved.clear();
          push_path(text);
          continue;
        }
      }
    }
    resolved = std::move(candidate);
  }
  return resolved.empty() ? "/" : resolved;
}

const MountEntry* MountOfDirectory(const std::vector<MountEntry>& table,
                                   std::string_view directory) {
  // Without resolving, a link in the home directory to a folder on a network mount would be taken
  // for local.
  return MountOfPath(table, ResolveLocalLinks(table, directory));
}

// The match is exact and regards case. A type not listed counts as local, and ProbeDrive then asks
// it directly, without a time limit.
bool IsRemoteType(std::string_view type) {
  static constexpr std::string_view kRemote[] = {
      "nfs",         "nfs4",      "cifs",        "smb3",        "smbfs",       "ceph",
      "glusterfs",   "9p",        "afs",         "coda",        "ncpfs",       "lustre",
      "gpfs",        "beegfs",    "orangefs",    "davfs",       "fuse.sshfs",  "fuse.glusterfs",
      "fuse.davfs2", "fuse.s3fs", "fuse.rclone", "fuse.cephfs", "fuse.gcsfuse"};
  for (std::string_view remote : kRemote) {
    if (type == remote) return true;
  }
  return false;
}

std::optional<std::string> LabelOfDevice(unsigned major, unsigned minor) {
  std::optional<std::string> link = LinkToDevice(DiskDirectory("by-label"), major, minor);
  if (!link) return std::nullopt;
  return UnescapeHex(*link);
}

std::optional<std::string> UuidOfDevice(unsigned major, unsigned minor) {
  return LinkToDevice(DiskDirectory("by-uuid"), major, minor);
}

}  // namespace ktx
