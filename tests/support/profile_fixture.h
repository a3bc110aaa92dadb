// The fixture of the profile service's tests: the user and the system
// profile in a scratch drive, an anchor block, no armed faults, and the
// reads and writes the tests make.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/linux/core/fault.h"
#include "host/win.h"
#include "support/scratch.h"

namespace tavin_test {

class ProfileFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ktx::DisarmAllFaults();
    setenv("KTX_USER_INI", scratch_.Path("USER.INI").c_str(), 1);
    setenv("KTX_SYSTEM_INI", scratch_.Path("SYSTEM.INI").c_str(), 1);
    hab_ = WinInitialize(0);
    owning_ = hab_ != 0;
    if (!owning_) hab_ = WinQueryAnchorBlock(HWND_DESKTOP);
  }
  void TearDown() override {
    ktx::DisarmAllFaults();
    if (owning_) WinTerminate(hab_);
    unsetenv("KTX_USER_INI");
    unsetenv("KTX_SYSTEM_INI");
  }

  static bool Write(HINI hini, const char* app, const char* key, const std::string& value) {
    return PrfWriteProfileData(hini, app, key, const_cast<char*>(value.data()),
                               static_cast<ULONG>(value.size())) != 0;
  }
  static std::optional<std::string> Read(HINI hini, const char* app, const char* key,
                                         ULONG capacity = 0xFFFF) {
    std::string buffer(capacity, '\x55');
    ULONG size = capacity;
    if (!PrfQueryProfileData(hini, app, key, buffer.data(), &size)) return std::nullopt;
    buffer.resize(size);
    return buffer;
  }

  ScratchDrive scratch_;
  HAB hab_ = 0;
  bool owning_ = false;
};

}  // namespace tavin_test
