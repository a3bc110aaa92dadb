/*
 * Converts between code page 437 bytes, Unicode characters and UTF-8, and tells from the
 * environment whether the locale reads UTF-8. Two constant tables hold the mapping: kUpperHalf for
 * bytes from 0x80 on, and kControlGlyphs, with kHouse beside it, for control bytes. Output looks a
 * byte up and encodes it through Utf8Of; input goes the other way, from ReadUtf8 to a character
 * that Cp437ByteOf searches for in the same tables. Nothing here keeps state between calls.
 */
#include "host/linux/console/cp437.h"

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "host/linux/core/ascii.h"

namespace ktx {
namespace {

// Bytes 0x80 to 0xFF.
constexpr uint16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The glyphs of bytes 0x00 to 0x1F; 0x7F is a house.
constexpr uint16_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr uint16_t kHouse = 0x2302;

bool NamesUtf8(const char* locale) {
  // "en_US.UTF-8", "C.utf8", or the codeset alone: "UTF-8".
  for (const char* p = locale; *p != '\0'; ++p) {
    // A codeset name may start only at the beginning of the text or just after a dot.
    if (p != locale && p[-1] != '.') continue;
    const char* c = p;
    // The tests run left to right and stop at the first mismatch, so the zero byte ends them
    // before anything past it is read.
    if (LowerAscii(c[0]) != 'u' || LowerAscii(c[1]) != 't' || LowerAscii(c[2]) != 'f') continue;
    c += 3;
    if (*c == '-') ++c;
    // An "@" modifier may follow, as in "en_US.UTF-8@euro", but "UTF-80" is refused.
    if (c[0] == '8' && (c[1] == '\0' || c[1] == '@')) return true;
  }
  return false;
}

}  // namespace

size_t Utf8Of(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // For example, 0x2510 becomes E2 94 90.
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

size_t Cp437ToUtf8(unsigned char byte, char* out) {
  if (byte < 0x80) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  // Every table value lies below 0x10000, so Utf8Of writes at most 3 bytes here.
  return Utf8Of(kUpperHalf[byte - 0x80], out);
}

uint32_t Cp437GlyphOfControl(unsigned char byte) {
  if (byte < 0x20) return kControlGlyphs[byte];
  return byte == 0x7F ? kHouse : byte;
}

int Cp437ByteOf(uint32_t c, bool controls) {
  if (c < 0x80) return static_cast<int>(c);
  // The index gives the byte: 0x00E9 stands at index 2, so it answers 0x82.
  for (size_t i = 0; i < 128; ++i) {
    if (kUpperHalf[i] == c) return static_cast<int>(0x80 + i);
  }
  // 0x00A7 is only among the control glyphs: 0x15 with `controls`, otherwise -1.
  if (controls) {
    // 0x00 shows as a blank, which reads back as a blank.
    for (size_t i = 1; i < 32; ++i) {
      if (kControlGlyphs[i] == c) return static_cast<int>(i);
    }
    if (c == kHouse) return 0x7F;
  }
  return -1;
}

Utf8Reading ReadUtf8(const unsigned char* bytes, size_t count) {
  if (count == 0) return {Utf8Reading::Incomplete, 0, 0};
  unsigned char lead = bytes[0];
  if (lead < 0x80) return {Utf8Reading::Complete, lead, 1};
  size_t length;
  uint32_t c;
  uint32_t least;
  // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to Malformed, as do stray
  // continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return {Utf8Reading::Malformed, 0, 1};
  }
  for (size_t i = 1; i < length; ++i) {
    // Incomplete takes no bytes: the caller keeps them and reads again once more have arrived.
    if (i >= count) return {Utf8Reading::Incomplete, 0, 0};
    if ((bytes[i] & 0xC0) != 0x80) return {Utf8Reading::Malformed, 0, 1};
    c = (c << 6) | (bytes[i] & 0x3F);
  }
  // Overlong forms, surrogates and what lies past the last character are
  // no characters.
  if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    // Only the lead byte is taken, so the next reading starts at the byte after it. E0 80 80 ends
    // here, as its value 0 is below 0x800.
    return {Utf8Reading::Malformed, 0, 1};
  }
  return {Utf8Reading::Complete, c, length};
}

bool LocaleIsUtf8() {
  // As the C library reads them, an empty value counts as not set.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // The first value that is set decides alone: LC_ALL=C answers false even when LANG names
    // UTF-8.
    if (value != nullptr && value[0] != '\0') return NamesUtf8(value);
  }
  return false;
}

}  // namespace ktx
