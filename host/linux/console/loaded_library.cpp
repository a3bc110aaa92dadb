#include "host/linux/console/loaded_library.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "host/linux/console/session.h"

namespace ktx {
namespace {

struct LibraryName {
  const char* soname;
  const char* without;  // what goes without it
};

// The sonames the package depends on (packaging/debian.cmake).
LibraryName NameOf(TerminalLibrary library) {
  switch (library) {
    case TerminalLibrary::Terminfo:
      return {"libtinfo.so.6", "every terminal is taken as an ECMA-48 terminal"};
    case TerminalLibrary::Emulator: return {"libvterm.so.0", "the screen is not kept in memory"};
  }
  return {"", ""};
}

// Once in the process: the tavin command's host and the module's each
// open the library, and share the session. One write by the system call
// itself, since the line may come while the kept screen is being fed, and
// the tavin command's watch on the program's writes would feed it again.
void Tell(TerminalLibrary library, const std::string& what) {
  unsigned bit = 1u << static_cast<unsigned>(library);
  if ((Session().libraries_told.fetch_or(bit) & bit) != 0) return;
  LibraryName name = NameOf(library);
  std::string line =
      std::string("tavinlib: ") + name.soname + ' ' + what + "; " + name.without + '\n';
  long written = ::syscall(SYS_write, STDERR_FILENO, line.data(), line.size());
  (void)written;
}

}  // namespace

void* OpenTerminalLibrary(TerminalLibrary library) {
  void* handle = ::dlopen(NameOf(library).soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    Tell(library, std::string("cannot be loaded (") + (reason != nullptr ? reason : "") + ")");
  }
  return handle;
}

void* TerminalLibraryCall(void* handle, TerminalLibrary library, const char* name) {
  void* address = ::dlsym(handle, name);
  if (address == nullptr) Tell(library, std::string("has no ") + name);
  return address;
}

}  // namespace ktx
