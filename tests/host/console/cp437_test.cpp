// Code page 437 for terminals that read UTF-8, and how the host tells from
// the environment that the terminal does.
#include "host/linux/console/cp437.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

// Cp437ToUtf8 fills the buffer and its return value serves as the length, so no terminating zero
// is needed. Three bytes are enough because every character of the code page lies below U+10000.
std::string Utf8Of(unsigned char byte) {
  char out[3];
  return std::string(out, ktx::Cp437ToUtf8(byte, out));
}

TEST(Cp437, BytesBecomeTheirCharacters) {
  EXPECT_EQ(Utf8Of('A'), "A");
  // The conversion leaves 0x7F as it is, though the console tests expect VioWrtTTY to show E2 8C
  // 82 for that byte.
  EXPECT_EQ(Utf8Of(0x7F), "\x7F");
  EXPECT_EQ(Utf8Of(0x80), "\xC3\x87");      // Ç
  EXPECT_EQ(Utf8Of(0xE0), "\xCE\xB1");      // α
  EXPECT_EQ(Utf8Of(0xB0), "\xE2\x96\x91");  // ░
  EXPECT_EQ(Utf8Of(0xC9), "\xE2\x95\x94");  // ╔
  EXPECT_EQ(Utf8Of(0xFF), "\xC2\xA0");      // no-break space
}

// Clearing before each test keeps the runner's own locale out of the result; clearing afterwards
// leaves none of these settings to later tests.
class LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
  }
};

// LC_ALL goes before LC_CTYPE, and that before LANG: "C" in LC_ALL gives false despite LANG's
// en_US.UTF-8.
TEST_F(LocaleTest, TheFirstSettingThatIsSetDecides) {
  const struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, "UTF-8", nullptr, true},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "C", false},
      {"C", nullptr, "en_US.UTF-8", false},
      {nullptr, "POSIX", "C.UTF-8", false},
      {"", "", "C.UTF-8", true},  // empty is as good as not set
      {"en_GB.UTF-8", "C", "C", true},
      {nullptr, nullptr, "en_US.UTF-16", false},
      {nullptr, nullptr, "utf8x", false},
  };
  for (const auto& c : cases) {
    // A null entry sets nothing, so without this the previous row's value would still decide.
    Clear();
    if (c.lc_all != nullptr) setenv("LC_ALL", c.lc_all, 1);
    if (c.lc_ctype != nullptr) setenv("LC_CTYPE", c.lc_ctype, 1);
    if (c.lang != nullptr) setenv("LANG", c.lang, 1);
    EXPECT_EQ(ktx::LocaleIsUtf8(), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
