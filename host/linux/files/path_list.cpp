/*
 * Cuts a path list into non-empty directories, as views that must not outlive the caller's text,
 * and joins a directory and a file name.
 */
#include "host/linux/files/path_list.h"

#include <cctype>

namespace ktx {

std::vector<std::string_view> SplitPathList(std::string_view list) {
  std::vector<std::string_view> elements;
  // One ";" anywhere makes every colon ordinary: "/a:b;/c" gives "/a:b" and "/c".
  const bool split_at_colon = list.find(';') == std::string_view::npos;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    bool end = i == list.size() || list[i] == ';';
    if (!end && split_at_colon && list[i] == ':') {
      // "C:\x:/y" gives "C:\x" and "/y": a colon after an element's lone first letter stays in it.
      bool drive_colon = i == start + 1 && std::isalpha(static_cast<unsigned char>(list[start]));
      end = !drive_colon;
    }
    if (!end) continue;
    if (i > start) elements.push_back(list.substr(start, i - start));
    start = i + 1;
  }
  return elements;
}

std::string JoinListElement(std::string_view directory, std::string_view file) {
  std::string candidate(directory);
  // "X:" takes no separator, as "X:\f" would mean the drive's root, not its current directory.
  if (!candidate.empty() && candidate.back() != '\\' && candidate.back() != '/' &&
      !(candidate.size() == 2 && candidate[1] == ':')) {
    // A Linux path takes its components whole, "\" included, so it is
    // joined the Linux way.
    candidate += candidate[0] == '/' ? '/' : '\\';
  }
  candidate += file;
  return candidate;
}

}  // namespace ktx
