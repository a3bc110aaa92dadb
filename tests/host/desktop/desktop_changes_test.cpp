// Desktop changes are whole or nothing: a replace, rename, update or
// destroy that fails for any reason leaves the object and its id as they
// were; ids stay unique across processes; nothing is written through a
// link; names follow the host's rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "host/desktop/desktop_fixture.h"
#include "host/linux/core/fault.h"
#include "host/linux/desktop/desktop_service.h"
#include "host/linux/desktop/handles.h"

namespace {

using namespace tavin_test;
namespace fs = std::filesystem;

// Present in the sanitizer build: what a child leaves unclosed is no leak.
extern "C" void __lsan_disable() __attribute__((weak));

class DesktopChangeTest : public DesktopTest {
 protected:
  ~DesktopChangeTest() override { SetProfileImmutable(false); }

  static HOBJECT Create(const char* class_name, const char* title, const std::string& setup,
                        ULONG flags = CO_FAILIFEXISTS, const char* location = "<KTX_DESKTOP>") {
    return WinCreateObject(class_name, title, setup.c_str(), location, flags);
  }
  static BOOL Set(const char* name, const std::string& setup) {
    return WinSetObjectData(WinQueryObject(name), setup.c_str());
  }
  static BOOL SetIcon(const std::string& file, const std::string& icon) {
    ICONINFO record = {28, ICON_FILE, const_cast<PSZ>(icon.c_str()), 0, 0, 0, nullptr};
    return WinSetFileIcon(file.c_str(), &record);
  }
  // The Linux path an id resolves to, or "" when it names nothing.
  static std::string PathOfId(const char* id) {
    HOBJECT handle = WinQueryObject(id);
    return handle == 0 ? "" : ktx::PathOfHandle(handle).value_or("");
  }
  static std::string Attribute(const std::string& path) {
    std::string value(70000, '\0');
    ssize_t size = getxattr(path.c_str(), "user..ICON", value.data(), value.size());
    return size < 0 ? "<none>" : value.substr(0, static_cast<size_t>(size));
  }
  // Makes a file immutable, or mutable again; false where the file
  // system or the caller cannot.
  static bool SetImmutable(const std::string& path, bool on) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
  }
  // The user profile and its log made immutable (or mutable again): not
  // even root may write them then.
  bool SetProfileImmutable(bool on) const {
    bool done = SetImmutable(scratch_.Path("USER.INI"), on);
    return SetImmutable(scratch_.Path("USER.INI-wal"), on) && done;
  }
  // A process id no process has: a child that has ended.
  static pid_t DeadProcess() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }
};

// What a replace could stumble over, each met while the old object holds
// content and an id: the answer is "0", the old object is there byte for
// byte, its id still names it, and nothing else is left in the folder.
TEST_F(DesktopChangeTest, AReplaceThatCannotBeMadeChangesNothing) {
  scratch_.WriteFile("big.png", std::string(60000, 'i'));  // more than ext4 keeps per file
  scratch_.WriteFile("small.png", "icon");
  struct Case {
    const char* label;
    const char* class_name;
    const char* setup;              // of the replacement
    std::function<bool()> arrange;  // false: the cause cannot be made here
  } cases[] = {
      {"EXENAME with =", "KTXProgram", "EXENAME=/bin/a=b;OBJECTID=<OLD>", nullptr},
      {"EXENAME empty", "KTXProgram", "EXENAME=;OBJECTID=<OLD>", nullptr},
      {"icon too large for the file system", "KTXFile", "ICONFILE=T:\\big.png;OBJECTID=<OLD>",
       nullptr},
      {"profile write fails", "KTXProgram", "EXENAME=/bin/true;OBJECTID=<OLD>",
       [] {
         ktx::ArmFault("PrfWriteProfileData", 5);
         return true;
       }},
      // The old object's id must go with it, which a profile that cannot
      // be written refuses.
      {"immutable profile", "KTXProgram", "EXENAME=/bin/true",
       [this] { return SetProfileImmutable(true); }},
      {"immutable profile, same id", "KTXFile", "OBJECTID=<NEW>",
       [this] { return SetProfileImmutable(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SetProfileImmutable(false);
    fs::remove_all(Desktop());
    const bool file = std::strcmp(c.class_name, "KTXFile") == 0;
    const std::string name = file ? "Old" : "Old.desktop";
    const std::string path = Desktop() + "/" + name;
    ASSERT_NE(Create(c.class_name, "Old",
                     file ? "OBJECTID=<OLD>;ICONFILE=T:\\small.png"
                          : "OBJECTID=<OLD>;EXENAME=/bin/echo;PARAMETERS=keep me"),
              0u);
    if (file) scratch_.WriteFile("home/Desktop/Old", "content that must survive");
    const std::string before = scratch_.ReadFile("home/Desktop/" + name);
    if (c.arrange && !c.arrange()) {
      std::cout << "[ skipped  ] " << c.label << ": not possible here\n";
      continue;
    }
    EXPECT_EQ(Create(c.class_name, "Old", c.setup, CO_REPLACEIFEXISTS), 0u);
    ktx::DisarmAllFaults();
    SetProfileImmutable(false);
    EXPECT_EQ(scratch_.ReadFile("home/Desktop/" + name), before);
    if (file) {
      EXPECT_EQ(Attribute(path), "icon");
    }
    EXPECT_EQ(Listing(Desktop()), name + "\n");
    EXPECT_EQ(PathOfId("<OLD>"), path);
  }
}

// The same on a file system that is full while the new entry is written:
// a small tmpfs of its own, in a mount namespace of a child, which goes
// with the child.
TEST_F(DesktopChangeTest, AReplaceOnAFullFileSystemChangesNothing) {
  scratch_.MakeDir("small");
  ASSERT_NE(Create("KTXFolder", "Outside", "OBJECTID=<OUT>"), 0u);  // the profile is there
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (__lsan_disable != nullptr) __lsan_disable();
    if (unshare(CLONE_NEWNS) != 0 ||
        mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", scratch_.Path("small").c_str(), "tmpfs", 0, "size=64k") != 0) {
      _exit(77);  // no mounts here
    }
    WinInitialize(0);
    if (WinCreateObject("KTXProgram", "Old", "OBJECTID=<OLD>;EXENAME=/bin/echo;PARAMETERS=keep",
                        "T:\\small", CO_FAILIFEXISTS) == 0) {
      _exit(2);
    }
    const std::string path = scratch_.Path("small/Old.desktop");
    const std::string before = scratch_.ReadFile("small/Old.desktop");
    int fd = open(scratch_.Path("small/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    if (WinCreateObject("KTXProgram", "Old", "OBJECTID=<OLD>;EXENAME=/bin/true", "T:\\small",
                        CO_REPLACEIFEXISTS) != 0) {
      _exit(3);
    }
    if (scratch_.ReadFile("small/Old.desktop") != before) _exit(4);
    HOBJECT handle = WinQueryObject("<OLD>");
    if (handle == 0 || ktx::PathOfHandle(handle) != path) _exit(5);
    if (Listing(scratch_.Path("small")) != "Old.desktop\nfiller\n") _exit(6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace with a tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no object made, 3: answered 1, 4: entry changed, "
                                       "5: id lost, 6: something left";
}

// Replaces killed at random moments: the object is always there, under
// its name, and its id always names it.
TEST_F(DesktopChangeTest, AReplaceKilledAtAnyMomentNeverLosesTheObject) {
  ASSERT_NE(Create("KTXProgram", "P", "OBJECTID=<P>;EXENAME=/bin/echo;PARAMETERS=0"), 0u);
  const std::string path = Desktop() + "/P.desktop";
  std::minstd_rand random(12345);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int kills = 0;
  while (std::chrono::steady_clock::now() < end) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (__lsan_disable != nullptr) __lsan_disable();
      HAB hab = WinInitialize(0);
      (void)hab;
      for (int i = 1;; ++i) {
        const std::string setup = "OBJECTID=<P>;EXENAME=/bin/echo;PARAMETERS=" + std::to_string(i);
        if (WinCreateObject("KTXProgram", "P", setup.c_str(), "<KTX_DESKTOP>",
                            CO_REPLACEIFEXISTS) == 0) {
          _exit(3);
        }
      }
    }
    usleep(2000 + random() % 20000);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the replacing process failed: " << WEXITSTATUS(status);
    ++kills;
    ASSERT_TRUE(fs::exists(fs::symlink_status(path))) << "after kill " << kills;
    ASSERT_EQ(PathOfId("<P>"), path) << "after kill " << kills;
  }
  EXPECT_GT(kills, 10);
  // What the killed writers left goes with the next write to the folder.
  ktx::ResetDesktopState();
  ASSERT_NE(Create("KTXFolder", "Next", ""), 0u);
  EXPECT_EQ(Listing(Desktop()), "Next\nP.desktop\n");
  EXPECT_EQ(Validate(path), "");
}

TEST_F(DesktopChangeTest, AnIdIsDroppedOnlyWhenItsObjectIsGone) {
  ASSERT_NE(Create("KTXFolder", "F", "OBJECTID=<F1>"), 0u);
  // The id's lookup passes, the destroy's reading of the profile fails.
  ktx::ArmFault("PrfQueryProfileData", 5, 1);
  EXPECT_FALSE(WinDestroyObject(WinQueryObject("<F1>")));
  ktx::DisarmAllFaults();
  EXPECT_EQ(PathOfId("<F1>"), Desktop() + "/F");
  // An id used as a location that cannot be read is kept too.
  ktx::ArmFault("PrfQueryProfileData", 5);
  EXPECT_EQ(Create("KTXFolder", "G", "", CO_FAILIFEXISTS, "<F1>"), 0u);
  ktx::DisarmAllFaults();
  EXPECT_EQ(PathOfId("<F1>"), Desktop() + "/F");
  // With the folder really gone, the id goes.
  fs::remove(Desktop() + "/F");
  EXPECT_EQ(PathOfId("<F1>"), "");
  EXPECT_NE(Create("KTXFolder", "H", "OBJECTID=<F1>"), 0u);
}

// A rename, update or destroy whose ids cannot be written changes nothing
// and answers false; one that can moves the ids with it.
TEST_F(DesktopChangeTest, ARenameUpdateOrDestroyIsWholeOrNothing) {
  struct Case {
    const char* label;
    std::function<bool()> change;
    bool answer;
    const char* listing;
    const char* id_g;  // the entry <G1> names afterwards, "" for none
  } cases[] = {
      {"rename, profile not writable",
       [] {
         ktx::ArmFault("PrfWriteProfileData", 5);
         return Set("<G1>", "TITLE=Moved") != 0;
       },
       false, "G\nU.desktop\n", "G"},
      {"rename of an entry, profile not writable",
       [] {
         ktx::ArmFault("PrfWriteProfileData", 5);
         return Set("<U1>", "TITLE=Moved") != 0;
       },
       false, "G\nU.desktop\n", "G"},
      {"rename to an id another object holds",
       [] { return Set("<U1>", "TITLE=Moved;OBJECTID=<G1>") != 0; }, false, "G\nU.desktop\n", "G"},
      {"update with a new title and id",
       [] { return Create("KTXURL", "U", "TITLE=Moved;OBJECTID=<U2>", CO_UPDATEIFEXISTS) != 0; },
       true, "G\nMoved.desktop\n", "G"},
      {"destroy, profile not writable",
       [] {
         ktx::ArmFault("PrfWriteProfileData", 5);
         return WinDestroyObject(WinQueryObject("<G1>")) != 0;
       },
       false, "G\nU.desktop\n", "G"},
      {"destroy", [] { return WinDestroyObject(WinQueryObject("<G1>")) != 0; }, true, "U.desktop\n",
       ""},
      {"rename", [] { return Set("<G1>", "TITLE=Moved") != 0; }, true, "Moved\nU.desktop\n",
       "Moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(Desktop());
    PrfWriteProfileData(HINI_USERPROFILE, "KTX.Objects", nullptr, nullptr, 0);
    ASSERT_NE(Create("KTXFolder", "G", "OBJECTID=<G1>"), 0u);
    ASSERT_NE(Create("KTXURL", "U", "URL=https://a/;OBJECTID=<U1>"), 0u);
    const std::string url = scratch_.ReadFile("home/Desktop/U.desktop");
    EXPECT_EQ(c.change(), c.answer);
    ktx::DisarmAllFaults();
    EXPECT_EQ(Listing(Desktop()), c.listing);
    EXPECT_EQ(PathOfId("<G1>"), *c.id_g == '\0' ? "" : Desktop() + "/" + c.id_g);
    if (!c.answer) {
      EXPECT_EQ(scratch_.ReadFile("home/Desktop/U.desktop"), url);
      EXPECT_EQ(PathOfId("<U1>"), Desktop() + "/U.desktop");
    }
  }
  EXPECT_EQ(PathOfId("<U2>"), "");  // the last case's new id went with its profile
}

TEST_F(DesktopChangeTest, ProcessesCreatingWithOneIdGetOneObject) {
  constexpr int kProcesses = 6;
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (__lsan_disable != nullptr) __lsan_disable();
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(2);  // all start together
      WinInitialize(0);
      const std::string title = "F" + std::to_string(p);
      _exit(WinCreateObject("KTXFolder", title.c_str(), "OBJECTID=<ONE>", "<KTX_DESKTOP>",
                            CO_FAILIFEXISTS) != 0
                ? 1
                : 0);
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);
  int created = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LE(WEXITSTATUS(status), 1);
    created += WEXITSTATUS(status);
  }
  EXPECT_EQ(created, 1);
  std::string listing = Listing(Desktop());
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 1) << listing;
  EXPECT_EQ(PathOfId("<ONE>"), Desktop() + "/" + listing.substr(0, listing.size() - 1));
}

TEST_F(DesktopChangeTest, PredefinedFoldersThatAreLinksStayAsTheyAre) {
  scratch_.MakeDir("dotfiles/Desktop");
  scratch_.MakeDir("dotfiles/applications");
  scratch_.MakeDir("data");
  fs::create_directory_symlink(scratch_.Path("dotfiles/Desktop"), Desktop());
  fs::create_directory_symlink(scratch_.Path("dotfiles/applications"), Programs());
  ASSERT_NE(Create("KTXFolder", "Inside", ""), 0u);
  EXPECT_TRUE(fs::is_directory(scratch_.Path("dotfiles/Desktop/Inside")));
  ASSERT_TRUE(WinDestroyObject(WinQueryObject((Desktop() + "/Inside").c_str())));
  for (const char* id : {"<KTX_DESKTOP>", "<KTX_PROGRAMS>"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(WinDestroyObject(WinQueryObject(id)));
    EXPECT_FALSE(Set(id, "TARGET=/tmp"));
    EXPECT_FALSE(Set(id, "TITLE=Moved"));
  }
  // By their Linux paths and by the directories they lead to, too.
  EXPECT_FALSE(WinDestroyObject(WinQueryObject(Desktop().c_str())));
  EXPECT_FALSE(WinDestroyObject(WinQueryObject(scratch_.Path("dotfiles/Desktop").c_str())));
  EXPECT_EQ(fs::read_symlink(Desktop()), scratch_.Path("dotfiles/Desktop"));
  EXPECT_EQ(fs::read_symlink(Programs()), scratch_.Path("dotfiles/applications"));
  EXPECT_EQ(Listing(scratch_.Path("home")), "Desktop\n");
  // A link elsewhere that leads to a predefined folder is a link like any
  // other.
  ASSERT_NE(Create("KTXLink", "ToDesktop", "TARGET=<KTX_DESKTOP>", 0, "T:\\"), 0u);
  EXPECT_TRUE(WinDestroyObject(WinQueryObject(scratch_.Path("ToDesktop").c_str())));
  EXPECT_TRUE(fs::is_directory(scratch_.Path("dotfiles/Desktop")));
}

TEST_F(DesktopChangeTest, AnEntryTooLargeToReadBackIsRefused) {
  const std::string huge(600000, 'p');
  EXPECT_EQ(Create("KTXProgram", "P", "EXENAME=/bin/echo;PARAMETERS=" + huge), 0u);
  EXPECT_EQ(Listing(Desktop()), "");
  ASSERT_NE(Create("KTXProgram", "P", "EXENAME=/bin/echo;PARAMETERS=small"), 0u);
  const std::string before = scratch_.ReadFile("home/Desktop/P.desktop");
  const std::string path = Desktop() + "/P.desktop";
  EXPECT_FALSE(WinSetObjectData(WinQueryObject(path.c_str()), ("PARAMETERS=" + huge).c_str()));
  EXPECT_EQ(Create("KTXProgram", "P", "EXENAME=/bin/echo;PARAMETERS=" + huge, CO_REPLACEIFEXISTS),
            0u);
  EXPECT_EQ(scratch_.ReadFile("home/Desktop/P.desktop"), before);
  EXPECT_EQ(Listing(Desktop()), "P.desktop\n");
}

TEST_F(DesktopChangeTest, TheHandleTableHasNoLimitAndReusesNothingItNeeds) {
  constexpr int kObjects = 66000;
  scratch_.MakeDir("many");
  for (int i = 0; i < kObjects; ++i) {
    int fd = open(scratch_.Path("many/" + std::to_string(i)).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::set<HOBJECT> handles;
  for (int i = 0; i < kObjects; ++i) {
    HOBJECT handle = WinQueryObject(scratch_.Path("many/" + std::to_string(i)).c_str());
    ASSERT_NE(handle, 0u) << i;
    handles.insert(handle);
  }
  EXPECT_EQ(handles.size(), static_cast<size_t>(kObjects));
  // A create past them still answers the handle of what it made.
  HOBJECT made = Create("KTXFolder", "Made", "");
  ASSERT_NE(made, 0u);
  EXPECT_EQ(made, WinQueryObject((Desktop() + "/Made").c_str()));
  EXPECT_TRUE(WinDestroyObject(made));
  EXPECT_FALSE(WinSetObjectData(made, ""));  // stands for nothing now
  ktx::ResetDesktopState();
  EXPECT_EQ(WinQueryObject(scratch_.Path("many/7").c_str()), 1u);
}

TEST_F(DesktopChangeTest, LeftoversOfWritersThatAreGoneAreRemoved) {
  ASSERT_NE(Create("KTXFolder", "F", ""), 0u);
  const std::string dead = ".ktx-entry." + std::to_string(DeadProcess()) + ".abcdef";
  const std::string alive = ".ktx-entry." + std::to_string(getppid()) + ".abcdef";
  scratch_.WriteFile("home/Desktop/F/" + dead, "half written");
  scratch_.MakeDir("home/Desktop/F/" + dead + "x");  // a folder being built
  // As an earlier version named them, older than a minute.
  scratch_.WriteFile("home/Desktop/F/.ktx-entry.QWERTY", "old");
  struct timeval old_times[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
  ASSERT_EQ(utimes(scratch_.Path("home/Desktop/F/.ktx-entry.QWERTY").c_str(), old_times), 0);
  // A folder holding only such leftovers is empty.
  EXPECT_TRUE(WinDestroyObject(WinQueryObject((Desktop() + "/F").c_str())));
  EXPECT_EQ(Listing(Desktop()), "");

  // In a folder written to, they go; a living writer's stays.
  scratch_.WriteFile("home/Desktop/" + dead, "half written");
  scratch_.WriteFile("home/Desktop/" + alive, "being written");
  ktx::ResetDesktopState();
  ASSERT_NE(Create("KTXFile", "f.txt", ""), 0u);
  EXPECT_EQ(Listing(Desktop()), alive + "\nf.txt\n");
  // A living writer's leftover keeps its folder.
  ASSERT_NE(Create("KTXFolder", "G", ""), 0u);
  scratch_.WriteFile("home/Desktop/G/" + alive, "being written");
  EXPECT_FALSE(WinDestroyObject(WinQueryObject((Desktop() + "/G").c_str())));
}

TEST_F(DesktopChangeTest, NamesFollowTheHostsRules) {
  // "\" is a separator to host names: it becomes "_" like "/"; control
  // characters do too, in the names of folders, files and links.
  ASSERT_NE(Create("KTXFolder", "a\\..\\..\\b", ""), 0u);
  ASSERT_NE(Create("KTXFolder", "tab\there\x01", ""), 0u);
  ASSERT_NE(Create("KTXFile", "\x1b[31mred", ""), 0u);
  EXPECT_EQ(Listing(Desktop()), "_[31mred\na_.._.._b\ntab_here_\n");
  EXPECT_NE(WinQueryObject("T:\\home\\Desktop\\a_.._.._b"), 0u);
  // A title a desktop entry cannot carry is still refused there.
  EXPECT_EQ(Create("KTXProgram", "bell\x07", "EXENAME=/bin/true"), 0u);

  // Existence by the case rule.
  ASSERT_NE(Create("KTXFolder", "Case", ""), 0u);
  EXPECT_EQ(Create("KTXFolder", "CASE", ""), 0u);
  EXPECT_FALSE(fs::exists(Desktop() + "/CASE"));

  // Blanks around values are dropped; "^ " keeps one.
  ASSERT_NE(Create("KTXProgram", "Blank", "EXENAME=/bin/true ; PARAMETERS= a^  "), 0u);
  std::string entry = scratch_.ReadFile("home/Desktop/Blank.desktop");
  EXPECT_NE(entry.find("\nExec=/bin/true a\nX-KTX-ExeName=/bin/true\nX-KTX-Parameters=a\\s\n"),
            std::string::npos)
      << entry;
  EXPECT_EQ(Validate(Desktop() + "/Blank.desktop"), "");

  // An update finds the object by its title and renames it by TITLE=.
  ASSERT_NE(Create("KTXFolder", "Docs", "OBJECTID=<DOCS>"), 0u);
  ASSERT_NE(Create("KTXFolder", "Docs", "TITLE=Docs2", CO_UPDATEIFEXISTS), 0u);
  EXPECT_FALSE(fs::exists(Desktop() + "/Docs"));
  EXPECT_TRUE(fs::is_directory(Desktop() + "/Docs2"));
  EXPECT_EQ(PathOfId("<DOCS>"), Desktop() + "/Docs2");
}

TEST_F(DesktopChangeTest, NothingIsWrittenThroughAPlantedLink) {
  scratch_.MakeDir("other");
  scratch_.WriteFile("other/victim.txt", "theirs");
  scratch_.WriteFile("other/victim.desktop",
                     "[Desktop Entry]\nType=Application\nName=V\nExec=/bin/true\n");
  scratch_.WriteFile("icon.png", "icon");
  scratch_.MakeDir("home/Desktop/F");
  fs::create_symlink(scratch_.Path("other/victim.txt"), Desktop() + "/planted");
  fs::create_symlink(scratch_.Path("other/victim.desktop"), Desktop() + "/P.desktop");
  fs::create_symlink(scratch_.Path("other/victim.txt"), Desktop() + "/F/.directory");

  EXPECT_FALSE(SetIcon(Desktop() + "/planted", "T:\\icon.png"));
  EXPECT_FALSE(Set((Desktop() + "/planted").c_str(), "ICONFILE=T:\\icon.png"));
  EXPECT_FALSE(Set((Desktop() + "/P.desktop").c_str(), "EXENAME=/bin/false"));
  EXPECT_FALSE(SetIcon(Desktop() + "/P.desktop", "T:\\icon.png"));
  // The folder's own .directory, a link, is never read or written through.
  EXPECT_FALSE(SetIcon(Desktop() + "/F", "T:\\icon.png"));
  EXPECT_EQ(Attribute(scratch_.Path("other/victim.txt")), "<none>");
  EXPECT_EQ(Attribute(scratch_.Path("other/victim.desktop")), "<none>");
  EXPECT_EQ(scratch_.ReadFile("other/victim.txt"), "theirs");
  EXPECT_EQ(scratch_.ReadFile("other/victim.desktop"),
            "[Desktop Entry]\nType=Application\nName=V\nExec=/bin/true\n");
  // The link itself can still be renamed and pointed elsewhere.
  EXPECT_TRUE(Set((Desktop() + "/planted").c_str(), "TITLE=Mine;TARGET=T:\\icon.png"));
  EXPECT_EQ(fs::read_symlink(Desktop() + "/Mine"), scratch_.Path("icon.png"));
}

TEST_F(DesktopChangeTest, ARexxProgramRunsThroughTavin) {
  scratch_.WriteFile("hello.cmd", "/* REXX */\nsay 'hello'\n");
  ASSERT_NE(Create("KTXProgram", "Hello", "EXENAME=T:\\hello.cmd;PARAMETERS=a b"), 0u);
  std::string entry = scratch_.ReadFile("home/Desktop/Hello.desktop");
  EXPECT_NE(entry.find("\nExec=tavin " + scratch_.Path("hello.cmd") + " a b\n"), std::string::npos)
      << entry;
  EXPECT_EQ(Validate(Desktop() + "/Hello.desktop"), "");
}

}  // namespace
