// The fixture of the desktop tests: the user's home, the XDG places and the
// user profile all inside the scratch drive, an anchor block for the test's
// thread, and helpers that read back what the desktop services wrote.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/win.h"
#include "support/function_test.h"

namespace tavin_test {

class DesktopTest : public FunctionTest {
 protected:
  DesktopTest() {
    for (const char* name : kSettings) {
      const char* value = std::getenv(name);
      saved_[name] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
    }
    setenv("HOME", scratch_.Path("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", scratch_.Path("config").c_str(), 1);
    setenv("XDG_DATA_HOME", scratch_.Path("data").c_str(), 1);
    setenv("KTX_USER_INI", scratch_.Path("USER.INI").c_str(), 1);
    setenv("KTX_SYSTEM_INI", scratch_.Path("SYSTEM.INI").c_str(), 1);
    scratch_.MakeDir("home");
    hab_ = WinInitialize(0);
  }
  ~DesktopTest() override {
    if (hab_ != 0) WinTerminate(hab_);
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  std::string Desktop() const { return scratch_.Path("home/Desktop"); }
  std::string Programs() const { return scratch_.Path("data/applications"); }

  // The names in a directory, sorted, one per line; "" for none or no
  // directory.
  static std::string Listing(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return text;
  }

  // Runs desktop-file-validate on the file, without a shell; its
  // complaints, empty when it passed.
  static std::string Validate(const std::string& path) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    const char* argv[] = {"desktop-file-validate", path.c_str(), nullptr};
    pid_t child;
    int spawned =
        posix_spawnp(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string output;
    char chunk[512];
    ssize_t got;
    while ((got = read(pipe_ends[0], chunk, sizeof chunk)) > 0) output.append(chunk, got);
    close(pipe_ends[0]);
    if (spawned != 0) return "desktop-file-validate could not be started";
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return output.empty() ? "desktop-file-validate failed" : output;
  }

  HAB hab_ = 0;

 private:
  static constexpr const char* kSettings[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                              "KTX_USER_INI", "KTX_SYSTEM_INI"};
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace tavin_test
