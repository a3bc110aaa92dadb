// Keys as the terminal sends them, turned into the PC keyboard's codes.
//
// A key arrives as one byte or as an escape sequence. Sequences are looked
// up first in the terminfo key capabilities of the terminal type, then
// read by the common VT and xterm forms (modifiers included), so a key is
// known even where a terminal sends a form its entry does not list (an
// xterm's cursor keys in either cursor mode). Grey keys come out as
// character 0xE0 with their scan code, function keys and Alt combinations
// as character 0x00 with theirs, both marked extended.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/types.h"

namespace ktx {

struct PcKey {
  UCHAR character = 0;
  UCHAR scan = 0;
  bool extended = false;
};

enum class KeyName : UCHAR {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  BackTab,
  KeypadEnter,
};

// Modifier bits, as xterm counts them in a sequence's parameter minus 1.
enum : unsigned {
  kShift = 1,
  kAlt = 2,
  kControl = 4,
  kMeta = 8,  // taken as Alt
};

// The PC code of a named key with its modifiers.
PcKey PcKeyOf(KeyName key, unsigned modifiers);

struct DecodedKey {
  bool need_more = false;  // the bytes so far begin a longer sequence
  // A whole sequence that means no key (a focus event, a paste marker, a
  // key the PC has no code for): its bytes are used, and there is no key.
  bool none = false;
  PcKey key;
  size_t used = 0;  // bytes that made the key
};

// The longest start of `bytes`, at most `limit` long, that ends where a
// key ends: never inside an escape sequence or a UTF-8 character.
size_t WholeKeysWithin(const unsigned char* bytes, size_t count, size_t limit);

class KeyDecoder {
 public:
  // The decoder of a terminal type; one without a terminfo entry knows the
  // common sequences only.
  explicit KeyDecoder(const char* term);

  // The decoder of $TERM, made once per type name.
  static const KeyDecoder& OfTerminal();

  // Decodes the key at the start of `bytes`. With `complete` false the
  // answer may be that more bytes are needed; with it true (no more came
  // in time) it is always a key or a sequence without one: a lone Escape,
  // an Alt combination, or the first byte as it is. A CSI or SS3 sequence
  // is read to its end by its grammar. With `utf8`, a UTF-8 character is
  // one key, its code page 437 byte, or "?" where the code page lacks it.
  DecodedKey Decode(const unsigned char* bytes, size_t count, bool complete,
                    bool utf8 = false) const;

 private:
  struct Sequence {
    std::string bytes;
    KeyName key;
    unsigned modifiers;
  };
  void Add(const char* value, KeyName key, unsigned modifiers);
  const Sequence* LongestListed(const unsigned char* bytes, size_t count) const;
  bool BeginsListed(const unsigned char* bytes, size_t count) const;

  std::vector<Sequence> listed_;
};

}  // namespace ktx
