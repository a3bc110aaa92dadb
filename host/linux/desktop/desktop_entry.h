// Desktop entries (freedesktop.org Desktop Entry Specification): read,
// changed key by key and written back so that no value can add a line, a
// key or a group.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ktx {

constexpr std::string_view kMainGroup = "[Desktop Entry]";

// The largest desktop entry (or .directory file) the host reads; it
// writes none larger, so that every entry it made can be read back.
constexpr size_t kLargestEntry = 1 << 20;

// True when the text can be a value of a desktop entry: UTF-8, with no
// control character other than tab, line feed and carriage return (those
// three have escapes).
bool CanCarry(std::string_view value);

// The text with bytes that are not UTF-8 read as ISO-8859-1, so that
// titles from programs written for the original host's code pages stay
// readable.
std::string Utf8FromLatin1Bytes(std::string_view text);

// A string value escaped by the specification's rules: "\\", "\n", "\t",
// "\r", and "\s" for spaces at either end, which readers would otherwise
// trim.
std::string EscapeString(std::string_view value);
std::string UnescapeString(std::string_view value);

// The Exec value (before string escaping) that runs `program` with exactly
// `arguments`: each quoted whole in double quotes when it holds a reserved
// character or is empty, with '"', '`', '$' and '\' escaped inside the
// quotes, and every "%" written "%%" so that none is a field code.
std::string ExecCommandLine(const std::string& program, const std::vector<std::string>& arguments);

class DesktopEntry {
 public:
  // A new entry holding only its group header.
  DesktopEntry();

  // False when the text has no [Desktop Entry] group.
  bool Parse(std::string_view text);

  // The value of a key in the [Desktop Entry] group, unescaped.
  std::optional<std::string> Get(std::string_view key) const;
  // Sets a key of the [Desktop Entry] group to a value (escaped here),
  // in place when it is there, else after the group's last key.
  void Set(std::string_view key, std::string_view value);
  void Remove(std::string_view key);

  std::string Text() const;

 private:
  // Index of the key's line in the main group, or lines_.size().
  size_t FindKey(std::string_view key) const;
  size_t GroupEnd() const;

  std::vector<std::string> lines_;
  size_t group_ = 0;  // index of the [Desktop Entry] header
};

// Reads the desktop entry at `linux_path`; false when it cannot be read,
// is a symbolic link or is no desktop entry.
bool ReadDesktopEntry(const std::string& linux_path, DesktopEntry* entry);

}  // namespace ktx
