// Object classes: the built-in five, registration of a real module found
// where the loader would find it, the profile as the only record, and the
// OBJCLASS chain laid out in the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "host/desktop/desktop_fixture.h"

namespace {

using namespace tavin_test;

class DesktopClassTest : public DesktopTest {
 protected:
  void SetUp() override {
    const char* path = std::getenv("LD_LIBRARY_PATH");
    saved_library_path_ = path == nullptr ? "" : path;
    setenv("LD_LIBRARY_PATH", TAVIN_TEST_CLASS_DIR, 1);
  }
  void TearDown() override { setenv("LD_LIBRARY_PATH", saved_library_path_.c_str(), 1); }

  // The classes as "NAME MODULE" lines, read through the chain.
  static std::string Classes() {
    ULONG size = 0;
    if (!WinEnumObjectClasses(nullptr, &size)) return "<size refused>";
    std::vector<char> buffer(size);
    if (!WinEnumObjectClasses(reinterpret_cast<POBJCLASS>(buffer.data()), &size)) {
      return "<list refused>";
    }
    std::string text;
    for (auto* record = reinterpret_cast<POBJCLASS>(buffer.data()); record != nullptr;
         record = record->pNext) {
      text += std::string(record->pszClassName) + " " + record->pszModName + "\n";
    }
    return text;
  }

  static constexpr const char* kBuiltIns =
      "KTXFolder KTXDESK\nKTXProgram KTXDESK\nKTXURL KTXDESK\nKTXFile KTXDESK\n"
      "KTXLink KTXDESK\n";

 private:
  std::string saved_library_path_;
};

TEST_F(DesktopClassTest, RegisteredClassesFollowTheBuiltInsInTheirOrder) {
  EXPECT_EQ(Classes(), kBuiltIns);
  scratch_.WriteFile("module.bin", "not loaded, only found");
  // By the loader's rules: libNAME.so as given or in lower case, or the
  // name itself; or a host name or Linux path of a file.
  EXPECT_TRUE(WinRegisterObjectClass("Zeta", "ktxtestclass"));
  EXPECT_TRUE(WinRegisterObjectClass("Alpha", "KTXTESTCLASS"));
  EXPECT_TRUE(WinRegisterObjectClass("Mid", "libktxtestclass.so"));
  EXPECT_TRUE(WinRegisterObjectClass("ByName", "T:\\module.bin"));
  EXPECT_TRUE(WinRegisterObjectClass("ByPath", scratch_.Path("module.bin").c_str()));
  EXPECT_EQ(Classes(), std::string(kBuiltIns) +
                           "Zeta ktxtestclass\nAlpha KTXTESTCLASS\nMid libktxtestclass.so\n"
                           "ByName T:\\module.bin\nByPath " +
                           scratch_.Path("module.bin") + "\n");
  // Again, in another case: the module is replaced, the place kept.
  EXPECT_TRUE(WinRegisterObjectClass("ZETA", "T:\\module.bin"));
  EXPECT_EQ(Classes().substr(std::strlen(kBuiltIns), 20), "Zeta T:\\module.bin\nA");
  // Kept in the user profile, under KTX.Classes.
  char module[64];
  ULONG length = sizeof module;
  ASSERT_TRUE(PrfQueryProfileData(HINI_USERPROFILE, "KTX.Classes", "Mid", module, &length));
  EXPECT_EQ(std::string(module, length), "libktxtestclass.so");
}

TEST_F(DesktopClassTest, MissingModulesBuiltInsAndUnknownClassesAreRefused) {
  EXPECT_FALSE(WinRegisterObjectClass("Ghost", "nosuchmodule"));
  EXPECT_FALSE(WinRegisterObjectClass("Ghost", "T:\\nosuchmodule.so"));
  EXPECT_FALSE(WinRegisterObjectClass("Ghost", scratch_.path().c_str()));  // a directory
  EXPECT_FALSE(WinRegisterObjectClass("Ghost", ""));
  EXPECT_FALSE(WinRegisterObjectClass("", "ktxtestclass"));
  for (const char* builtin : {"KTXFolder", "ktxprogram", "KTXURL", "KTXFILE", "KTXLink"}) {
    SCOPED_TRACE(builtin);
    EXPECT_FALSE(WinRegisterObjectClass(builtin, "ktxtestclass"));
    EXPECT_FALSE(WinDeregisterObjectClass(builtin));
  }
  EXPECT_FALSE(WinDeregisterObjectClass("Ghost"));
  EXPECT_EQ(Classes(), kBuiltIns);

  // Deregistered without regard to case; a second time it is not there.
  ASSERT_TRUE(WinRegisterObjectClass("Mine", "ktxtestclass"));
  ASSERT_TRUE(WinRegisterObjectClass("Yours", "ktxtestclass"));
  EXPECT_TRUE(WinDeregisterObjectClass("MINE"));
  EXPECT_FALSE(WinDeregisterObjectClass("Mine"));
  EXPECT_EQ(Classes(), std::string(kBuiltIns) + "Yours ktxtestclass\n");
  // The host makes objects of its own classes only.
  EXPECT_EQ(WinCreateObject("Yours", "Y", "", "<KTX_DESKTOP>", 0), 0u);
}

TEST_F(DesktopClassTest, TheChainIsLaidOutInTheCallersBuffer) {
  ASSERT_TRUE(WinRegisterObjectClass("Extra", "ktxtestclass"));
  ULONG size = 0;
  ASSERT_TRUE(WinEnumObjectClasses(nullptr, &size));
  // Three pointers a record, then every name and its zero byte.
  const ULONG records = 6;
  ULONG strings = 0;
  for (const char* text : {"KTXFolder", "KTXProgram", "KTXURL", "KTXFile", "KTXLink"}) {
    strings += static_cast<ULONG>(std::strlen(text)) + 1 + 8;  // and "KTXDESK"
  }
  strings += 6 + 13;  // "Extra", "ktxtestclass"
  EXPECT_EQ(size, records * 3 * sizeof(void*) + strings);

  std::vector<char> buffer(size + 16, '\x55');
  ULONG offered = size - 1;
  EXPECT_FALSE(WinEnumObjectClasses(reinterpret_cast<POBJCLASS>(buffer.data()), &offered));
  ASSERT_TRUE(WinEnumObjectClasses(reinterpret_cast<POBJCLASS>(buffer.data()), &size));
  auto* first = reinterpret_cast<OBJCLASS*>(buffer.data());
  const char* strings_start = buffer.data() + records * sizeof(OBJCLASS);
  for (ULONG i = 0; i < records; ++i) {
    EXPECT_EQ(first[i].pNext, i + 1 < records ? &first[i + 1] : nullptr);
    EXPECT_GE(first[i].pszClassName, strings_start);
    EXPECT_LT(first[i].pszModName, buffer.data() + size);
  }
  EXPECT_EQ(std::string(first[0].pszClassName), "KTXFolder");
  EXPECT_EQ(first[0].pszClassName, strings_start);
  EXPECT_EQ(std::string(first[5].pszModName), "ktxtestclass");
  // Nothing past the size it asked for.
  EXPECT_EQ(buffer[size], '\x55');
}

}  // namespace
