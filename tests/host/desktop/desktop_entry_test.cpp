// Desktop entries written by the host: whatever a setup string or a title
// holds, every entry passes desktop-file-validate, keeps exactly the keys,
// lines and group the host writes, and runs its program with exactly the
// parameters given. Exec is read back here by the desktop entry quoting
// rules, independently of the host's writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/desktop/desktop_fixture.h"

namespace {

using namespace tavin_test;

// A desktop entry as a reader sees it: its groups, and the keys of the
// main group with their raw (escaped) values.
struct ReadEntry {
  std::vector<std::string> groups;
  std::vector<std::pair<std::string, std::string>> keys;
  size_t lines = 0;
};

ReadEntry ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ReadEntry entry;
  std::string line;
  while (std::getline(text, line)) {
    ++entry.lines;
    if (!line.empty() && line[0] == '[') {
      entry.groups.push_back(line);
    } else if (size_t equals = line.find('='); equals != std::string::npos) {
      entry.keys.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return entry;
}

std::string Value(const ReadEntry& entry, const std::string& key) {
  for (const auto& [name, value] : entry.keys) {
    if (name == key) return value;
  }
  return "<absent>";
}

// The string escapes: \s \n \t \r \\.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      out += next == 's'   ? ' '
             : next == 'n' ? '\n'
             : next == 't' ? '\t'
             : next == 'r' ? '\r'
                           : next;
      if (next != 's' && next != 'n' && next != 't' && next != 'r' && next != '\\') {
        ADD_FAILURE() << "unknown escape \\" << next;
      }
    } else {
      out += value[i];
    }
  }
  return out;
}

// The Exec quoting: words separated by spaces, a word in double quotes
// with \" \` \$ \\ escaped; "%%" is a literal "%", and no field code may
// appear. Answers the program and its arguments.
std::vector<std::string> ParseExec(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '"') {
      if (in_word) ADD_FAILURE() << "a quote inside a word: " << exec;
      in_word = true;
      for (++i; i < exec.size() && exec[i] != '"'; ++i) {
        if (exec[i] == '\\') {
          ++i;
          if (i == exec.size() || std::string("\"`$\\").find(exec[i]) == std::string::npos) {
            ADD_FAILURE() << "a bad escape in quotes: " << exec;
          }
        } else if (exec[i] == '%') {
          if (++i == exec.size() || exec[i] != '%') ADD_FAILURE() << "a field code: " << exec;
        }
        if (i < exec.size()) word += exec[i];
      }
      if (i == exec.size()) ADD_FAILURE() << "an open quote: " << exec;
    } else {
      if (std::string("\t\n\"'\\><~|&;$*?#()`").find(c) != std::string::npos) {
        ADD_FAILURE() << "a reserved character outside quotes: " << exec;
      }
      if (c == '%' && (++i == exec.size() || exec[i] != '%')) {
        ADD_FAILURE() << "a field code: " << exec;
      }
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

class DesktopEntryTest : public DesktopTest {};

// Hostile values, each given once as PARAMETERS (in quotes, so that it is
// one argument), once as the title and once as the program's own name.
struct Hostile {
  const char* label;
  std::string text;  // as it reaches the host, after the setup escapes
};

const std::vector<Hostile>& HostileValues() {
  static const std::vector<Hostile> values = {
      {"newline", "a\nb"},
      {"carriage return", "a\rb"},
      {"tab", "a\tb"},
      {"group line", "x\n[Other Group]\nExec=/bin/evil"},
      {"key line", "x\nType=Link\nURL=http://evil"},
      {"semicolon and equals", "a;b=c"},
      {"single quote", "it's"},
      {"double quotes", "say \"hi\""},
      {"backslashes", "C:\\dir\\file \\\\ \\n"},
      {"dollar", "$HOME ${x} $(id)"},
      {"backticks", "`id`"},
      {"field codes", "%f %U %% %"},
      {"shell characters", "a|b&c>d<e~f*g?h#i(j)"},
      {"leading and trailing spaces", "  padded  "},
      {"non-ASCII", "caf\xc3\xa9 \xe2\x82\xac"},
      {"4 KB", std::string(4096, 'k')},
      {"empty", ""},
  };
  return values;
}

// The setup string's own escapes for a value: ";" and "^" are taken
// literally after "^".
std::string SetupEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ';' || c == '^' || c == ' ' || c == '\t') out += '^';  // blanks kept as given
    out += c;
  }
  return out;
}

TEST_F(DesktopEntryTest, HostileParametersRunExactlyAsGivenAndAddNothing) {
  for (const Hostile& value : HostileValues()) {
    SCOPED_TRACE(value.label);
    // The value once alone and once between two ordinary arguments.
    // Double quotes do the grouping, so a parameter cannot hold one.
    if (value.text.find('"') != std::string::npos) continue;
    std::string parameters = "first \"" + value.text + "\" last";
    std::string setup = "EXENAME=/bin/echo;PARAMETERS=" + SetupEscaped(parameters);
    HOBJECT object = WinCreateObject("KTXProgram", value.label, setup.c_str(), "<KTX_DESKTOP>",
                                     CO_REPLACEIFEXISTS);
    ASSERT_NE(object, 0u);
    std::string path = Desktop() + "/" + value.label + ".desktop";
    EXPECT_EQ(Validate(path), "");
    ReadEntry entry = ReadBack(path);
    EXPECT_EQ(entry.groups, std::vector<std::string>{"[Desktop Entry]"});
    std::vector<std::string> keys;
    for (const auto& [key, raw] : entry.keys) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Name", "Exec", "X-KTX-ExeName",
                                              "X-KTX-Parameters"}));
    EXPECT_EQ(entry.lines, 6u);
    EXPECT_EQ(ParseExec(Unescape(Value(entry, "Exec"))),
              (std::vector<std::string>{"/bin/echo", "first", value.text, "last"}));
  }
}

TEST_F(DesktopEntryTest, HostileTitlesAndProgramNamesStayOneValue) {
  scratch_.MakeDir("bin");
  for (const Hostile& value : HostileValues()) {
    SCOPED_TRACE(value.label);
    if (value.text.empty() || value.text.size() > 200) continue;  // no name, or too long for one
    // The program's name holds the value; "/" cannot be in a name.
    std::string program = scratch_.Path("bin/") + value.text;
    if (value.text.find('/') != std::string::npos) continue;
    std::string setup = "EXENAME=" + SetupEscaped(program);
    std::string title = "T " + value.text;
    HOBJECT object = WinCreateObject("KTXProgram", title.c_str(), setup.c_str(), "<KTX_PROGRAMS>",
                                     CO_REPLACEIFEXISTS);
    if (value.text.find('=') != std::string::npos) {
      // A program's name may not hold "=" in Exec.
      EXPECT_EQ(object, 0u);
      continue;
    }
    ASSERT_NE(object, 0u);
    std::string file_name = title;
    for (char& c : file_name) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '\\') c = '_';
    }
    std::string path = Programs() + "/" + file_name + ".desktop";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(Validate(path), "");
    ReadEntry entry = ReadBack(path);
    EXPECT_EQ(entry.groups.size(), 1u);
    EXPECT_EQ(entry.lines, 6u);
    EXPECT_EQ(Unescape(Value(entry, "Name")), title);
    EXPECT_EQ(ParseExec(Unescape(Value(entry, "Exec"))), std::vector<std::string>{program});
  }
}

TEST_F(DesktopEntryTest, HostileUrlsAndWorkingDirectoriesStayOneValue) {
  for (const Hostile& value : HostileValues()) {
    SCOPED_TRACE(value.label);
    if (value.text.find('/') != std::string::npos || value.text.size() > 200) continue;
    std::string url = "https://example.org/" + value.text;
    ASSERT_NE(WinCreateObject("KTXURL", "U", ("URL=" + SetupEscaped(url)).c_str(), "<KTX_DESKTOP>",
                              CO_REPLACEIFEXISTS),
              0u);
    std::string path = Desktop() + "/U.desktop";
    EXPECT_EQ(Validate(path), "");
    ReadEntry entry = ReadBack(path);
    EXPECT_EQ(entry.lines, 4u);
    EXPECT_EQ(Unescape(Value(entry, "URL")), url);

    // A directory whose name holds a backslash cannot be named in host syntax.
    if (value.text.empty() || value.text.find('\\') != std::string::npos) continue;
    scratch_.MakeDir(value.text);
    std::string setup = "EXENAME=/bin/echo;STARTUPDIR=" + SetupEscaped(scratch_.Path(value.text));
    ASSERT_NE(
        WinCreateObject("KTXProgram", "P", setup.c_str(), "<KTX_DESKTOP>", CO_REPLACEIFEXISTS), 0u);
    path = Desktop() + "/P.desktop";
    EXPECT_EQ(Validate(path), "");
    entry = ReadBack(path);
    EXPECT_EQ(entry.lines, 7u);
    EXPECT_EQ(Unescape(Value(entry, "Path")), scratch_.Path(value.text));
  }
}

TEST_F(DesktopEntryTest, TitleBytesThatAreNotUtf8AreReadAsLatin1) {
  ASSERT_NE(
      WinCreateObject("KTXURL", "Caf\xe9 \xff", "URL=https://example.org/", "<KTX_DESKTOP>", 0),
      0u);
  std::string path = Desktop() + "/Caf\xc3\xa9 \xc3\xbf.desktop";
  EXPECT_EQ(Validate(path), "");
  EXPECT_EQ(Value(ReadBack(path), "Name"), "Caf\xc3\xa9 \xc3\xbf");
}

TEST_F(DesktopEntryTest, ValuesNoEntryCanCarryCreateNothing) {
  const char* setups[] = {
      "EXENAME=/bin/echo;PARAMETERS=a\x01z",       // a control character
      "EXENAME=/bin/echo;PARAMETERS=\xff\xfe",     // not UTF-8
      "EXENAME=/bin/echo;STARTUPDIR=Q:\\nowhere",  // a drive with no mapping
      "EXENAME=/bin/echo;TERMINAL=maybe",
      "EXENAME=/bin/echo;OBJECTID=NOBRACKETS",
      "EXENAME=/bin/echo;OBJECTID=<KTX_DESKTOP>",  // predefined
      "EXENAME=/bin/echo;TITLE=",
      "EXENAME=/bin/ec=ho",
      "PARAMETERS=no program",
      "EXENAME",                 // no "="
      "=x",                      // no key
      "  =x",                    // nor a blank one
      "EXENAME=/bin/echo;;X=1",  // an empty pair
      "EXENAME=/bin/echo^",      // "^" with nothing after it
  };
  for (const char* setup : setups) {
    SCOPED_TRACE(setup);
    EXPECT_EQ(WinCreateObject("KTXProgram", "P", setup, "<KTX_DESKTOP>", 0), 0u);
    EXPECT_EQ(Listing(Desktop()), "");
  }
  // A title too long for a file name.
  EXPECT_EQ(WinCreateObject("KTXProgram", std::string(4096, 't').c_str(), "EXENAME=/bin/echo",
                            "<KTX_DESKTOP>", 0),
            0u);
  EXPECT_EQ(Listing(Desktop()), "");
  // A "^" escapes "^" and ";", a trailing ";" is allowed, keys have no case
  // and may have blanks around them, and keys for other desktops are passed
  // over.
  ASSERT_NE(WinCreateObject("KTXProgram", "P", "exename=/bin/echo; Parameters =a^;b ^^;X-OTHER=1;",
                            Desktop().c_str(), 0),
            0u);
  EXPECT_EQ(ParseExec(Unescape(Value(ReadBack(Desktop() + "/P.desktop"), "Exec"))),
            (std::vector<std::string>{"/bin/echo", "a;b", "^"}));
}

TEST_F(DesktopEntryTest, ProgramKeysBecomeExecPathAndTerminal) {
  scratch_.MakeDir("work dir");
  scratch_.WriteFile("script.cmd", "/* REXX */\nsay 'hi'\n");
  scratch_.WriteFile("tool.sh", "#!/bin/sh\n");
  struct Case {
    std::string setup;
    std::vector<std::string> exec;
  } cases[] = {
      // A host name is written as its Linux path.
      {"EXENAME=T:\\tool.sh;PARAMETERS=-v", {scratch_.Path("tool.sh"), "-v"}},
      // A REXX program runs through the interpreter.
      {"EXENAME=T:\\script.cmd;PARAMETERS=x \"y z\"",
       {"tavin", scratch_.Path("script.cmd"), "x", "y z"}},
      // A command name is looked up on PATH when it runs.
      {"EXENAME=xterm;PARAMETERS=\"\" -e", {"xterm", "", "-e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    std::string setup = c.setup + ";STARTUPDIR=T:\\work dir;TERMINAL=yes";
    ASSERT_NE(
        WinCreateObject("KTXProgram", "P", setup.c_str(), "<KTX_DESKTOP>", CO_REPLACEIFEXISTS), 0u);
    std::string path = Desktop() + "/P.desktop";
    EXPECT_EQ(Validate(path), "");
    ReadEntry entry = ReadBack(path);
    EXPECT_EQ(ParseExec(Unescape(Value(entry, "Exec"))), c.exec);
    EXPECT_EQ(Unescape(Value(entry, "Path")), scratch_.Path("work dir"));
    EXPECT_EQ(Value(entry, "Terminal"), "true");
  }
}

}  // namespace
