/*
 * Turns the program's name from the command line into the real path of a regular file, loads that
 * file's bytes and tells whether they hold anything to run. FindProgram picks the places to look
 * by the form of the name; each candidate then passes through WithExtensions to RegularFile, and
 * an empty string means not found at every level. HasClause scans the loaded text through once
 * without changing it.
 */
#include "tavin/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/linux/files/names.h"

namespace tavin {
namespace {

constexpr char kCtrlZ = 0x1A;
const char* const kExtensions[] = {"", ".cmd", ".rexx"};

bool IsHostName(const std::string& name) {
  bool drive = name.size() >= 2 && name[1] == ':' &&
               ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return drive || name.find('\\') != std::string::npos;
}

std::string CurrentDirectory() {
  char cwd[PATH_MAX];
  // The fallback keeps the result non-empty, which the back() call in Absolute relies on.
  if (getcwd(cwd, sizeof cwd) == nullptr) return "/";
  return cwd;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string directory = CurrentDirectory();
  if (directory.back() != '/') directory += '/';
  return directory + path;
}

// The regular file `name` names by the host's rules, as an absolute path
// with every link resolved; empty when there is none.
std::string RegularFile(const std::string& name) {
  ktx::ResolvedName resolved;
  std::string path;
  if (ktx::ResolveName(name.c_str(), &resolved) == 0) {
    // A name the host resolves to nothing ends here, without a second try as a Linux path.
    if (!resolved.exists) return {};
    path = resolved.linux_path;
  } else if (!IsHostName(name)) {
    path = name;  // a Linux path the host does not name: as it is
  } else {
    return {};
  }
  struct stat st;
  // stat follows links, so a link to a file passes, while a directory of that name is passed over
  // and the next extension is tried.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return {};
  return real;
}

std::string WithExtensions(const std::string& name) {
  for (const char* extension : kExtensions) {
    std::string found = RegularFile(name + extension);
    if (!found.empty()) return found;
  }
  return {};
}

std::vector<std::string> SearchDirectories() {
  std::vector<std::string> directories{CurrentDirectory()};
  const char* path = std::getenv("PATH");
  if (path == nullptr) return directories;
  std::string rest(path);
  size_t start = 0;
  // With <=, a trailing colon still yields its empty entry: "/bin:" gives "/bin", then at start 5
  // an empty entry, taken as the current directory.
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::string entry = rest.substr(start, end - start);
    directories.push_back(Absolute(entry.empty() ? "." : entry));
    start = end + 1;
  }
  return directories;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Moves `at` past the comment that starts there (comments nest); false
// when the text ends inside it.
bool SkipComment(const std::string& text, size_t* at) {
  size_t i = *at + 2;
  int depth = 1;
  while (i + 1 < text.size()) {
    if (text[i] == '/' && text[i + 1] == '*') {
      ++depth;
      i += 2;
    } else if (text[i] == '*' && text[i + 1] == '/') {
      i += 2;
      if (--depth == 0) {
        *at = i;
        return true;
      }
    } else {
      ++i;
    }
  }
  return false;
}

bool CommentAt(const std::string& text, size_t at) {
  return at + 1 < text.size() && text[at] == '/' && text[at + 1] == '*';
}

}  // namespace

bool HasClause(const std::string& text) {
  size_t i = 0;
  if (text.compare(0, 2, "#!") == 0) {
    // The scan resumes on the line end itself, which counts as a blank.
    i = text.find('\n');
    if (i == std::string::npos) return false;
  }
  while (i < text.size()) {
    char c = text[i];
    if (IsBlank(c) || c == ';') {
      ++i;
    } else if (CommentAt(text, i)) {
      if (!SkipComment(text, &i)) return true;
    } else if (c == ',') {
      // A continuation: nothing but blanks and comments up to the line's end.
      ++i;
      while (i < text.size() && text[i] != '\n') {
        if (CommentAt(text, i)) {
          if (!SkipComment(text, &i)) return true;
        } else if (IsBlank(text[i])) {
          ++i;
        } else {
          return true;
        }
      }
    } else {
      return true;
    }
  }
  return false;
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (IsHostName(name)) return WithExtensions(name);
  if (name.find('/') != std::string::npos) return WithExtensions(Absolute(name));
  for (const std::string& directory : SearchDirectories()) {
    // All three extensions are tried in one directory before the next, so an earlier directory's
    // name.rexx wins over a later one's name.cmd.
    std::string found = WithExtensions(directory == "/" ? "/" + name : directory + "/" + name);
    if (!found.empty()) return found;
  }
  return {};
}

bool ReadProgramText(const std::string& path, std::string* text) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  text->clear();
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, got);
  // fread gives 0 at the end and on an error alike; only ferror, asked before the close, tells
  // them apart.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    errno = EIO;
    return false;
  }
  if (!text->empty() && text->back() == kCtrlZ) text->pop_back();
  return true;
}

}  // namespace tavin
