// The fault schedule in the form KTX_FAULTS is written in, as ArmFaults
// reads it: which calls of a service fail, with which code, and which
// entries are passed over.
#include "host/linux/core/fault.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the first six calls of `service` answer: the code, or -1 for a
// call that passes.
std::vector<long> FirstCalls(const char* service) {
  std::vector<long> answers;
  for (int i = 0; i < 6; ++i) {
    auto code = ktx::TakeFault(service);
    answers.push_back(code ? static_cast<long>(*code) : -1);
  }
  return answers;
}

TEST(FaultSchedule, EntriesAsTheSettingWritesThem) {
  const struct {
    const char* schedule;
    std::vector<long> answers;  // of the service "Svc"
  } cases[] = {
      {"Svc=8", {8, 8, 8, 8, 8, 8}},
      {"Svc=5@2", {-1, -1, 5, 5, 5, 5}},
      {"Svc=5@1*2", {-1, 5, 5, -1, -1, -1}},
      {"Other=3;Svc=6@4", {-1, -1, -1, -1, 6, 6}},
      {"Svc=7;;junk;=4", {7, 7, 7, 7, 7, 7}},
      // Malformed entries arm nothing.
      {"Svc=", {-1, -1, -1, -1, -1, -1}},
      {"Svc=x", {-1, -1, -1, -1, -1, -1}},
      {"Svc=5@2x", {-1, -1, -1, -1, -1, -1}},
      {"Svc", {-1, -1, -1, -1, -1, -1}},
      {"", {-1, -1, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    ktx::DisarmAllFaults();
    ktx::ArmFaults(c.schedule);
    EXPECT_EQ(FirstCalls("Svc"), c.answers) << c.schedule;
  }
  ktx::DisarmAllFaults();
  EXPECT_FALSE(ktx::TakeFault("Svc"));
}

}  // namespace
