// Where the host finds message files.
//
// A name with a drive or a directory is opened as named. A name without
// is looked for in the current directory, then in the directories of
// DPATH (split as path_list.h says), then in the host's own message
// directory. That directory is installed with the library and found from
// where the library module itself lies, so that a module in its build
// tree and an installed one both find their messages:
// MODULE_DIR/TAVIN_MESSAGE_DIR (the installed data directory, relative to
// the library directory, fixed when the library is configured), else
// MODULE_DIR/messages (the build tree).
#pragma once

#include <string>

namespace ktx {

// The Linux path of the message file `name` stands for, or "" when there
// is none. Directories of that name are passed over.
std::string LocateMessageFile(const char* name);

// The host's own message file, or "" when it is not installed.
std::string HostMessageFile();

}  // namespace ktx
