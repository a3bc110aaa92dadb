// Host names: drives, separators, case, "." and "..", limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/errors.h"
#include "host/linux/core/fault.h"
#include "host/linux/files/listing_cache.h"
#include "host/linux/files/names.h"
#include "support/scratch.h"

namespace {

using ktx::ResolvedName;
using tavin_test::ScratchDrive;

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeDir("Data/Sub");
    scratch_.WriteFile("Data/Report.TXT", "x");
    scratch_.WriteFile("Data/Sub/a.txt", "y");
  }

  APIRET Resolve(const std::string& name) { return ktx::ResolveName(name.c_str(), &out_); }

  ScratchDrive scratch_;
  ResolvedName out_;
};

TEST_F(NamesTest, ResolvesFormsToFullNamesInTheirCaseOnDisk) {
  ASSERT_EQ(chdir(scratch_.Path("Data").c_str()), 0);
  struct Case {
    std::string name;
    std::string full_name;
    bool exists;
  } cases[] = {
      {"T:\\DATA\\REPORT.TXT", "T:\\Data\\Report.TXT", true},
      {"t:/data/report.txt", "T:\\Data\\Report.TXT", true},
      {"report.txt", "T:\\Data\\Report.TXT", true},
      {"SUB\\A.TXT", "T:\\Data\\Sub\\a.txt", true},
      {"sub//a.txt", "T:\\Data\\Sub\\a.txt", true},
      {".\\sub\\..\\Report.txt", "T:\\Data\\Report.TXT", true},
      {"\\data", "T:\\Data", true},
      {"T:", "T:\\Data", true},
      {"T:\\", "T:\\", true},
      {"T:\\..\\..\\Data", "T:\\Data", true},
      {"..\\..\\..", "T:\\", true},
      {"new.txt", "T:\\Data\\new.txt", false},
      {"T:\\DATA\\New File", "T:\\Data\\New File", false},
      // A Linux path is answered as one, its host name beside it.
      {scratch_.Path("data/sub/A.TXT"), scratch_.Path("Data/Sub/a.txt"), true},
      // "\" separates components in a Linux path as anywhere else.
      {scratch_.Path("Data\\sub\\a.txt"), scratch_.Path("Data/Sub/a.txt"), true},
      {scratch_.Path("Data/Sub\\new"), scratch_.Path("Data/Sub/new"), false},
      {scratch_.Path("Data\\..\\Data/sub"), scratch_.Path("Data/Sub"), true},
      {scratch_.path() + "//", scratch_.path(), true},
      {"/", "/", true},
      {"C:\\", "C:\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Resolve(c.name), NO_ERROR);
    EXPECT_EQ(out_.full_name, c.full_name);
    EXPECT_EQ(out_.exists, c.exists);
    bool linux_form = c.name[0] == '/';
    EXPECT_EQ(out_.form, linux_form ? ktx::NameForm::kLinux : ktx::NameForm::kHost);
    if (!linux_form) {
      EXPECT_EQ(out_.host_name, out_.full_name);
    }
  }
  // The host names of Linux paths: their drive's, in the case on disk.
  ASSERT_EQ(Resolve(scratch_.Path("data/sub/A.TXT")), NO_ERROR);
  EXPECT_EQ(out_.host_name, "T:\\Data\\Sub\\a.txt");
  EXPECT_EQ(out_.drive, 20);
  ASSERT_EQ(Resolve(scratch_.path()), NO_ERROR);
  EXPECT_EQ(out_.host_name, "T:\\");
  EXPECT_TRUE(out_.is_root);
  ASSERT_EQ(Resolve("/"), NO_ERROR);
  EXPECT_EQ(out_.host_name, "C:\\");
  EXPECT_EQ(out_.drive, 3);
}

TEST_F(NamesTest, LinuxPathOfAResolvedNameIsTheEntryOnDisk) {
  ASSERT_EQ(Resolve("t:\\data\\sub\\A.TXT"), NO_ERROR);
  EXPECT_EQ(out_.linux_path, scratch_.Path("Data/Sub/a.txt"));
  EXPECT_EQ(out_.drive, 20);
  ASSERT_EQ(Resolve("T:\\"), NO_ERROR);
  EXPECT_TRUE(out_.is_root);
  EXPECT_EQ(out_.linux_path, scratch_.path());
}

TEST_F(NamesTest, ExactNameWinsOverOneThatDiffersInCase) {
  scratch_.WriteFile("Data/report.txt", "exact");
  ASSERT_EQ(Resolve("T:\\Data\\report.txt"), NO_ERROR);
  EXPECT_EQ(out_.full_name, "T:\\Data\\report.txt");
  // With no exact match, the first byte-wise of the case variants.
  ASSERT_EQ(Resolve("T:\\Data\\REPORT.txt"), NO_ERROR);
  EXPECT_EQ(out_.full_name, "T:\\Data\\Report.TXT");
}

TEST_F(NamesTest, AnswersTheHostCodes) {
  std::string long_component(256, 'a');
  std::string long_name = "T:";
  while (long_name.size() < 262) long_name += "\\abcdefgh";
  struct Case {
    std::string name;
    APIRET code;
  } cases[] = {
      {"", ERROR_INVALID_NAME},
      {"T:\\Data\\*.txt", ERROR_INVALID_NAME},
      {"T:\\D?ta\\x", ERROR_INVALID_NAME},
      {"T:\\Missing\\x.txt", ERROR_PATH_NOT_FOUND},
      {"T:\\Data\\Report.TXT\\x", ERROR_PATH_NOT_FOUND},
      {"Q:\\x", ERROR_INVALID_DRIVE},
      {"T:\\" + long_component, ERROR_FILENAME_EXCED_RANGE},
      {long_name, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Resolve(c.name), c.code);
  }
}

TEST_F(NamesTest, AMegabyteNameIsRefusedAtOnce) {
  std::string components;
  while (components.size() < (1 << 20)) components += "x\\";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Resolve("T:\\" + components), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(Resolve("/" + components), ERROR_FILENAME_EXCED_RANGE);
  }
  // Split into half a million components, each call took a good part of a
  // second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(NamesDrives, LinuxPathsBelongToTheLongestPrefixDrive) {
  ScratchDrive scratch('T');
  scratch.MakeDir("inner/deep");
  std::string drives = "C=/;T=" + scratch.path() + ";D=" + scratch.Path("inner");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  ResolvedName out;
  ASSERT_EQ(ktx::ResolveName(scratch.Path("inner/deep").c_str(), &out), NO_ERROR);
  EXPECT_EQ(out.full_name, scratch.Path("inner/deep"));
  EXPECT_EQ(out.host_name, "D:\\deep");
  EXPECT_EQ(out.drive, 4);
  // D's root: no "." and ".." there, whichever form names it.
  ASSERT_EQ(ktx::ResolveName(scratch.Path("inner").c_str(), &out), NO_ERROR);
  EXPECT_TRUE(out.is_root);
  EXPECT_EQ(out.host_name, "D:\\");
  // The working directory makes D the current drive, with deep current.
  ASSERT_EQ(chdir(scratch.Path("inner/deep").c_str()), 0);
  EXPECT_EQ(ktx::CurrentDrive(), 4);
  ASSERT_EQ(ktx::ResolveName("D:x", &out), NO_ERROR);
  EXPECT_EQ(out.full_name, "D:\\deep\\x");
  // Every other drive's current directory is its root.
  ASSERT_EQ(ktx::ResolveName("T:inner", &out), NO_ERROR);
  EXPECT_EQ(out.full_name, "T:\\inner");
  std::string host;
  ASSERT_EQ(ktx::HostNameOfLinuxPath(scratch.Path("inner/deep/f"), &host), NO_ERROR);
  EXPECT_EQ(host, "D:\\deep\\f");
}

TEST(NamesDrives, ADriveMappedThroughALinkNamesItsLinuxPathsEitherWay) {
  ScratchDrive scratch('T');
  scratch.MakeDir("real/sub");
  ASSERT_EQ(symlink(scratch.Path("real").c_str(), scratch.Path("link").c_str()), 0);
  std::string drives = "C=/;D=" + scratch.Path("link");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  ResolvedName out;
  for (const std::string& path : {scratch.Path("link/sub"), scratch.Path("real/sub")}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(ktx::ResolveName(path.c_str(), &out), NO_ERROR);
    // Answered as the name wrote the drive's directory.
    EXPECT_EQ(out.full_name, path);
    EXPECT_EQ(out.host_name, "D:\\sub");
    EXPECT_EQ(out.linux_path, scratch.Path("real/sub"));
    std::string host;
    ASSERT_EQ(ktx::HostNameOfLinuxPath(path + "/f", &host), NO_ERROR);
    EXPECT_EQ(host, "D:\\sub\\f");
  }
  // Without C: the path as written is still D's.
  drives = "D=" + scratch.Path("link");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  ASSERT_EQ(ktx::ResolveName(scratch.Path("link/sub").c_str(), &out), NO_ERROR);
  EXPECT_EQ(out.host_name, "D:\\sub");
}

TEST(NamesDrives, PathsUnderNoDriveAndMissingDriveDirectories) {
  ScratchDrive scratch('T', /*with_root=*/false);
  scratch.MakeDir("drive");
  scratch.MakeDir("Outside/Sub");
  std::string drives = "T=" + scratch.Path("drive");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  ResolvedName out;
  // A Linux path under no drive is nameable, by the case rule, and has no
  // host name.
  ASSERT_EQ(ktx::ResolveName(scratch.Path("outside/SUB/new").c_str(), &out), NO_ERROR);
  EXPECT_EQ(out.full_name, scratch.Path("Outside/Sub/new"));
  EXPECT_EQ(out.linux_path, scratch.Path("Outside/Sub/new"));
  EXPECT_EQ(out.host_name, "");
  EXPECT_EQ(out.drive, 0);
  EXPECT_FALSE(out.exists);
  ASSERT_EQ(ktx::ResolveName("/", &out), NO_ERROR);
  EXPECT_TRUE(out.is_root);
  EXPECT_EQ(out.full_name, "/");
  EXPECT_EQ(ktx::ResolveName(scratch.Path("missing/x").c_str(), &out), ERROR_PATH_NOT_FOUND);
  std::string host;
  EXPECT_EQ(ktx::HostNameOfLinuxPath("/usr/bin", &host), ERROR_PATH_NOT_FOUND);
  drives = "T=" + scratch.path() + ";M=" + scratch.Path("gone");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  EXPECT_EQ(ktx::ResolveName("M:\\x", &out), ERROR_NOT_READY);
  // Without the setting the only drive is C=/.
  unsetenv("KTX_DRIVES");
  EXPECT_EQ(ktx::CurrentDriveTable()->MappedMask(), 1u << 2);
  EXPECT_EQ(ktx::CurrentDrive(), 3);
}

TEST(NamesDrives, AWorkingDirectoryOutsideEveryDriveGivesTheLowest) {
  ScratchDrive scratch('T', /*with_root=*/false);
  scratch.MakeDir("d");
  std::string drives = "T=" + scratch.Path("d") + ";K=" + scratch.Path("d");
  setenv("KTX_DRIVES", drives.c_str(), 1);
  EXPECT_EQ(ktx::CurrentDrive(), 11);  // the working directory is above both
}

TEST_F(NamesTest, SearchSpecSplitsOffThePattern) {
  ASSERT_EQ(chdir(scratch_.Path("Data").c_str()), 0);
  struct Case {
    std::string spec;
    std::string directory;
    std::string pattern;
  } cases[] = {
      {"*.txt", "T:\\Data", "*.txt"},
      {"sub\\*", "T:\\Data\\Sub", "*"},
      {"T:\\data\\", "T:\\Data", ""},
      {"T:*.TXT", "T:\\Data", "*.TXT"},
      {"T:\\*.*", "T:\\", "*.*"},
      {"\\*", "T:\\", "*"},
      {scratch_.Path("data") + "/R*", scratch_.Path("Data"), "R*"},
      {scratch_.Path("data") + "\\R*", scratch_.Path("Data"), "R*"},
      {"/*", "/", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    ResolvedName dir;
    std::string pattern;
    ASSERT_EQ(ktx::ResolveSearchSpec(c.spec.c_str(), &dir, &pattern), NO_ERROR);
    EXPECT_EQ(dir.full_name, c.directory);
    EXPECT_EQ(pattern, c.pattern);
  }
  ResolvedName dir;
  std::string pattern;
  EXPECT_EQ(ktx::ResolveSearchSpec("nothere\\*", &dir, &pattern), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ktx::ResolveSearchSpec("Report.TXT\\*", &dir, &pattern), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(ktx::ResolveSearchSpec("s*\\*.txt", &dir, &pattern), ERROR_INVALID_NAME);
}

// A search directory resolved again, as every search of a walk resolves
// the one the search before it did: what changed since is seen, whether
// the directory went, came back in another case or another drive's
// directory took its place, and a name of the current directory follows
// the current directory.
TEST_F(NamesTest, ASearchDirectoryResolvedAgainIsResolvedAsItIsNow) {
  ResolvedName dir;
  std::string pattern;
  auto resolve = [&](const char* spec) { return ktx::ResolveSearchSpec(spec, &dir, &pattern); };
  ASSERT_EQ(resolve("T:\\Data\\Sub\\*"), NO_ERROR);
  ASSERT_EQ(resolve("T:\\Data\\Sub\\*.txt"), NO_ERROR);
  EXPECT_EQ(dir.full_name, "T:\\Data\\Sub");
  EXPECT_EQ(pattern, "*.txt");

  ASSERT_EQ(rename(scratch_.Path("Data/Sub").c_str(), scratch_.Path("Data/Gone").c_str()), 0);
  EXPECT_EQ(resolve("T:\\Data\\Sub\\*"), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(resolve("T:\\Data\\Gone\\*"), NO_ERROR);
  scratch_.MakeDir("Data/SUB");
  ASSERT_EQ(resolve("T:\\Data\\Sub\\*"), NO_ERROR);
  EXPECT_EQ(dir.full_name, "T:\\Data\\SUB");
  EXPECT_EQ(dir.linux_path, scratch_.Path("Data/SUB"));
  // An exact name wins once it is there.
  scratch_.MakeDir("Data/Sub");
  ASSERT_EQ(resolve("T:\\Data\\Sub\\*"), NO_ERROR);
  EXPECT_EQ(dir.linux_path, scratch_.Path("Data/Sub"));

  ScratchDrive other('U');
  other.MakeDir("Data/Sub");
  std::string drives = "C=/;T=" + other.path();
  setenv("KTX_DRIVES", drives.c_str(), 1);
  ASSERT_EQ(resolve("T:\\Data\\Sub\\*"), NO_ERROR);
  EXPECT_EQ(dir.linux_path, other.Path("Data/Sub"));
  drives = "C=/;T=" + scratch_.path();
  setenv("KTX_DRIVES", drives.c_str(), 1);

  for (const char* spec : {"Sub\\*", "T:Sub\\*"}) {
    SCOPED_TRACE(spec);
    ASSERT_EQ(chdir(scratch_.Path("Data").c_str()), 0);
    ASSERT_EQ(resolve(spec), NO_ERROR);
    EXPECT_EQ(dir.linux_path, scratch_.Path("Data/Sub"));
    scratch_.MakeDir("Data/Gone/Sub");
    ASSERT_EQ(chdir(scratch_.Path("Data/Gone").c_str()), 0);
    ASSERT_EQ(resolve(spec), NO_ERROR);
    EXPECT_EQ(dir.linux_path, scratch_.Path("Data/Gone/Sub"));
  }
}

// Links on the way: the name as written resolves in one go, a wrong case
// below or beside a link is walked, and the results are those of a walk
// that looks at every component.
TEST_F(NamesTest, NamesThroughLinksAndDanglingLinks) {
  scratch_.MakeDir("Data/Sub/Inner");
  scratch_.WriteFile("Data/Sub/Inner/Deep.txt", "z");
  ASSERT_EQ(symlink("Sub", scratch_.Path("Data/ln").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", scratch_.Path("Data/Dead").c_str()), 0);
  ASSERT_EQ(symlink("Report.TXT", scratch_.Path("Data/fileln").c_str()), 0);
  struct Case {
    std::string name;
    APIRET code;
    std::string full_name;
    std::string linux_path;
    bool exists;
  } cases[] = {
      {"T:\\Data\\ln\\Inner\\Deep.txt", NO_ERROR, "T:\\Data\\ln\\Inner\\Deep.txt",
       "Data/ln/Inner/Deep.txt", true},
      {"T:\\data\\LN\\inner\\deep.TXT", NO_ERROR, "T:\\Data\\ln\\Inner\\Deep.txt",
       "Data/ln/Inner/Deep.txt", true},
      {"T:\\Data\\ln\\Inner\\missing", NO_ERROR, "T:\\Data\\ln\\Inner\\missing",
       "Data/ln/Inner/missing", false},
      // ".." is taken from the name, not from where a link leads.
      {"T:\\Data\\ln\\Inner\\..\\..\\REPORT.txt", NO_ERROR, "T:\\Data\\Report.TXT",
       "Data/Report.TXT", true},
      {"T:\\Data\\Dead", NO_ERROR, "T:\\Data\\Dead", "Data/Dead", true},
      {"T:\\Data\\dead", NO_ERROR, "T:\\Data\\Dead", "Data/Dead", true},
      {"T:\\Data\\Dead\\x", ERROR_PATH_NOT_FOUND, "", "", false},
      {"T:\\Data\\fileln\\x", ERROR_PATH_NOT_FOUND, "", "", false},
      {"T:\\Data\\SUB\\Inner\\gone\\x", ERROR_PATH_NOT_FOUND, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_ = ResolvedName{};
    ASSERT_EQ(Resolve(c.name), c.code);
    if (c.code != NO_ERROR) continue;
    EXPECT_EQ(out_.full_name, c.full_name);
    EXPECT_EQ(out_.linux_path, scratch_.Path(c.linux_path));
    EXPECT_EQ(out_.exists, c.exists);
  }
}

// A directory's case-folded listing is read once while the directory stays
// as it is, and again as soon as an entry comes or goes.
TEST_F(NamesTest, WrongCaseLookupsReadADirectoryOnceUntilItChanges) {
  ktx::ForgetDirectoryListings();
  scratch_.MakeDir("Big");
  for (int i = 0; i < 50; ++i) scratch_.WriteFile("Big/Entry" + std::to_string(i), "");
  auto settle = [this] {  // a directory last changed an hour ago
    timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("Big").c_str(), times, 0), 0);
  };
  settle();
  ktx::ArmFault("ReadDirectory", NO_ERROR, UINT32_MAX);  // counts only
  for (const char* name : {"T:\\Big\\ENTRY7", "T:\\Big\\entry42", "T:\\Big\\ENTRY7"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Resolve(name), NO_ERROR);
    EXPECT_TRUE(out_.exists);
  }
  EXPECT_EQ(ktx::FaultCalls("ReadDirectory"), 1u);
  scratch_.WriteFile("Big/Later", "");
  ASSERT_EQ(Resolve("T:\\Big\\LATER"), NO_ERROR);
  EXPECT_EQ(out_.full_name, "T:\\Big\\Later");
  ASSERT_EQ(unlink(scratch_.Path("Big/Entry7").c_str()), 0);
  settle();
  ASSERT_EQ(Resolve("T:\\Big\\entry7"), NO_ERROR);
  EXPECT_FALSE(out_.exists);
  EXPECT_EQ(out_.full_name, "T:\\Big\\entry7");
  // A listing read within a tick of the directory's last change (here
  // stamped ahead of the clock) is used once, not kept.
  EXPECT_EQ(ktx::FaultCalls("ReadDirectory"), 3u);
  scratch_.WriteFile("Big/Fresh", "");
  timespec ahead[2] = {{0, UTIME_OMIT}, {time(nullptr) + 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("Big").c_str(), ahead, 0), 0);
  ASSERT_EQ(Resolve("T:\\Big\\FRESH"), NO_ERROR);
  ASSERT_EQ(Resolve("T:\\Big\\fresh"), NO_ERROR);
  EXPECT_EQ(ktx::FaultCalls("ReadDirectory"), 5u);
  // A time of whole seconds may come from a file system that rounds to
  // two: a second ago is too recent for it, not for one that keeps more.
  for (long nanoseconds : {0L, 5L}) {
    SCOPED_TRACE(nanoseconds);
    timespec second_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 1, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, scratch_.Path("Big").c_str(), second_ago, 0), 0);
    ktx::ArmFault("ReadDirectory", NO_ERROR, UINT32_MAX);
    ASSERT_EQ(Resolve("T:\\Big\\FRESH"), NO_ERROR);
    ASSERT_EQ(Resolve("T:\\Big\\fresh"), NO_ERROR);
    EXPECT_EQ(ktx::FaultCalls("ReadDirectory"), nanoseconds == 0 ? 2u : 1u);
  }
  ktx::DisarmAllFaults();
}

// Threads resolve wrong-case names in more directories than the cache
// keeps while entries come and go; every answer stays right.
TEST_F(NamesTest, ListingsServeSeveralThreadsAtOnce) {
  ktx::ForgetDirectoryListings();
  constexpr int kDirectories = 24;
  for (int d = 0; d < kDirectories; ++d) {
    scratch_.MakeDir("Many/Dir" + std::to_string(d));
    scratch_.WriteFile("Many/Dir" + std::to_string(d) + "/Name", "");
  }
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      std::string path = scratch_.Path("Many/Dir" + std::to_string(i % kDirectories) + "/x");
      close(open(path.c_str(), O_CREAT | O_WRONLY, 0644));
      unlink(path.c_str());
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        std::string name = "T:\\MANY\\dir" + std::to_string((i + t) % kDirectories) + "\\NAME";
        ResolvedName out;
        if (ktx::ResolveName(name.c_str(), &out) != NO_ERROR || !out.exists) ++wrong;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  stop = true;
  writer.join();
  EXPECT_EQ(wrong, 0);
}

// KTX_DRIVES as people write it: blanks, lower case, slips.
TEST(NamesDrives, DriveSettingTable) {
  ScratchDrive scratch('T', /*with_root=*/false);
  scratch.MakeDir("a");
  scratch.MakeDir("b c");
  const std::string a = scratch.Path("a");
  const std::string b = scratch.Path("b c");
  // The mapped drives, written "X=dir;" in letter order.
  auto mapped = [](const char* setting) {
    if (setting == nullptr) {
      unsetenv("KTX_DRIVES");
    } else {
      setenv("KTX_DRIVES", setting, 1);
    }
    const ktx::DriveTable table = *ktx::CurrentDriveTable();
    std::string text;
    for (int drive = 1; drive <= 26; ++drive) {
      if (!table.Mapped(drive)) continue;
      text += static_cast<char>('A' + drive - 1);
      text += "=" + table.directory[drive] + ";";
    }
    return text;
  };
  struct Case {
    std::string setting;
    std::string drives;
  } cases[] = {
      {"C=/;D=" + a, "C=/;D=" + a + ";"},
      {"C=/; D=" + a, "C=/;D=" + a + ";"},
      {" C = / ;\tD =\t" + a + " ", "C=/;D=" + a + ";"},
      {"d=" + a + ";", "D=" + a + ";"},
      {"E=" + b, "E=" + b + ";"},  // blanks inside a directory stay
      {"C=/;;D=" + a, "C=/;D=" + a + ";"},
      {"D=" + a + ";D=" + b, "D=" + b + ";"},  // the later entry holds
      // Malformed entries are passed over; with none usable, C=/.
      {"D" + a + ";C=/", "C=/;"},
      {"DD=" + a + ";C=/", "C=/;"},
      {"1=" + a + ";C=/", "C=/;"},
      {"=" + a + ";C=/", "C=/;"},
      {"D=relative;C=/", "C=/;"},
      {"D=;C=/", "C=/;"},
      {"D=relative", "C=/;"},
      {"", "C=/;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(mapped(c.setting.c_str()), c.drives);
  }
  EXPECT_EQ(mapped(nullptr), "C=/;");
}

}  // namespace
