// The library's functions, registered before the program starts, as a
// registration lasted on the original host.
#pragma once

namespace tavin {

// The library's name, and the module the interpreter finds for it.
constexpr const char* kLibraryName = "TAVINLIB";
constexpr const char* kLibraryModuleFile = "libtavinlib.so";

// Registers every function of the library as a function of the module
// TAVINLIB. False when the interpreter could not load the module.
bool RegisterLibraryFunctions();

}  // namespace tavin
