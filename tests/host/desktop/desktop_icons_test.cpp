// File icons: the icon file's bytes as the .ICON attribute, Icon= in a
// desktop entry and in a folder's .directory, and nothing changed when the
// icon cannot be read or the file system cannot keep it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>

#include "host/desktop/desktop_fixture.h"

namespace {

using namespace tavin_test;

class DesktopIconTest : public DesktopTest {
 protected:
  static BOOL SetIcon(const std::string& file, const std::string& icon) {
    ICONINFO record = {28, ICON_FILE, const_cast<PSZ>(icon.c_str()), 0, 0, 0, nullptr};
    return WinSetFileIcon(file.c_str(), &record);
  }
  std::string Attribute(const std::string& relative) const {
    std::string value(70000, '\0');
    ssize_t size =
        getxattr(scratch_.Path(relative).c_str(), "user..ICON", value.data(), value.size());
    return size < 0 ? "<none>" : value.substr(0, static_cast<size_t>(size));
  }
};

TEST_F(DesktopIconTest, FilesAndFoldersCarryTheIconBytes) {
  std::string icon("\x00\x01PNG\xff\r\n", 8);
  scratch_.WriteFile("icon.png", icon);
  scratch_.WriteFile("file.txt", "text");
  scratch_.MakeDir("folder");
  EXPECT_TRUE(SetIcon("T:\\file.txt", "T:\\icon.png"));
  EXPECT_EQ(Attribute("file.txt"), icon);
  EXPECT_TRUE(SetIcon(scratch_.Path("folder"), scratch_.Path("icon.png")));
  EXPECT_EQ(Attribute("folder"), icon);
  EXPECT_EQ(
      scratch_.ReadFile("folder/.directory"),
      "[Desktop Entry]\nType=Directory\nName=folder\nIcon=" + scratch_.Path("icon.png") + "\n");
  EXPECT_EQ(Validate(scratch_.Path("folder/.directory")), "");
  // A .directory of KDE's keeps its other keys and groups.
  scratch_.WriteFile("folder/.directory",
                     "[Desktop Entry]\nIcon=old\nName=Mine\n[Dolphin]\nViewMode=1\n");
  scratch_.WriteFile("other.png", "other");
  EXPECT_TRUE(SetIcon("T:\\folder", "T:\\other.png"));
  EXPECT_EQ(scratch_.ReadFile("folder/.directory"),
            "[Desktop Entry]\nIcon=" + scratch_.Path("other.png") +
                "\nName=Mine\nType=Directory\n[Dolphin]\nViewMode=1\n");
}

TEST_F(DesktopIconTest, ADesktopEntryNamesItsIcon) {
  ASSERT_NE(WinCreateObject("KTXURL", "Site", "URL=https://a/", "<KTX_DESKTOP>", 0), 0u);
  scratch_.WriteFile("big.png", std::string(200000, 'i'));  // named, never copied
  const std::string entry = Desktop() + "/Site.desktop";
  EXPECT_TRUE(SetIcon(entry, "T:\\big.png"));
  EXPECT_EQ(scratch_.ReadFile("home/Desktop/Site.desktop"),
            "[Desktop Entry]\nType=Link\nName=Site\nURL=https://a/\nIcon=" +
                scratch_.Path("big.png") + "\n");
  EXPECT_EQ(Validate(entry), "");
  EXPECT_EQ(Attribute("home/Desktop/Site.desktop"), "<none>");
}

TEST_F(DesktopIconTest, WhatCannotBeReadOrKeptChangesNothing) {
  scratch_.WriteFile("file.txt", "text");
  scratch_.MakeDir("folder");
  scratch_.MakeDir("a-directory.png");
  scratch_.WriteFile("empty.png", "");
  scratch_.WriteFile("huge.png", std::string(65536, 'h'));        // over what an EA holds
  scratch_.WriteFile("large.png", std::string(60000, 'l'));       // over what ext4 keeps
  ASSERT_EQ(mkfifo(scratch_.Path("pipe.png").c_str(), 0600), 0);  // would block a read
  const char* icons[] = {"T:\\missing.png", "T:\\a-directory.png", "T:\\empty.png", "T:\\huge.png",
                         "T:\\pipe.png"};
  for (const char* icon : icons) {
    SCOPED_TRACE(icon);
    EXPECT_FALSE(SetIcon("T:\\file.txt", icon));
    EXPECT_FALSE(SetIcon("T:\\folder", icon));
  }
  EXPECT_FALSE(SetIcon("T:\\missing.txt", "T:\\file.txt"));
  ICONINFO other_format = {28, 2, const_cast<PSZ>("T:\\file.txt"), 0, 0, 0, nullptr};
  EXPECT_FALSE(WinSetFileIcon("T:\\folder", &other_format));
  EXPECT_FALSE(WinSetFileIcon("T:\\folder", nullptr));
  if (getuid() != 0) {  // root reads any file
    chmod(scratch_.Path("file.txt").c_str(), 0);
    EXPECT_FALSE(SetIcon("T:\\folder", "T:\\file.txt"));
  }
  EXPECT_EQ(Attribute("folder"), "<none>");
  EXPECT_EQ(Attribute("file.txt"), "<none>");
  EXPECT_FALSE(std::filesystem::exists(scratch_.Path("folder/.directory")));

  // ext4 keeps a file's attributes in one block; where the value does not
  // fit, the folder keeps no .directory either.
  if (!SetIcon("T:\\folder", "T:\\large.png")) {
    EXPECT_FALSE(SetIcon("T:\\file.txt", "T:\\large.png"));
    EXPECT_EQ(Attribute("folder"), "<none>");
    EXPECT_FALSE(std::filesystem::exists(scratch_.Path("folder/.directory")));
  }
}

}  // namespace
