// Existence by the host's case rule in a folder that a run of creates keeps
// changing: the folder's listing is followed through its changes instead of
// being read again after each create, and still sees every change another
// process makes between two creates.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "host/desktop/desktop_fixture.h"
#include "host/errors.h"
#include "host/linux/core/fault.h"
#include "host/linux/desktop/desktop_service.h"
#include "host/linux/desktop/handles.h"
#include "host/linux/files/listing_cache.h"

namespace {

using namespace tavin_test;
namespace fs = std::filesystem;

extern "C" void __lsan_disable() __attribute__((weak));

class DesktopCaseTest : public DesktopTest {
 protected:
  DesktopCaseTest() {
    ktx::ForgetDirectoryListings();
    ktx::ResetDesktopState();
  }
  ~DesktopCaseTest() override {
    ktx::DisarmAllFaults();
    ktx::ForgetDirectoryListings();
  }

  std::string Folder() const { return Desktop() + "/Run"; }
  // Creates a folder object in the run's folder with the flags; its path,
  // "" when it answered no handle.
  std::string Create(const std::string& title, ULONG flags = CO_FAILIFEXISTS) const {
    HOBJECT handle = WinCreateObject("KTXFolder", title.c_str(), "", Folder().c_str(), flags);
    return handle == 0 ? "" : ktx::PathOfHandle(handle).value_or("?");
  }
  // Runs `change` in another process, which ends before this one goes on.
  static void InAnotherProcess(const std::function<bool()>& change) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (__lsan_disable != nullptr) __lsan_disable();
      _exit(change() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  // Some creates, so that the folder's listing is the followed one.
  void Warm() const {
    for (int i = 0; i < 3; ++i) ASSERT_NE(Create("Warm" + std::to_string(i)), "");
  }
};

// Between two creates, another process makes, renames and removes entries
// (plain file system calls, outside the desktop's lock): every create after
// sees the folder as it is, by the case rule, the first byte-wise name
// when several differ only in case.
TEST_F(DesktopCaseTest, ChangesByAnotherProcessBetweenCreatesAreSeen) {
  ASSERT_EQ(fs::create_directories(Folder()), true);
  Warm();
  const std::string run = Folder() + "/";
  struct Step {
    const char* what;
    std::function<bool()> change;  // in another process
    const char* title;
    ULONG flags;
    std::string found;  // the path the create answers; "" for no handle
  } steps[] = {
      {"made by another process", [&] { return mkdir((run + "Made").c_str(), 0755) == 0; }, "MADE",
       CO_FAILIFEXISTS, ""},
      {"renamed by another process",
       [&] { return rename((run + "Made").c_str(), (run + "Moved").c_str()) == 0; }, "made",
       CO_FAILIFEXISTS, run + "made"},
      {"the new name is seen too", [] { return true; }, "MOVED", CO_FAILIFEXISTS, ""},
      {"removed by another process", [&] { return rmdir((run + "Moved").c_str()) == 0; }, "moveD",
       CO_FAILIFEXISTS, run + "moveD"},
      {"two that differ in case: the first byte-wise",
       [&] {
         return mkdir((run + "zeta").c_str(), 0755) == 0 &&
                mkdir((run + "Zeta").c_str(), 0755) == 0;
       },
       "ZETA", CO_UPDATEIFEXISTS, run + "Zeta"},
      {"the first one gone: the other", [&] { return rmdir((run + "Zeta").c_str()) == 0; }, "ZETA",
       CO_UPDATEIFEXISTS, run + "zeta"},
      {"a file made by another process",
       [&] {
         FILE* file = fopen((run + "Notes.txt").c_str(), "w");
         return file != nullptr && fclose(file) == 0;
       },
       "NOTES.TXT", CO_FAILIFEXISTS, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    InAnotherProcess(step.change);
    EXPECT_EQ(Create(step.title, step.flags), step.found);
  }
}

// A process made by fork() while the folder's listing is followed shares
// the parent's watch at first: what it changes, and what a third process
// changes afterwards, is seen by both.
TEST_F(DesktopCaseTest, AForkedChildAndItsParentBothSeeEveryChange) {
  ASSERT_EQ(fs::create_directories(Folder()), true);
  Warm();
  InAnotherProcess([&] {
    WinInitialize(0);
    return !Create("Child").empty() && Create("CHILD").empty() && Create("WARM1").empty();
  });
  InAnotherProcess([&] { return mkdir((Folder() + "/Third").c_str(), 0755) == 0; });
  EXPECT_EQ(Create("child"), "");
  EXPECT_EQ(Create("THIRD"), "");
  EXPECT_EQ(Create("Fourth"), Folder() + "/Fourth");
  EXPECT_EQ(Create("FOURTH"), "");
}

// A run of creates into one folder reads the folder a few times, not once
// per create: the cost of the case rule does not grow with the folder.
TEST_F(DesktopCaseTest, ARunOfCreatesReadsItsFolderAFewTimes) {
  ASSERT_EQ(fs::create_directories(Folder()), true);
  // Many entries made by another process at once, more than a followed
  // listing takes in before it is read again.
  InAnotherProcess([&] {
    for (int i = 0; i < 600; ++i) {
      if (mkdir((Folder() + "/Old" + std::to_string(i)).c_str(), 0755) != 0) return false;
    }
    return true;
  });
  ktx::ArmFault("ReadDirectory", NO_ERROR, UINT32_MAX);  // counts only
  constexpr int kCreates = 1000;
  for (int i = 0; i < kCreates; ++i) {
    ASSERT_NE(Create("Object " + std::to_string(i)), "") << i;
    if (i == 500) {
      InAnotherProcess([&] {
        for (int j = 0; j < 400; ++j) {
          if (mkdir((Folder() + "/Late" + std::to_string(j)).c_str(), 0755) != 0) return false;
        }
        return true;
      });
    }
  }
  EXPECT_LE(ktx::FaultCalls("ReadDirectory"), 10u);
  EXPECT_EQ(Create("OLD599"), "");
  EXPECT_EQ(Create("late399"), "");
  EXPECT_EQ(Create("OBJECT 999"), "");
  EXPECT_EQ(Create("Object 1000"), Folder() + "/Object 1000");
}

}  // namespace
