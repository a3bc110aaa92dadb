// The fixture of tests that call the library's entry points: a clean
// variable pool, no armed faults and no injected values at the start and the end, and a
// scratch drive of their own.
#pragma once

#include <gtest/gtest.h>

#include "host/linux/core/fault.h"
#include "host/linux/core/injected_values.h"
#include "support/interpreter.h"
#include "support/scratch.h"

namespace tavin_test {

class FunctionTest : public ::testing::Test {
 protected:
  FunctionTest() {
    Interpreter().Reset();
    ktx::DisarmAllFaults();
    ktx::ClearAllInjectedValues();
  }
  ~FunctionTest() override {
    ktx::DisarmAllFaults();
    ktx::ClearAllInjectedValues();
  }

  ScratchDrive scratch_;
};

}  // namespace tavin_test
