// Desktop objects through the host's services: where each kind lives,
// creation against existing objects, changes, destruction, ids, handles,
// the XDG places and the anchor-block rule, on real directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <thread>

#include "host/desktop/desktop_fixture.h"
#include "host/linux/core/fault.h"

namespace {

using namespace tavin_test;
namespace fs = std::filesystem;

// The tests drive the host through the Win calls, then judge the result from outside it: directory
// listings, the exact bytes of the entry files, and the ids read back from the user profile. Each
// object is thus seen as a file or folder, as an id in the KTX.Objects section, and as a handle
// that WinQueryObject finds from either. Many tests compare all of these, because a call that
// changes one and leaves another stale would otherwise pass. Refused calls are followed by the
// same comparison, to show that nothing changed.
class DesktopObjectTest : public DesktopTest {
 protected:
  // The ids the user profile keeps, each with its path.
  static std::map<std::string, std::string> Ids() {
    std::map<std::string, std::string> ids;
    std::vector<char> names(65536);
    ULONG size = static_cast<ULONG>(names.size());
    // A null key asks for the names of all keys in the section rather than for a value. They
    // arrive as one block of zero-terminated names with an empty name at the end. A failed query
    // is taken as a section without ids, so it gives an empty map.
    if (!PrfQueryProfileData(HINI_USERPROFILE, "KTX.Objects", nullptr, names.data(), &size)) {
      return ids;
    }
    // Each step passes the name and its terminator, so the next name starts right behind it. The
    // zeroed buffer also ends the loop at once if the query succeeds without writing a name.
    for (const char* name = names.data(); *name != '\0'; name += std::strlen(name) + 1) {
      std::string value(4096, '\0');
      ULONG length = static_cast<ULONG>(value.size());
      if (PrfQueryProfileData(HINI_USERPROFILE, "KTX.Objects", name, value.data(), &length)) {
        // The query leaves the value's size in length, and the string is cut to exactly that. The
        // tests compare whole strings, so padding left over from the 4096 bytes would make equal
        // paths differ.
        value.resize(length);
        ids[name] = value;
      }
    }
    return ids;
  }

  std::string DesktopFile(const std::string& name) const { return Desktop() + "/" + name; }

  // The flags stand before the location here, the other way round from WinCreateObject. A call
  // that names another location must therefore spell out its flags too.
  static HOBJECT Create(const char* class_name, const char* title, const std::string& setup,
                        ULONG flags = CO_FAILIFEXISTS, const char* location = "<KTX_DESKTOP>") {
    return WinCreateObject(class_name, title, setup.c_str(), location, flags);
  }
};

// The class names and host paths below are partly written in another case, as in "ktxprogram" and
// the upper-case T: path, because neither lookup may depend on case.
TEST_F(DesktopObjectTest, EachKindLivesWhereTheDesktopLooksForIt) {
  scratch_.WriteFile("target.txt", "data");
  ASSERT_NE(Create("KTXFolder", "Projects", "OBJECTID=<PROJECTS>"), 0u);
  ASSERT_NE(Create("ktxprogram", "Edit", "EXENAME=/bin/vi", 0, "<PROJECTS>"), 0u);
  ASSERT_NE(Create("KTXURL", "Site", "URL=https://example.org/", 0, "<PROJECTS>"), 0u);
  ASSERT_NE(Create("KTXFile", "notes.txt", "", 0, "<PROJECTS>"), 0u);
  ASSERT_NE(Create("KTXLink", "Shortcut", "TARGET=" + scratch_.Path("target.txt"), 0, "<PROJECTS>"),
            0u);
  // A title can never leave its folder or hide its object.
  ASSERT_NE(Create("KTXFolder", "../.a/b", "", 0, "<PROJECTS>"), 0u);
  // The title "../.a/b" becomes "_._.a_b": the leading dot and both slashes turn into underscores,
  // while the inner dots stay. The listing is in byte order, so the underscore sorts after
  // upper-case and before lower-case letters.
  EXPECT_EQ(Listing(DesktopFile("Projects")),
            "Edit.desktop\nShortcut\nSite.desktop\n_._.a_b\nnotes.txt\n");
  // The link holds the target's full Linux path.
  EXPECT_EQ(fs::read_symlink(DesktopFile("Projects/Shortcut")), scratch_.Path("target.txt"));
  EXPECT_EQ(Validate(DesktopFile("Projects/Site.desktop")), "");
  // Only the folder was given an OBJECTID; objects made without one leave nothing in the profile.
  EXPECT_EQ(Ids(), (std::map<std::string, std::string>{{"<PROJECTS>", DesktopFile("Projects")}}));

  // Every kind is found again by its Linux path or host name.
  for (const char* name : {"Edit.desktop", "Site.desktop", "notes.txt", "Shortcut"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(WinQueryObject((DesktopFile("Projects/") + name).c_str()), 0u);
  }
  EXPECT_NE(WinQueryObject("T:\\HOME\\DESKTOP\\PROJECTS\\EDIT.DESKTOP"), 0u);
  EXPECT_EQ(WinQueryObject("T:\\home\\nothing"), 0u);
  EXPECT_EQ(WinQueryObject("<NOTHING>"), 0u);
}

// Every call here has to be refused, for a missing or unknown setup value, an unknown class or
// flag, or a location that is no existing folder. The two checks at the end show that no refusal
// came after part of the object had been made.
TEST_F(DesktopObjectTest, WhatEachKindNeedsAndWhereItMayGo) {
  EXPECT_EQ(Create("KTXProgram", "P", ""), 0u);  // no EXENAME
  EXPECT_EQ(Create("KTXURL", "U", ""), 0u);      // no URL
  EXPECT_EQ(Create("KTXLink", "L", ""), 0u);     // no TARGET
  EXPECT_EQ(Create("KTXLink", "L", "TARGET=<NOTHING>"), 0u);
  EXPECT_EQ(Create("KTXNoSuchClass", "N", ""), 0u);
  EXPECT_EQ(Create("KTXFolder", "F", "", 3), 0u);  // no such creation flag
  scratch_.WriteFile("plain", "x");
  EXPECT_EQ(Create("KTXFolder", "F", "", 0, "T:\\plain"), 0u);  // no directory
  EXPECT_EQ(Create("KTXFolder", "F", "", 0, "T:\\missing"), 0u);
  EXPECT_EQ(Create("KTXFolder", "F", "", 0, "<NOTHING>"), 0u);
  EXPECT_EQ(Listing(Desktop()), "");
  EXPECT_TRUE(Ids().empty());
}

// Creation flags against an object that exists by its id and by its entry.
TEST_F(DesktopObjectTest, CreationFlagsAgainstAnExistingIdAndAnExistingEntry) {
  // The old object is P with the id <P>. The "id" cases collide through the id under the new title
  // Q, the "entry" cases through the file name P.desktop. An update by id keeps the old entry
  // name, so the title Q is not applied, and it keeps the id's old spelling; a replacement takes
  // both from the new object.
  struct Case {
    const char* label;
    const char* title;  // the new object's
    ULONG flags;
    bool answers_handle;
    const char* listing;
    std::map<std::string, std::string> ids;  // id -> entry name afterwards
    const char* entry;                       // the entry holding the parameters
    const char* parameters;
  } cases[] = {
      {"id, fail",
       "Q",
       CO_FAILIFEXISTS,
       false,
       "P.desktop\n",
       {{"<P>", "P.desktop"}},
       "P.desktop",
       "old"},
      // The id is written as the new object's setup string has it.
      {"id, replace",
       "Q",
       CO_REPLACEIFEXISTS,
       true,
       "Q.desktop\n",
       {{"<p>", "Q.desktop"}},
       "Q.desktop",
       "new"},
      {"id, update",
       "Q",
       CO_UPDATEIFEXISTS,
       true,
       "P.desktop\n",
       {{"<P>", "P.desktop"}},
       "P.desktop",
       "new"},
      {"entry, fail",
       "P",
       CO_FAILIFEXISTS,
       false,
       "P.desktop\n",
       {{"<P>", "P.desktop"}},
       "P.desktop",
       "old"},
      // The old object's id goes with it.
      {"entry, replace", "P", CO_REPLACEIFEXISTS, true, "P.desktop\n", {}, "P.desktop", "new"},
      {"entry, update",
       "P",
       CO_UPDATEIFEXISTS,
       true,
       "P.desktop\n",
       {{"<P>", "P.desktop"}},
       "P.desktop",
       "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case starts from nothing. The desktop directory itself goes as well, so the next
    // creation has to make it again.
    fs::remove_all(Desktop());
    // A null key with a null value clears the whole section, so ids of the previous case cannot
    // affect this one.
    PrfWriteProfileData(HINI_USERPROFILE, "KTX.Objects", nullptr, nullptr, 0);
    ASSERT_NE(Create("KTXProgram", "P", "OBJECTID=<P>;EXENAME=/bin/echo;PARAMETERS=old"), 0u);
    std::string setup = "EXENAME=/bin/echo;PARAMETERS=new";
    // The label is more than a message: one that starts with "id" adds the OBJECTID. It is written
    // <p> against the existing <P>, so the collision is found only if ids are compared without
    // regard to case.
    if (std::string(c.label).rfind("id", 0) == 0) setup += ";OBJECTID=<p>";
    EXPECT_EQ(Create("KTXProgram", c.title, setup, c.flags) != 0, c.answers_handle);
    EXPECT_EQ(Listing(Desktop()), c.listing);
    std::map<std::string, std::string> ids;
    for (const auto& [id, name] : c.ids) ids[id] = DesktopFile(name);
    EXPECT_EQ(Ids(), ids);
    // The command line tells which setup string won. After "id, replace", for example, Q.desktop
    // has to hold "Exec=/bin/echo new".
    std::string entry = scratch_.ReadFile("home/Desktop/" + std::string(c.entry));
    EXPECT_NE(entry.find("Exec=/bin/echo " + std::string(c.parameters) + "\n"), std::string::npos)
        << entry;
  }
}

TEST_F(DesktopObjectTest, ReplacingLeavesNoTraceOfTheOldObject) {
  scratch_.MakeDir("icons");
  scratch_.WriteFile("icons/a.png", "PNG");
  ASSERT_NE(Create("KTXProgram", "P",
                   "OBJECTID=<OLD>;EXENAME=/bin/echo;PARAMETERS=x;STARTUPDIR=T:\\icons;"
                   "TERMINAL=YES;ICONFILE=T:\\icons\\a.png"),
            0u);
  HOBJECT replaced = Create("KTXProgram", "P", "EXENAME=/bin/true", CO_REPLACEIFEXISTS);
  ASSERT_NE(replaced, 0u);
  // The whole file is compared, so a Path, Terminal or Icon line taken over from the old entry
  // would show. The parameters key is still written when it is empty.
  EXPECT_EQ(scratch_.ReadFile("home/Desktop/P.desktop"),
            "[Desktop Entry]\nType=Application\nName=P\nExec=/bin/true\n"
            "X-KTX-ExeName=/bin/true\nX-KTX-Parameters=\n");
  EXPECT_TRUE(Ids().empty());
  EXPECT_EQ(WinQueryObject("<OLD>"), 0u);
  EXPECT_EQ(Listing(Desktop()), "P.desktop\n");  // no temporary file either

  // Nothing is destroyed for a replacement that cannot be made.
  for (const char* setup : {"PARAMETERS=no program", "EXENAME=/bin/true;ICONFILE=T:\\no.png"}) {
    // The first setup lacks its EXENAME and the second names an icon that does not exist. Both
    // must be found out before the old entry is removed, since by then it could not be brought
    // back.
    SCOPED_TRACE(setup);
    EXPECT_EQ(Create("KTXProgram", "P", setup, CO_REPLACEIFEXISTS), 0u);
    EXPECT_EQ(Listing(Desktop()), "P.desktop\n");
  }

  // A folder is replaced only when nothing would be lost.
  ASSERT_NE(Create("KTXFolder", "F", ""), 0u);
  // One file the user put there is enough to make the folder irreplaceable, even though the flag
  // asks for replacement.
  scratch_.WriteFile("home/Desktop/F/keep.txt", "keep");
  EXPECT_EQ(Create("KTXFolder", "F", "", CO_REPLACEIFEXISTS), 0u);
  EXPECT_EQ(scratch_.ReadFile("home/Desktop/F/keep.txt"), "keep");
}

TEST_F(DesktopObjectTest, AnUpdateChangesOnlyTheKeysGiven) {
  ASSERT_NE(
      Create("KTXProgram", "P", "EXENAME=/bin/echo;PARAMETERS=one two;STARTUPDIR=T:\\;TERMINAL=NO"),
      0u);
  // Lines another program added stay as they are, in their place.
  std::string path = DesktopFile("P.desktop");
  std::string before = scratch_.ReadFile("home/Desktop/P.desktop");
  // The old text ends with a newline, so Actions lands in the [Desktop Entry] group and the action
  // group follows it. That second group has Name and Exec keys of its own, which an update
  // searching the whole file by key could hit by mistake.
  scratch_.WriteFile("home/Desktop/P.desktop", "# made by hand\n" + before +
                                                   "Actions=New;\n\n[Desktop Action New]\n"
                                                   "Name=New\nExec=/bin/new\n");
  HOBJECT object = WinQueryObject(path.c_str());
  ASSERT_TRUE(WinSetObjectData(object, "PARAMETERS=three"));
  // Only Exec and X-KTX-Parameters differ from before. Exec is put together from program and
  // parameters, so one changed key alters two lines.
  EXPECT_EQ(scratch_.ReadFile("home/Desktop/P.desktop"),
            "# made by hand\n[Desktop Entry]\nType=Application\nName=P\n"
            "Exec=/bin/echo three\nX-KTX-ExeName=/bin/echo\nX-KTX-Parameters=three\n"
            "Path=" +
                scratch_.path() +
                "\nTerminal=false\nActions=New;\n\n"
                "[Desktop Action New]\nName=New\nExec=/bin/new\n");
  EXPECT_EQ(Validate(path), "");
  // The program changes, its parameters stay.
  ASSERT_TRUE(WinSetObjectData(object, "EXENAME=/bin/cat"));
  EXPECT_NE(scratch_.ReadFile("home/Desktop/P.desktop").find("Exec=/bin/cat three\n"),
            std::string::npos);
  // An empty setup string changes nothing and succeeds; a malformed or
  // refused one changes nothing and fails.
  std::string now = scratch_.ReadFile("home/Desktop/P.desktop");
  EXPECT_TRUE(WinSetObjectData(object, ""));
  EXPECT_FALSE(WinSetObjectData(object, "PARAMETERS"));
  // The first key is valid and the second is not. The valid one must not reach the file, so the
  // whole string has to be checked before anything is written.
  EXPECT_FALSE(WinSetObjectData(object, "PARAMETERS=ok;TERMINAL=sometimes"));
  EXPECT_EQ(scratch_.ReadFile("home/Desktop/P.desktop"), now);
}

TEST_F(DesktopObjectTest, ANewTitleRenamesTheObjectAndItsIdAndHandleFollow) {
  ASSERT_NE(Create("KTXFolder", "Old", "OBJECTID=<F>"), 0u);
  // The entry lies inside the folder about to be renamed and has its own id, so its recorded path
  // changes although the object itself is not touched.
  ASSERT_NE(Create("KTXURL", "Inside", "URL=https://a/;OBJECTID=<U>", 0, "<F>"), 0u);
  HOBJECT folder = WinQueryObject("<F>");
  ASSERT_TRUE(WinSetObjectData(folder, "TITLE=New"));
  EXPECT_EQ(Listing(Desktop()), "New\n");
  // Both paths move from Old to New. An id stored for something within the folder would point
  // nowhere if only the folder's own id were rewritten.
  EXPECT_EQ(Ids(), (std::map<std::string, std::string>{
                       {"<F>", DesktopFile("New")}, {"<U>", DesktopFile("New/Inside.desktop")}}));
  // The handle follows its object.
  EXPECT_TRUE(WinSetObjectData(folder, "TITLE=Newer"));
  // The title gives both the file name and the Name key, so both are checked. The id <U> is looked
  // up after the second rename and must lead into Newer.
  ASSERT_TRUE(WinSetObjectData(WinQueryObject("<U>"), "TITLE=Renamed"));
  EXPECT_EQ(Listing(DesktopFile("Newer")), "Renamed.desktop\n");
  EXPECT_NE(scratch_.ReadFile("home/Desktop/Newer/Renamed.desktop").find("Name=Renamed\n"),
            std::string::npos);
  // A title that another object has already is refused.
  ASSERT_NE(Create("KTXFolder", "Other", ""), 0u);
  // The refusal has to come before the rename, or one folder could end up in the place of the
  // other; the listing shows both still there.
  EXPECT_FALSE(WinSetObjectData(folder, "TITLE=Other"));
  EXPECT_EQ(Listing(Desktop()), "Newer\nOther\n");
  // So is an id that another object has.
  EXPECT_FALSE(WinSetObjectData(WinQueryObject(DesktopFile("Other").c_str()), "OBJECTID=<F>"));
}

TEST_F(DesktopObjectTest, AFailedCreateLeavesNothingBehind) {
  scratch_.WriteFile("target", "t");
  // Each setup is complete for its class, so a creation in the loop can fail only for the reason
  // the test adds.
  const struct {
    const char* class_name;
    std::string setup;
    bool takes_icon;  // links carry none of their own
  } kinds[] = {
      {"KTXFolder", "", true},
      {"KTXProgram", "EXENAME=/bin/echo", true},
      {"KTXURL", "URL=https://a/", true},
      {"KTXFile", "", true},
      {"KTXLink", "TARGET=" + scratch_.Path("target"), false},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.class_name);
    // The id cannot be recorded.
    ktx::ArmFault("PrfWriteProfileData", 5);
    // The profile write is made to fail, so the id cannot be kept. Whatever was already put on the
    // desktop for the object has to be taken away again, or it would stay there without its id.
    EXPECT_EQ(Create(kind.class_name, "X", kind.setup + ";OBJECTID=<X>"), 0u);
    // The fault is lifted at once, so that the icon case below fails because of its icon alone.
    ktx::DisarmAllFaults();
    EXPECT_EQ(Listing(Desktop()), "");
    // The icon cannot be read.
    if (!kind.takes_icon) continue;
    EXPECT_EQ(Create(kind.class_name, "X", kind.setup + ";ICONFILE=T:\\no.png"), 0u);
    EXPECT_EQ(Listing(Desktop()), "");
  }
  EXPECT_TRUE(Ids().empty());
}

TEST_F(DesktopObjectTest, DestroyingNeverLosesWhatAnObjectHolds) {
  scratch_.WriteFile("target.txt", "target");
  ASSERT_NE(Create("KTXProgram", "P", "EXENAME=/bin/echo;OBJECTID=<P>"), 0u);
  ASSERT_NE(Create("KTXLink", "L", "TARGET=" + scratch_.Path("target.txt")), 0u);
  ASSERT_NE(Create("KTXFile", "ro.txt", ""), 0u);
  ASSERT_NE(Create("KTXFolder", "Empty", "ICONFILE=T:\\target.txt"), 0u);  // with .directory
  ASSERT_NE(Create("KTXFolder", "Full", ""), 0u);
  scratch_.WriteFile("home/Desktop/Full/a.txt", "a");
  scratch_.WriteFile("home/Desktop/Full/.hidden", "h");
  // Without write permission the file counts as protected, and destroying it is refused.
  chmod(DesktopFile("ro.txt").c_str(), 0444);

  // The folder Empty holds only the .directory file made for its icon and still counts as empty.
  // Full holds a visible and a hidden file, and either one is a reason to keep it. Predefined
  // folders are refused by id in any case and by path.
  struct Case {
    std::string name;
    BOOL answer;
  } cases[] = {
      {"<P>", 1},
      {DesktopFile("L"), 1},
      {DesktopFile("ro.txt"), 0},
      {DesktopFile("Empty"), 1},
      {DesktopFile("Full"), 0},
      {"<KTX_DESKTOP>", 0},
      {"<ktx_programs>", 0},
      {"<KTX_AUTOSTART>", 0},
      {Desktop(), 0},  // a predefined folder by its path
      {"<NOTHING>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A name that is not found gives the handle 0, which WinDestroyObject has to refuse as well,
    // so "<NOTHING>" runs through the same line.
    EXPECT_EQ(WinDestroyObject(WinQueryObject(c.name.c_str())), c.answer);
  }
  EXPECT_FALSE(WinSetObjectData(WinQueryObject("<KTX_DESKTOP>"), "TITLE=Moved"));
  EXPECT_EQ(Listing(scratch_.Path("home")), "Desktop\n");
  EXPECT_EQ(Listing(Desktop()), "Full\nro.txt\n");
  EXPECT_EQ(Listing(DesktopFile("Full")), ".hidden\na.txt\n");
  // Destroying the link removed the link and left the file it points to.
  EXPECT_EQ(scratch_.ReadFile("target.txt"), "target");
  EXPECT_TRUE(Ids().empty());
  EXPECT_FALSE(WinDestroyObject(0));
}

TEST_F(DesktopObjectTest, AnObjectRemovedBehindTheHostsBackIsForgotten) {
  ASSERT_NE(Create("KTXURL", "U", "URL=https://a/;OBJECTID=<U>"), 0u);
  HOBJECT handle = WinQueryObject("<U>");
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(WinQueryObject(DesktopFile("U.desktop").c_str()), handle);  // one handle per object
  // The entry is removed through the file system, so the host is not told and can notice only when
  // the handle or id is next used.
  fs::remove(DesktopFile("U.desktop"));
  EXPECT_FALSE(WinSetObjectData(handle, "URL=https://b/"));
  EXPECT_FALSE(WinDestroyObject(handle));
  // The id must not answer with the dead object's handle, and its profile entry must be gone as
  // well, or the id would stay taken.
  EXPECT_EQ(WinQueryObject("<U>"), 0u);
  EXPECT_TRUE(Ids().empty());
  // The id is free for a new object.
  EXPECT_NE(Create("KTXURL", "V", "URL=https://a/;OBJECTID=<U>"), 0u);
  EXPECT_FALSE(WinSetObjectData(0, ""));
  // A number that was not handed out as a handle is refused even with an empty setup string, which
  // would succeed on a real object.
  EXPECT_FALSE(WinSetObjectData(0xFFFFFFu, ""));
}

TEST_F(DesktopObjectTest, ThePredefinedFoldersFollowTheXdgSettings) {
  scratch_.MakeDir("config");
  // In the file the desktop line reads $HOME/Schreib\"tisch. The variable has to be replaced and
  // the backslash before the quote dropped, which gives Schreib"tisch in the home directory. The
  // comment and the documents line have to be passed over.
  scratch_.WriteFile("config/user-dirs.dirs",
                     "# written by xdg-user-dirs-update\n"
                     "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                     "XDG_DESKTOP_DIR=\"$HOME/Schreib\\\"tisch\"\n");
  ASSERT_NE(Create("KTXProgram", "Menu", "EXENAME=/bin/echo", 0, "<KTX_PROGRAMS>"), 0u);
  ASSERT_NE(Create("KTXProgram", "Start", "EXENAME=/bin/echo", 0, "<KTX_AUTOSTART>"), 0u);
  ASSERT_NE(Create("KTXFolder", "D", "", 0, "<KTX_DESKTOP>"), 0u);
  EXPECT_TRUE(fs::is_directory(scratch_.Path("home/Schreib\"tisch/D")));
  EXPECT_EQ(Validate(Programs() + "/Menu.desktop"), "");
  EXPECT_EQ(Validate(scratch_.Path("config/autostart/Start.desktop")), "");

  // An absolute path in user-dirs.dirs; relative XDG homes are ignored, as
  // the XDG rules say.
  scratch_.WriteFile("config/user-dirs.dirs",
                     "XDG_DESKTOP_DIR=\"" + scratch_.Path("elsewhere") + "\"\n");
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // The settings changed after the first objects were made in this same process, so the places
  // have to be worked out anew for each call rather than remembered.
  ASSERT_NE(Create("KTXFolder", "E", "", 0, "<KTX_DESKTOP>"), 0u);
  ASSERT_NE(Create("KTXProgram", "Menu", "EXENAME=/bin/echo", 0, "<KTX_PROGRAMS>"), 0u);
  EXPECT_TRUE(fs::is_directory(scratch_.Path("elsewhere/E")));
  // The relative XDG_DATA_HOME is passed over in favour of the default, .local/share in the home
  // directory.
  EXPECT_TRUE(fs::exists(scratch_.Path("home/.local/share/applications/Menu.desktop")));
  // Without the file, ~/Desktop.
  fs::remove(scratch_.Path("config/user-dirs.dirs"));
  ASSERT_NE(Create("KTXFolder", "H", "", 0, "<KTX_DESKTOP>"), 0u);
  EXPECT_TRUE(fs::is_directory(scratch_.Path("home/Desktop/H")));
}

TEST_F(DesktopObjectTest, AThreadWithoutAnAnchorBlockIsRefused) {
  ASSERT_NE(Create("KTXFolder", "F", "OBJECTID=<F>"), 0u);
  HOBJECT folder = WinQueryObject("<F>");
  // The new thread makes no anchor block of its own. The folder, its id and its handle are all
  // valid on the main thread, so a refusal here comes from the calling thread and not from bad
  // arguments.
  std::thread other([&] {
    ULONG size = 0;
    ICONINFO icon = {28, ICON_FILE, const_cast<PSZ>("/etc/hostname"), 0, 0, 0, nullptr};
    EXPECT_EQ(WinCreateObject("KTXFolder", "G", "", "<KTX_DESKTOP>", 0), 0u);
    EXPECT_EQ(WinQueryObject("<F>"), 0u);
    EXPECT_FALSE(WinSetObjectData(folder, "TITLE=H"));
    EXPECT_FALSE(WinDestroyObject(folder));
    EXPECT_FALSE(WinEnumObjectClasses(nullptr, &size));
    EXPECT_FALSE(WinRegisterObjectClass("C", "/etc/hostname"));
    EXPECT_FALSE(WinDeregisterObjectClass("C"));
    EXPECT_FALSE(WinSetFileIcon(DesktopFile("F").c_str(), &icon));
  });
  // The join has to come before the listing, so that all calls are finished, and before the
  // captured locals end. Destroying a thread that was not joined would end the program.
  other.join();
  EXPECT_EQ(Listing(Desktop()), "F\n");
}

}  // namespace
