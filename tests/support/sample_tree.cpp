/*
 * Lays a fixed set of files, directories and special entries under a root with plain system calls.
 * The directories come first because the files are written into them. A link that cannot be made
 * ends in an exception.
 */
#include "support/sample_tree.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace tavin_test {
namespace {

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Set only after the writing is done, so that a 0444 file can be filled first; chmod also
  // ignores the umask, so the mode is exact.
  chmod(path.c_str(), mode);
}

}  // namespace

const char* const kSampleDirectories[5] = {"", "DATA", "DATA/Sub", "EMPTY", "MSG"};

void LaySampleTree(const std::string& root) {
  // mkdir makes one level at a time, so DATA must stand before DATA/Sub in the table.
  for (const char* dir : kSampleDirectories) {
    if (dir[0] != '\0') mkdir((root + "/" + dir).c_str(), 0755);
  }
  auto at = [&](const char* relative) { return root + "/" + relative; };
  WriteFile(at("README.TXT"), "first line\r\nSecond Line\rthird\nfourth line\x1a after the end");
  WriteFile(at("DATA/alpha.txt"), "alpha\nbeta\ngamma\n");
  WriteFile(at("DATA/Beta.TXT"), "BETA\n");
  WriteFile(at("DATA/empty.txt"), "");
  WriteFile(at("DATA/Sub/deep.txt"), std::string(300, 'x') + "\nbeta\n");
  WriteFile(at("readonly.txt"), "keep me\n", 0444);
  WriteFile(at("prog.cmd"), "/* a program */\nsay 'hello'\n", 0755);
  // The explicit length keeps the zero bytes, at which a plain literal would end: four bytes and
  // the four of "icon" make 8.
  WriteFile(at("icon.ico"), std::string("\0\0\1\0icon", 8));
  WriteFile(at("MSG/TST.MSG"),
            "; messages of the sample tree\nTST\nTST0001E: Error %1 in %2.\n"
            "TST0002I: Information\nwith a second line\nTST0003W: Warn %9\n");
  WriteFile(at("withea.txt"), "attributes\n");
  setxattr(at("withea.txt").c_str(), "user.TYPE", "\xfd\xff\x04\x00text", 8, 0);
  setxattr(at("withea.txt").c_str(), "user..LONGNAME", "long", 4, 0);
  setxattr(at("withea.txt").c_str(), "user.ktx.attrib", "H", 1, 0);
  mkfifo(at("pipe.fifo").c_str(), 0644);
  // The ring points at its own directory: DATA/ring/ring/alpha.txt is DATA/alpha.txt again, so a
  // walk that follows links keeps coming back.
  if (symlink(".", at("DATA/ring").c_str()) != 0 ||
      symlink("nowhere", at("dangling").c_str()) != 0) {
    throw std::runtime_error("cannot lay the links of the sample tree");
  }
}

}  // namespace tavin_test
