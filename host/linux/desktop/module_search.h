// Finding a class's module as the interpreter's dynamic loader would,
// without loading it: no code of a module runs when a class is registered.
#pragma once

namespace ktx {

// True when `module` names a file: a host name or Linux path (it holds a
// separator or a drive), else libMODULE.so with the name as given or in
// lower case, or MODULE itself, in a directory of LD_LIBRARY_PATH, of the
// loader's configuration (/etc/ld.so.conf and its includes) or of the
// system's library directories.
bool ModuleExists(const char* module);

}  // namespace ktx
