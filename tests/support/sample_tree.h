// The sample tree that sweeping tests lay on a drive before each call: text
// files with every kind of line end, a directory tree with a ring of links
// and a dangling link, a read-only file, a file with extended attributes, a
// named pipe, a REXX program, an icon and a message file.
#pragma once

#include <string>

namespace tavin_test {

// The directories of the tree, relative to its root, parents first.
extern const char* const kSampleDirectories[5];

// Lays the tree in the directory `root` (which must exist and be empty).
void LaySampleTree(const std::string& root);

}  // namespace tavin_test
