/*
 * Answers whether a module name leads to a regular file, without opening that file. A name holding
 * a slash, backslash or colon goes through ResolveName, while a bare name is tried in several
 * spellings in one directory after another. The directory list is gathered afresh on each such
 * call, so a changed environment or loader configuration takes effect at once.
 */
#include "host/linux/desktop/module_search.h"

#include <glob.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/linux/core/ascii.h"
#include "host/linux/files/names.h"

namespace ktx {
namespace {

// Includes nest; a ring of them stops here.
constexpr int kMaxIncludeDepth = 8;

// Follows symbolic links, so a library name linked to a versioned file counts, while a dangling
// link does not.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Empty elements are dropped: "/a::/b;/c" adds /a, /b and /c.
void AddPathList(std::string_view list, std::vector<std::string>* directories) {
  while (!list.empty()) {
    size_t end = list.find_first_of(":;");
    std::string_view one = list.substr(0, end);
    if (!one.empty()) directories->emplace_back(one);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
}

void AddLoaderConfiguration(const std::string& file, int depth,
                            std::vector<std::string>* directories) {
  if (depth > kMaxIncludeDepth) return;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    size_t end = line.find_last_not_of(" \t");
    std::string entry = line.substr(start, end - start + 1);
    constexpr std::string_view kInclude = "include";
    // The blank after the keyword is required, and since the entry is already trimmed, something
    // other than a blank must follow it; the pattern is therefore never empty.
    if (entry.compare(0, kInclude.size(), kInclude) == 0 && entry.size() > kInclude.size() &&
        (entry[kInclude.size()] == ' ' || entry[kInclude.size()] == '\t')) {
      std::string pattern = entry.substr(entry.find_first_not_of(" \t", kInclude.size()));
      if (pattern[0] != '/') pattern = file.substr(0, file.rfind('/') + 1) + pattern;
      glob_t found{};
      if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
          AddLoaderConfiguration(found.gl_pathv[i], depth + 1, directories);
        }
      }
      globfree(&found);
    } else if (entry[0] == '/') {
      directories->push_back(entry);
    }
  }
}

std::vector<std::string> LibraryDirectories() {
  std::vector<std::string> directories;
  if (const char* path = std::getenv("LD_LIBRARY_PATH")) AddPathList(path, &directories);
  AddLoaderConfiguration("/etc/ld.so.conf", 0, &directories);
  for (const char* system : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64",
                             "/usr/lib64", "/lib", "/usr/lib"}) {
    directories.emplace_back(system);
  }
  return directories;
}

}  // namespace

bool ModuleExists(const char* module) {
  const std::string name(module);
  if (name.empty()) return false;
  if (name.find_first_of("/\\:") != std::string::npos) {
    ResolvedName resolved;
    return ResolveName(module, &resolved) == 0 && resolved.exists && IsFile(resolved.linux_path);
  }
  const std::string lower = LowercaseAscii(name);
  // "MyLib" is tried as libMyLib.so, libmylib.so and MyLib.
  const std::string candidates[] = {"lib" + name + ".so", "lib" + lower + ".so", name};
  for (const std::string& directory : LibraryDirectories()) {
    for (const std::string& candidate : candidates) {
      if (IsFile(directory + "/" + candidate)) return true;
    }
  }
  return false;
}

}  // namespace ktx
