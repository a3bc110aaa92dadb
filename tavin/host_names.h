// Host names in the interpreter's own file functions.
//
// A name the interpreter hands to the C library is a host name when it has
// a drive letter or a "\" in it; it is then resolved by the host, by the
// same rules and case handling as the library's own names. Any other name
// is the interpreter's business and passes untouched.
#pragma once

#include <string>

namespace tavin {

class InterpreterName {
 public:
  // Translates `name`. Afterwards Translated() tells whether it was a host
  // name, Path() is the name to hand to the C library, and Failed() tells
  // whether the host refused it (errno is then set).
  explicit InterpreterName(const char* name);

  bool Translated() const { return translated_; }
  bool Failed() const { return failed_; }
  const char* Path() const { return translated_ ? linux_path_.c_str() : name_; }
  // The host's full name of a translated name (X:\A\B).
  const std::string& FullName() const { return full_name_; }

 private:
  const char* name_;
  bool translated_ = false;
  bool failed_ = false;
  std::string linux_path_;
  std::string full_name_;
};

// True when the interpreter's last change of directory named a host name:
// its current directory is then answered in host form.
bool CurrentDirectoryInHostForm();
void SetCurrentDirectoryInHostForm(bool host_form);

// The host name of the absolute Linux path, or the path itself when no
// drive holds it.
std::string HostFormOf(const std::string& linux_path);

}  // namespace tavin
