/*
 * Holds a desktop entry as a list of lines, changes single keys of its main group and joins the
 * lines again, so that comments, blank lines and other groups keep their place. Parse finds the
 * group's header and sets group_, from which GroupEnd and FindKey bound the search of Get, Set and
 * Remove. Set escapes the value it is given and Get undoes this; an Exec value goes through
 * ExecCommandLine first, as its quoting is a separate layer beneath the string escapes.
 */
#include "host/linux/desktop/desktop_entry.h"

#include "host/linux/desktop/object_paths.h"

namespace ktx {
namespace {

// The length of the UTF-8 sequence at the start of `text`, or 0 when it
// holds none (overlong forms, surrogates and values past U+10FFFF are
// none).
size_t Utf8SequenceLength(std::string_view text) {
  // The first byte is read unchecked, so the text must not be empty; both callers stop at the end
  // of theirs.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned min_second = 0x80, max_second = 0xBF;
  // C0 and C1 are left out as leads, for they could only begin overlong forms of values below
  // 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // Only the second byte has a narrower range. After E0 it starts at A0, as E0 80 80 would be an
    // overlong zero; after ED it ends at 9F, as ED A0 80 would be the surrogate U+D800.
    if (lead == 0xE0) min_second = 0xA0;
    if (lead == 0xED) max_second = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) min_second = 0x90;
    if (lead == 0xF4) max_second = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  if (byte(1) < min_second || byte(1) > max_second) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The characters that make an Exec argument need quotes.
bool IsReserved(char c) {
  return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// An argument with no reserved character stays bare, but a percent sign is doubled either way: 50%
// becomes 50%%, while a$ b becomes "a\$ b", quotes included.
std::string QuoteArgument(const std::string& argument) {
  bool quote = argument.empty();
  for (char c : argument) quote = quote || IsReserved(c);
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  if (quote) out += '"';
  return out;
}

bool IsGroupHeader(std::string_view line) { return !line.empty() && line.front() == '['; }

// The key of a "Key=Value" line, spaces around it left out; empty for
// other lines.
std::string_view LineKey(std::string_view line) {
  size_t equals = line.find('=');
  if (line.empty() || line.front() == '#' || equals == std::string_view::npos) return {};
  std::string_view key = line.substr(0, equals);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  return key;
}

}  // namespace

bool CanCarry(std::string_view value) {
  for (size_t i = 0; i < value.size();) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
    size_t length = Utf8SequenceLength(value.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string Utf8FromLatin1Bytes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8SequenceLength(text.substr(i));
    if (length != 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // A byte that reaches this point is 0x80 or above, so it takes two bytes in UTF-8: E9 gives C3
    // A9.
    const unsigned char c = static_cast<unsigned char>(text[i++]);
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::string EscapeString(std::string_view value) {
  const size_t first = value.find_first_not_of(' ');
  const size_t last = value.find_last_not_of(' ');
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        // Inner spaces stay plain: a value of space, a, space, b is written \sa b.
        out += (first == std::string_view::npos || i < first || i > last) ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeString(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, so \x comes back as \x.
      default: out += '\\'; out += value[i];
    }
  }
  return out;
}

std::string ExecCommandLine(const std::string& program, const std::vector<std::string>& arguments) {
  std::string line = QuoteArgument(program);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += QuoteArgument(argument);
  }
  return line;
}

DesktopEntry::DesktopEntry() : lines_{std::string(kMainGroup)} {}

bool DesktopEntry::Parse(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // lines_ and group_ change only once the header is found, so a failed Parse leaves the entry as
  // it was.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == kMainGroup) {
      lines_ = std::move(lines);
      group_ = i;
      return true;
    }
  }
  return false;
}

size_t DesktopEntry::GroupEnd() const {
  size_t end = group_ + 1;
  while (end < lines_.size() && !IsGroupHeader(lines_[end])) ++end;
  return end;
}

// Of duplicate keys in the group the first counts, for Get, Set and Remove alike.
size_t DesktopEntry::FindKey(std::string_view key) const {
  const size_t end = GroupEnd();
  for (size_t i = group_ + 1; i < end; ++i) {
    if (LineKey(lines_[i]) == key) return i;
  }
  return lines_.size();
}

std::optional<std::string> DesktopEntry::Get(std::string_view key) const {
  const size_t at = FindKey(key);
  if (at == lines_.size()) return std::nullopt;
  std::string_view value(lines_[at]);
  value.remove_prefix(value.find('=') + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return UnescapeString(value);
}

// Only the value is escaped. The key is written as given, so it must hold no equals sign or line
// break.
void DesktopEntry::Set(std::string_view key, std::string_view value) {
  std::string line = std::string(key) + "=" + EscapeString(value);
  const size_t at = FindKey(key);
  if (at != lines_.size()) {
    lines_[at] = std::move(line);
    return;
  }
  // After the group's last key, before any blank lines that close it.
  size_t end = GroupEnd();
  while (end > group_ + 1 && lines_[end - 1].empty()) --end;
  // The new line always lands behind the header, so group_ stays valid.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), std::move(line));
}

void DesktopEntry::Remove(std::string_view key) {
  const size_t at = FindKey(key);
  if (at != lines_.size()) lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
}

// Every line gets a line feed, even a last one read without it; a carriage return that Parse took
// off a line's end is not put back.
std::string DesktopEntry::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

bool ReadDesktopEntry(const std::string& linux_path, DesktopEntry* entry) {
  std::string text;
  return ReadWholeFile(linux_path, kLargestEntry, &text, false) && entry->Parse(text);
}

}  // namespace ktx
