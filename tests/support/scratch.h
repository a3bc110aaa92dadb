// A scratch directory mapped as a drive of its own, and the working
// directory while it lives: host tests touch nothing outside it.
#pragma once

#include <string>

namespace tavin_test {

class ScratchDrive {
 public:
  // Maps `letter` to a new temporary directory (KTX_DRIVES, with C=/ as
  // well unless `with_root` is false) and changes into it. The directory
  // is made in `parent` when one is named (a tmpfs, say), else in $TMPDIR
  // or /tmp.
  explicit ScratchDrive(char letter = 'T', bool with_root = true, const char* parent = nullptr);
  ~ScratchDrive();
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  // The Linux path of the scratch directory (physical, no trailing "/").
  const std::string& path() const { return path_; }
  // The Linux path of `relative` inside it.
  std::string Path(const std::string& relative) const;

  // Helpers that build fixtures; paths are relative to the scratch dir.
  void MakeDir(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  // Writes `bytes` at `offset`, making the file if need be; what lies in
  // front of them and was never written is a hole (a sparse file).
  void WriteAt(const std::string& relative, unsigned long long offset,
               const std::string& bytes) const;
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
  std::string old_cwd_;
  std::string old_drives_;
  bool had_drives_ = false;
};

}  // namespace tavin_test
