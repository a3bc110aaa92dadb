// The terminal libraries (terminfo's and the terminal emulator's), opened
// at their first use rather than at the start of every process: most
// programs never use a terminal, and loading and relocating the two at
// each start cost the tavin command a tenth of its start-up time.
//
// The package depends on both by name, since no tool sees a library that
// is opened this way. Where one cannot be opened all the same, or lacks a
// call, standard error gets one line (once in the process) saying which
// and what goes without it, and the console goes on as it does without
// that library.
#pragma once

namespace ktx {

enum class TerminalLibrary {
  Terminfo,  // libtinfo: without it every terminal is taken as ECMA-48
  Emulator,  // libvterm: without it no screen is kept in memory
};

// The library's handle, kept open for the process's lifetime; null when
// it cannot be opened, after the line on standard error.
void* OpenTerminalLibrary(TerminalLibrary library);

// The address of `name` in the library `handle`; null when it lacks it,
// after the same kind of line.
void* TerminalLibraryCall(void* handle, TerminalLibrary library, const char* name);

// TerminalLibraryCall as a pointer of the call's own type; false when it
// is missing.
template <typename Call>
bool FindTerminalLibraryCall(void* handle, TerminalLibrary library, const char* name, Call* call) {
  void* address = TerminalLibraryCall(handle, library, name);
  *call = reinterpret_cast<Call>(address);
  return address != nullptr;
}

}  // namespace ktx
