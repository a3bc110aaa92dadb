#include "host/linux/console/key_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/linux/console/cp437.h"
#include "host/linux/console/terminal.h"
#include "host/linux/console/terminfo.h"
#include "host/linux/core/ascii.h"

namespace ktx {
namespace {

constexpr unsigned char kEscape = 0x1B;

struct GreyCodes {
  UCHAR plain, control, alt;
};
// Up, Down, Left, Right, Home, End, Page Up, Page Down, Insert, Delete.
constexpr GreyCodes kGreyCodes[] = {
    {0x48, 0x8D, 0x98}, {0x50, 0x91, 0xA0}, {0x4B, 0x73, 0x9B}, {0x4D, 0x74, 0x9D},
    {0x47, 0x77, 0x97}, {0x4F, 0x75, 0x9F}, {0x49, 0x84, 0x99}, {0x51, 0x76, 0xA1},
    {0x52, 0x92, 0xA2}, {0x53, 0x93, 0xA3},
};

struct FunctionCodes {
  UCHAR plain, shift, control, alt;
};
constexpr FunctionCodes FunctionKeyCodes(int n) {
  // F1 to F10 run on in four blocks of ten; F11 and F12 came later.
  if (n < 10) {
    return {static_cast<UCHAR>(0x3B + n), static_cast<UCHAR>(0x54 + n),
            static_cast<UCHAR>(0x5E + n), static_cast<UCHAR>(0x68 + n)};
  }
  return {static_cast<UCHAR>(0x85 + n - 10), static_cast<UCHAR>(0x87 + n - 10),
          static_cast<UCHAR>(0x89 + n - 10), static_cast<UCHAR>(0x8B + n - 10)};
}

// The scan code of the key that types an ASCII character on a US keyboard
// (0 for none), and the shifted characters folded onto their keys.
UCHAR ScanOfCharacter(unsigned char c) {
  static const char kRows[][14] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const UCHAR kRowStart[] = {0x02, 0x10, 0x1E, 0x2B};
  static const char kShifted[] = "!@#$%^&*()_+{}:\"~|<>?";
  static const char kUnshifted[] = "1234567890-=[];'`\\,./";
  c = static_cast<unsigned char>(LowerAscii(static_cast<char>(c)));
  if (const char* s = c != 0 ? std::strchr(kShifted, c) : nullptr) {
    c = static_cast<unsigned char>(kUnshifted[s - kShifted]);
  }
  if (c == ' ') return 0x39;
  for (size_t row = 0; row < 4; ++row) {
    if (const char* at = c != 0 ? std::strchr(kRows[row], c) : nullptr) {
      return static_cast<UCHAR>(kRowStart[row] + (at - kRows[row]));
    }
  }
  return 0;
}

// Alt with a character: the key's scan code, where the digit row has codes
// of its own. 0 when Alt gives that character no code.
UCHAR AltScanOf(unsigned char c) {
  switch (c) {
    case 0x7F:
    case 0x08: return 0x0E;  // Backspace
    case 0x0D: return 0x1C;  // Enter
    case 0x09: return 0xA5;  // Tab
    case ' ': return 0;
  }
  if (c < 0x21 || c > 0x7E) return 0;
  UCHAR scan = ScanOfCharacter(c);
  if (scan >= 0x02 && scan <= 0x0D) return static_cast<UCHAR>(scan - 0x02 + 0x78);
  return scan;
}

PcKey OneByte(unsigned char c) {
  switch (c) {
    case 0x7F:
    case 0x08: return {0x08, 0x0E, false};
    case 0x0D: return {0x0D, 0x1C, false};
    case 0x09: return {0x09, 0x0F, false};
    case kEscape: return {kEscape, 0x01, false};
    // Ctrl-@ and Ctrl-Space: the PC's extended key 3, so that a program
    // reading 00 goes on to read its scan code.
    case 0x00: return {0x00, 0x03, true};
    case 0x1C: return {0x1C, 0x2B, false};  // Ctrl-backslash
    case 0x1D: return {0x1D, 0x1B, false};  // Ctrl-]
    case 0x1E: return {0x1E, 0x07, false};  // Ctrl-^
    case 0x1F: return {0x1F, 0x0C, false};  // Ctrl-_
  }
  if (c >= 0x01 && c <= 0x1A) {
    return {c, ScanOfCharacter(static_cast<unsigned char>('a' + c - 1)), false};
  }
  return {c, c < 0x80 ? ScanOfCharacter(c) : UCHAR{0}, false};
}

// A sequence's numeric parameters, "1;5" as {1, 5}; false for parameters
// that are not of that form (private markers, sub-parameters).
bool ParseParameters(const unsigned char* p, size_t n, int* values, size_t* count) {
  *count = 0;
  int value = -1;
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || p[i] == ';') {
      if (*count == 3) return false;
      values[(*count)++] = value;
      value = -1;
    } else if (p[i] >= '0' && p[i] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (p[i] - '0');
      if (value > 9999) return false;
    } else {
      return false;
    }
  }
  if (n == 0) *count = 0;
  return true;
}

unsigned ModifiersOf(int parameter) {
  return parameter >= 2 ? static_cast<unsigned>(parameter - 1) : 0;
}

bool LetterKey(unsigned char final, KeyName* key) {
  switch (final) {
    case 'A': *key = KeyName::Up; return true;
    case 'B': *key = KeyName::Down; return true;
    case 'C': *key = KeyName::Right; return true;
    case 'D': *key = KeyName::Left; return true;
    case 'H': *key = KeyName::Home; return true;
    case 'F': *key = KeyName::End; return true;
    case 'P': *key = KeyName::F1; return true;
    case 'Q': *key = KeyName::F2; return true;
    case 'R': *key = KeyName::F3; return true;
    case 'S': *key = KeyName::F4; return true;
  }
  return false;
}

bool TildeKey(int number, KeyName* key) {
  switch (number) {
    case 1:
    case 7: *key = KeyName::Home; return true;
    case 2: *key = KeyName::Insert; return true;
    case 3: *key = KeyName::Delete; return true;
    case 4:
    case 8: *key = KeyName::End; return true;
    case 5: *key = KeyName::PageUp; return true;
    case 6: *key = KeyName::PageDown; return true;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: *key = static_cast<KeyName>(static_cast<int>(KeyName::F1) + number - 11); return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: *key = static_cast<KeyName>(static_cast<int>(KeyName::F6) + number - 17); return true;
    case 23: *key = KeyName::F11; return true;
    case 24: *key = KeyName::F12; return true;
  }
  return false;
}

// How a sequence of the common forms reads.
enum class Form { Incomplete, Known, Unknown };

struct Reading {
  Form form = Form::Unknown;
  KeyName key = KeyName::Up;
  unsigned modifiers = 0;
  size_t length = 0;
};

// ESC [ parameters intermediates final, and the console's ESC [ [ A to E.
Reading ReadControlSequence(const unsigned char* b, size_t n) {
  Reading r;
  if (n >= 3 && b[2] == '[') {
    if (n < 4) return {Form::Incomplete};
    r.length = 4;
    if (b[3] >= 'A' && b[3] <= 'E') {
      r.form = Form::Known;
      r.key = static_cast<KeyName>(static_cast<int>(KeyName::F1) + b[3] - 'A');
    }
    return r;
  }
  size_t i = 2;
  while (i < n && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
  size_t parameters_end = i;
  while (i < n && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
  if (i == n) return {Form::Incomplete};
  if (b[i] < 0x40 || b[i] > 0x7E) return r;  // no sequence at all
  r.length = i + 1;
  if (i != parameters_end) return r;  // intermediates: nothing of ours
  int values[3];
  size_t count = 0;
  if (!ParseParameters(b + 2, parameters_end - 2, values, &count)) return r;
  unsigned char final = b[i];
  if (final == '~') {
    if (count >= 1 && TildeKey(values[0], &r.key)) {
      r.form = Form::Known;
      r.modifiers = count >= 2 ? ModifiersOf(values[1]) : 0;
    }
    return r;
  }
  if (final == 'Z' && count == 0) {
    r.form = Form::Known;
    r.key = KeyName::BackTab;
    return r;
  }
  if (LetterKey(final, &r.key) && (count == 0 || values[0] <= 1)) {
    r.form = Form::Known;
    r.modifiers = count >= 2 ? ModifiersOf(values[1]) : 0;
  }
  return r;
}

// ESC O final, with an optional modifier digit before the final byte.
Reading ReadSingleShift(const unsigned char* b, size_t n) {
  Reading r;
  size_t i = 2;
  int modifier = 0;
  while (i < n && b[i] >= '0' && b[i] <= '9' && i < 4) modifier = modifier * 10 + (b[i++] - '0');
  if (i == n) return {Form::Incomplete};
  if (b[i] < 0x40 || b[i] > 0x7E) return r;  // no sequence at all
  r.length = i + 1;
  r.modifiers = ModifiersOf(modifier);
  if (b[i] == 'M') {
    r.form = Form::Known;
    r.key = KeyName::KeypadEnter;
  } else if (LetterKey(b[i], &r.key)) {
    r.form = Form::Known;
  }
  return r;
}

DecodedKey Key(PcKey key, size_t used) {
  DecodedKey d;
  d.key = key;
  d.used = used;
  return d;
}

DecodedKey NeedMore() {
  DecodedKey d;
  d.need_more = true;
  return d;
}

DecodedKey NoKey(size_t used) {
  DecodedKey d;
  d.none = true;
  d.used = used;
  return d;
}

// The length of the key at the start of `b` by the grammar alone: a
// sequence to its final byte (all there is when it is cut short), a UTF-8
// character, else one byte.
size_t KeyExtent(const unsigned char* b, size_t n) {
  if (b[0] == kEscape && n >= 2 && (b[1] == '[' || b[1] == 'O')) {
    size_t i = 2;
    if (b[1] == '[' && n >= 3 && b[2] == '[') return n >= 4 ? 4 : n;
    if (b[1] == '[') {
      while (i < n && b[i] >= 0x30 && b[i] <= 0x3F) ++i;
      while (i < n && b[i] >= 0x20 && b[i] <= 0x2F) ++i;
    } else {
      while (i < n && i < 4 && b[i] >= '0' && b[i] <= '9') ++i;
    }
    if (i == n) return n;
    return b[i] >= 0x40 && b[i] <= 0x7E ? i + 1 : 1;
  }
  if (b[0] == kEscape && n >= 2 && b[1] >= 0x20 && b[1] < 0x7F) return 2;
  if (b[0] >= 0xC2) {
    Utf8Reading u = ReadUtf8(b, n);
    if (u.status == Utf8Reading::Complete) return u.length;
    if (u.status == Utf8Reading::Incomplete) return n;
  }
  return 1;
}

}  // namespace

PcKey PcKeyOf(KeyName key, unsigned modifiers) {
  bool alt = (modifiers & (kAlt | kMeta)) != 0;
  bool control = (modifiers & kControl) != 0;
  bool shift = (modifiers & kShift) != 0;
  int index = static_cast<int>(key);
  if (key <= KeyName::Delete) {
    const GreyCodes& codes = kGreyCodes[index];
    if (alt) return {0x00, codes.alt, true};
    return {0xE0, control ? codes.control : codes.plain, true};
  }
  if (key <= KeyName::F12) {
    FunctionCodes codes = FunctionKeyCodes(index - static_cast<int>(KeyName::F1));
    UCHAR scan = alt ? codes.alt : control ? codes.control : shift ? codes.shift : codes.plain;
    return {0x00, scan, true};
  }
  if (key == KeyName::BackTab) return {0x00, 0x0F, true};
  return {0x0D, 0xE0, false};  // the keypad's Enter
}

KeyDecoder::KeyDecoder(const char* term) {
  LoadTerminfo(term, [this](const TerminfoEntry& entry) {
    static const struct {
      const char* name;
      KeyName key;
    } kPlain[] = {
        {"kcuu1", KeyName::Up},     {"kcud1", KeyName::Down},   {"kcub1", KeyName::Left},
        {"kcuf1", KeyName::Right},  {"khome", KeyName::Home},   {"kend", KeyName::End},
        {"kpp", KeyName::PageUp},   {"knp", KeyName::PageDown}, {"kich1", KeyName::Insert},
        {"kdch1", KeyName::Delete}, {"kcbt", KeyName::BackTab}, {"kent", KeyName::KeypadEnter},
    };
    for (const auto& cap : kPlain) Add(entry.String(cap.name), cap.key, 0);

    // kf1-kf12 plain; kf13 on are the modified ones where the entry writes
    // them with xterm's modifier parameter (elsewhere, as on the Linux
    // console, they are keys of their own).
    static const unsigned kBlockModifiers[] = {0, kShift, kControl, kControl | kShift, kAlt};
    for (int block = 0; block < 5; ++block) {
      for (int n = 0; n < 12; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "kf%d", block * 12 + n + 1);
        const char* value = entry.String(name);
        if (block > 0 && (value == nullptr || std::strchr(value, ';') == nullptr)) continue;
        Add(value, static_cast<KeyName>(static_cast<int>(KeyName::F1) + n), kBlockModifiers[block]);
      }
    }

    // The modified grey keys: the shifted ones are standard capabilities,
    // the others ncurses' extended names with the modifier parameter as a
    // suffix (kUP5 is Control+Up).
    static const struct {
      const char* stem;
      KeyName key;
    } kModified[] = {
        {"kUP", KeyName::Up},      {"kDN", KeyName::Down},      {"kLFT", KeyName::Left},
        {"kRIT", KeyName::Right},  {"kHOM", KeyName::Home},     {"kEND", KeyName::End},
        {"kPRV", KeyName::PageUp}, {"kNXT", KeyName::PageDown}, {"kIC", KeyName::Insert},
        {"kDC", KeyName::Delete},
    };
    for (const auto& cap : kModified) {
      Add(entry.String(cap.stem), cap.key, kShift);
      for (int parameter = 3; parameter <= 8; ++parameter) {
        char name[12];
        std::snprintf(name, sizeof name, "%s%d", cap.stem, parameter);
        Add(entry.String(name), cap.key, ModifiersOf(parameter));
      }
    }
  });
}

void KeyDecoder::Add(const char* value, KeyName key, unsigned modifiers) {
  // Only sequences: single bytes (Backspace as ^H or ^?) keep their own
  // meaning below.
  if (value == nullptr || value[0] != '\x1b' || value[1] == '\0') return;
  listed_.push_back({value, key, modifiers});
}

const KeyDecoder& KeyDecoder::OfTerminal() {
  return OncePerTerminalType<KeyDecoder>([](const char* term) { return KeyDecoder(term); });
}

const KeyDecoder::Sequence* KeyDecoder::LongestListed(const unsigned char* bytes,
                                                      size_t count) const {
  const Sequence* best = nullptr;
  for (const Sequence& s : listed_) {
    if (s.bytes.size() <= count && std::memcmp(s.bytes.data(), bytes, s.bytes.size()) == 0 &&
        (best == nullptr || s.bytes.size() > best->bytes.size())) {
      best = &s;
    }
  }
  return best;
}

bool KeyDecoder::BeginsListed(const unsigned char* bytes, size_t count) const {
  for (const Sequence& s : listed_) {
    if (s.bytes.size() > count && std::memcmp(s.bytes.data(), bytes, count) == 0) return true;
  }
  return false;
}

size_t WholeKeysWithin(const unsigned char* bytes, size_t count, size_t limit) {
  size_t i = 0;
  while (i < count) {
    size_t length = KeyExtent(bytes + i, count - i);
    if (i + length > limit) break;
    i += length;
  }
  return i;
}

DecodedKey KeyDecoder::Decode(const unsigned char* bytes, size_t count, bool complete,
                              bool utf8) const {
  if (count == 0) return complete ? Key({}, 0) : NeedMore();
  if (utf8 && bytes[0] >= 0x80) {
    Utf8Reading u = ReadUtf8(bytes, count);
    if (u.status == Utf8Reading::Incomplete) {
      if (!complete) return NeedMore();
      return Key({'?', 0, false}, count);
    }
    if (u.status == Utf8Reading::Malformed) return Key({'?', 0, false}, 1);
    int byte = Cp437ByteOf(u.character, false);
    return Key({static_cast<UCHAR>(byte < 0 ? '?' : byte), 0, false}, u.length);
  }
  if (bytes[0] != kEscape) return Key(OneByte(bytes[0]), 1);
  if (count == 1) return complete ? Key(OneByte(kEscape), 1) : NeedMore();

  if (!complete && BeginsListed(bytes, count)) return NeedMore();
  if (const Sequence* s = LongestListed(bytes, count)) {
    return Key(PcKeyOf(s->key, s->modifiers), s->bytes.size());
  }

  Reading reading;
  if (bytes[1] == '[') {
    reading = ReadControlSequence(bytes, count);
  } else if (bytes[1] == 'O') {
    reading = ReadSingleShift(bytes, count);
  }
  if (reading.form == Form::Incomplete && !complete) return NeedMore();
  if (reading.form == Form::Known) {
    return Key(PcKeyOf(reading.key, reading.modifiers), reading.length);
  }
  // A whole sequence that names no key of the PC's (keypad 5, a focus
  // event, the markers around a paste) is no key at all: a lone Escape
  // and letters would make a menu quit or act.
  if (reading.form == Form::Unknown && reading.length > 0) return NoKey(reading.length);
  // ESC and one character is that character with Alt, where the PC has a
  // code for it; so is ESC [ or ESC O that nothing followed in time.
  bool alt_pair = reading.form == Form::Unknown && reading.length == 0;
  // Two Escapes are two keys, not Alt+Escape: keys typed ahead of the
  // program arrive together.
  if (alt_pair || (reading.form == Form::Incomplete && count == 2)) {
    if (UCHAR scan = AltScanOf(bytes[1])) return Key({0x00, scan, true}, 2);
  }
  // Anything else is delivered byte by byte.
  return Key(OneByte(kEscape), 1);
}

}  // namespace ktx
