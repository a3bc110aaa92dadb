/*
 * Turns the drive setting into a table of directories for letters A to Z and uses that table to
 * match Linux paths to drives. Parsing trims and checks each entry, normalises its directory
 * lexically, then resolves links, keeping the spelling as written only where it differs. Both path
 * lookups share one prefix test, and the longest match wins. The current table is cached under a
 * mutex and replaced whole, never edited, so a caller can keep using the one it holds.
 */
#include "host/linux/files/drive_table.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "host/linux/core/ascii.h"

namespace ktx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One entry "X=/dir", blanks already trimmed from both ends: its drive
// (1-26) and directory, or false when it is of no usable form.
bool ParseEntry(std::string_view entry, int* drive, std::string_view* directory) {
  // Only the first "=" separates, so "D=/a=b" maps D to "/a=b".
  size_t equals = entry.find('=');
  if (equals == std::string_view::npos) return false;
  std::string_view letter = TrimBlanks(entry.substr(0, equals));
  std::string_view path = TrimBlanks(entry.substr(equals + 1));
  if (letter.size() != 1 || path.empty() || path[0] != '/') return false;
  char upper = UpperAscii(letter[0]);
  if (upper < 'A' || upper > 'Z') return false;
  *drive = upper - 'A' + 1;
  *directory = path;
  return true;
}

// Whether the directory is a prefix of the absolute path at a component
// boundary; `length` is then the bytes it covers ("/" covers none).
bool HoldsPath(const std::string& dir, std::string_view path, size_t* length) {
  // An unmapped letter has an empty directory, which would otherwise count as a prefix of every
  // absolute path.
  if (dir.empty()) return false;
  *length = dir == "/" ? 0 : dir.size();
  // "/srv" holds "/srv" and "/srv/x" but not "/srvx".
  return dir == "/" ? !path.empty() && path[0] == '/'
                    : path.substr(0, dir.size()) == dir &&
                          (path.size() == dir.size() || path[dir.size()] == '/');
}

}  // namespace

// Works on the text alone: "/a/./b//../c/" becomes "/a/c", and a ".." at the root is dropped.
std::string NormaliseLinuxPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

DriveTable ParseDriveSetting(const char* setting) {
  DriveTable table;
  bool any = false;
  std::string_view text = setting ? setting : "";
  while (!text.empty()) {
    size_t end = text.find(';');
    std::string_view entry = TrimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    int drive;
    std::string_view written;
    if (!ParseEntry(entry, &drive, &written)) continue;
    // The physical directory, so that the working directory (always
    // physical) finds its drive; a directory that does not exist yet is
    // kept as written.
    std::string directory = NormaliseLinuxPath(written);
    char real[PATH_MAX];
    if (realpath(directory.c_str(), real) != nullptr && directory != real) {
      table.written[drive] = directory;
      directory = real;
    } else {
      // Clears what an earlier entry for the same letter may have left.
      table.written[drive].clear();
    }
    table.directory[drive] = directory;
    any = true;
  }
  // Index 3 is drive C.
  if (!any) table.directory[3] = "/";
  return table;
}

std::shared_ptr<const DriveTable> CurrentDriveTable() {
  static std::mutex mutex;
  static std::string* last_setting = new std::string;
  // Never destroyed: services may still ask while the process exits.
  static auto* table = new std::shared_ptr<const DriveTable>;
  static bool last_was_set = false;
  std::lock_guard<std::mutex> lock(mutex);
  const char* setting = std::getenv("KTX_DRIVES");
  bool is_set = setting != nullptr;
  // Links are resolved only when this parses, so a link changed later goes unnoticed until the
  // setting itself changes.
  if (*table == nullptr || is_set != last_was_set || (is_set && *last_setting != setting)) {
    *table = std::make_shared<const DriveTable>(ParseDriveSetting(setting));
    *last_setting = is_set ? setting : "";
    last_was_set = is_set;
  }
  return *table;
}

ULONG DriveTable::MappedMask() const {
  ULONG mask = 0;
  for (int drive = 1; drive <= 26; ++drive) {
    if (Mapped(drive)) mask |= 1u << (drive - 1);
  }
  return mask;
}

int DriveTable::DriveOfLinuxPath(std::string_view path) const {
  int best = 0;
  size_t best_length = 0;
  for (int drive = 1; drive <= 26; ++drive) {
    size_t length;
    // "/" covers 0 bytes and could never pass the length test, hence best == 0. On equal lengths
    // the lower letter stays.
    if (HoldsPath(directory[drive], path, &length) && (best == 0 || length > best_length)) {
      best = drive;
      best_length = length;
    }
  }
  return best;
}

// With C=/ and D=/data, where /data links to /srv/data, "/data/x" first matches C with 0 bytes;
// D's written form covers 5, so the result is "/srv/data" plus "/x".
std::string DriveTable::PhysicalPath(std::string_view path) const {
  int best = DriveOfLinuxPath(path);
  size_t best_length = 0;
  if (best != 0) HoldsPath(directory[best], path, &best_length);
  int written_drive = 0;
  for (int drive = 1; drive <= 26; ++drive) {
    size_t length;
    // A written form must be strictly longer than the physical match to replace it.
    if (HoldsPath(written[drive], path, &length) && (best == 0 || length > best_length)) {
      best = drive;
      best_length = length;
      written_drive = drive;
    }
  }
  if (written_drive == 0) return std::string(path);
  std::string rest(path.substr(best_length));
  // The rest keeps its leading "/", so prepending the root would double it.
  if (directory[written_drive] == "/") return rest.empty() ? "/" : rest;
  return directory[written_drive] + rest;
}

}  // namespace ktx
