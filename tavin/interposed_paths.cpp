// The C library's path-taking calls, as the interpreter reaches them.
//
// Each is defined here, exported from the tavin executable (exports.list),
// and passes on to the C library's own definition. A call the interpreter
// makes with a host name gets the Linux path the host resolves it to; every
// other call passes untouched. Child processes get none of this: they run
// their own programs with the C library alone.
#undef _FORTIFY_SOURCE

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <string>

#include "tavin/host_names.h"
#include "tavin/interpreter_calls.h"

extern "C" {
// The C library's old entries for stat and lstat, which interpreters built
// against older C libraries still call.
int __xstat(int version, const char* name, struct stat* buf);
int __lxstat(int version, const char* name, struct stat* buf);
}

namespace {

using tavin::CalledByInterpreter;
using tavin::InterpreterName;

#define TAVIN_CALLER __builtin_return_address(0)

// A path call on one name: the interpreter's host names translated, all
// else as it is.
#define TAVIN_PASS_NAME(call, failure, name, ...)                     \
  do {                                                                \
    auto* next = TAVIN_NEXT(call);                                    \
    if (!CalledByInterpreter(TAVIN_CALLER)) return next(__VA_ARGS__); \
    InterpreterName translated(name);                                 \
    if (translated.Failed()) return failure;                          \
    name = translated.Path();                                         \
    return next(__VA_ARGS__);                                         \
  } while (0)

// Copies `answer` to the caller's PATH_MAX buffer, or to one it frees.
char* AnswerPath(const std::string& answer, char* resolved) {
  if (answer.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  if (resolved == nullptr) return strdup(answer.c_str());
  memcpy(resolved, answer.c_str(), answer.size() + 1);
  return resolved;
}

// The mode argument of open, present when the flags create a file.
mode_t ModeArgument(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return static_cast<mode_t>(va_arg(arguments, int));
  }
  return 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FILE* fopen(const char* name, const char* mode) {
  TAVIN_PASS_NAME(fopen, nullptr, name, name, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* name, const char* mode) {
  TAVIN_PASS_NAME(fopen64, nullptr, name, name, mode);
}

__attribute__((visibility("default"))) FILE* freopen(const char* name, const char* mode,
                                                     FILE* stream) {
  TAVIN_PASS_NAME(freopen, nullptr, name, name, mode, stream);
}

__attribute__((visibility("default"))) int open(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  TAVIN_PASS_NAME(open, -1, name, name, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* name, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  TAVIN_PASS_NAME(open64, -1, name, name, flags, mode);
}

__attribute__((visibility("default"))) int __xstat(int version, const char* name,
                                                   struct stat* buf) {
  TAVIN_PASS_NAME(__xstat, -1, name, version, name, buf);
}

__attribute__((visibility("default"))) int __lxstat(int version, const char* name,
                                                    struct stat* buf) {
  TAVIN_PASS_NAME(__lxstat, -1, name, version, name, buf);
}

__attribute__((visibility("default"))) int stat(const char* name, struct stat* buf) {
  TAVIN_PASS_NAME(stat, -1, name, name, buf);
}

__attribute__((visibility("default"))) int lstat(const char* name, struct stat* buf) {
  TAVIN_PASS_NAME(lstat, -1, name, name, buf);
}

__attribute__((visibility("default"))) int access(const char* name, int mode) {
  TAVIN_PASS_NAME(access, -1, name, name, mode);
}

__attribute__((visibility("default"))) DIR* opendir(const char* name) {
  TAVIN_PASS_NAME(opendir, nullptr, name, name);
}

__attribute__((visibility("default"))) int unlink(const char* name) {
  TAVIN_PASS_NAME(unlink, -1, name, name);
}

__attribute__((visibility("default"))) int remove(const char* name) {
  TAVIN_PASS_NAME(remove, -1, name, name);
}

__attribute__((visibility("default"))) int rmdir(const char* name) {
  TAVIN_PASS_NAME(rmdir, -1, name, name);
}

__attribute__((visibility("default"))) int mkdir(const char* name, mode_t mode) {
  TAVIN_PASS_NAME(mkdir, -1, name, name, mode);
}

__attribute__((visibility("default"))) ssize_t readlink(const char* name, char* buf, size_t size) {
  TAVIN_PASS_NAME(readlink, -1, name, name, buf, size);
}

__attribute__((visibility("default"))) int rename(const char* from, const char* to) {
  auto* next = TAVIN_NEXT(rename);
  if (!CalledByInterpreter(TAVIN_CALLER)) return next(from, to);
  InterpreterName old_name(from);
  if (old_name.Failed()) return -1;
  InterpreterName new_name(to);
  if (new_name.Failed()) return -1;
  return next(old_name.Path(), new_name.Path());
}

// Entering a directory by a host name puts the interpreter's current
// directory in host form, as DIRECTORY() answers it afterwards; entering
// one by a Linux path puts it back in Linux form. A relative name keeps
// the form.
__attribute__((visibility("default"))) int chdir(const char* name) {
  auto* next = TAVIN_NEXT(chdir);
  if (!CalledByInterpreter(TAVIN_CALLER)) return next(name);
  InterpreterName translated(name);
  if (translated.Failed()) return -1;
  int rc = next(translated.Path());
  if (rc == 0) {
    if (translated.Translated()) {
      tavin::SetCurrentDirectoryInHostForm(true);
    } else if (name[0] == '/') {
      tavin::SetCurrentDirectoryInHostForm(false);
    }
  }
  return rc;
}

// The interpreter's full names (STREAM's QUERY EXISTS, DIRECTORY(), the
// name of a program it runs): a host name is answered by its host full
// name, once the C library has found that it exists; a relative name in a
// current directory entered by a host name is answered in host form.
__attribute__((visibility("default"))) char* realpath(const char* name, char* resolved) {
  auto* next = TAVIN_NEXT(realpath);
  if (name == nullptr || !CalledByInterpreter(TAVIN_CALLER)) return next(name, resolved);
  InterpreterName translated(name);
  if (translated.Failed()) return nullptr;
  bool host_form =
      translated.Translated() || (name[0] != '/' && tavin::CurrentDirectoryInHostForm());
  if (!host_form) return next(name, resolved);
  char linux_path[PATH_MAX];
  if (next(translated.Path(), linux_path) == nullptr) return nullptr;
  try {
    if (translated.Translated()) return AnswerPath(translated.FullName(), resolved);
    return AnswerPath(tavin::HostFormOf(linux_path), resolved);
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

}  // extern "C"
