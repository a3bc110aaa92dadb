// The library's functions, registered before the program starts, as a
// registration lasted on the original host.
#pragma once

namespace tavin {

// The library's name, and the module the interpreter finds for it.
constexpr const char* kLibraryName = "TAVINLIB";
constexpr const char* kLibraryModuleFile = "libtavinlib.so";

// Registers every function of the library under its name. The module is
// loaded at the first call of one of them (or when the program registers
// one itself), so a program that calls none starts as fast as under the
// interpreter's own command.
void RegisterLibraryFunctions();

}  // namespace tavin
