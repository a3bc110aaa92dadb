// VioScrollDn, VioGetMode and VioWrtTTY.
#include <cstdlib>
#include <cstring>

#include "host/errors.h"
#include "host/linux/console/cp437.h"
#include "host/linux/console/cursor.h"
#include "host/linux/console/terminal.h"
#include "host/linux/core/errno_map.h"
#include "host/linux/core/fault.h"
#include "host/vio.h"

namespace ktx {
namespace {

constexpr USHORT kToTheEnd = 0xFFFF;
constexpr int kDefaultRows = 25;
constexpr int kDefaultColumns = 80;

// The PC numbers its colours blue, green, red from the low bit; the
// terminal red, green, blue.
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string ColourOf(const TerminalCapabilities& caps, const std::string& capability,
                     int pc_colour) {
  int colour = kTerminalColour[pc_colour & 7];
  if ((pc_colour & 8) != 0 && caps.colours >= 16) colour += 8;
  return Parameterised(capability, colour);
}

// The sequence that clears the screen in the colours of a cell attribute:
// low nibble foreground, high nibble background.
std::string ClearInColours(const TerminalCapabilities& caps, UCHAR attribute) {
  std::string out = caps.attributes_off;
  if (attribute != 0x07 && !caps.foreground.empty() && !caps.background.empty()) {
    out += ColourOf(caps, caps.foreground, attribute & 0x0F);
    out += ColourOf(caps, caps.background, attribute >> 4);
  }
  return out + caps.clear_screen;
}

// The control bytes that act on teletype output.
bool ActsOnTeletype(unsigned char byte) {
  return byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0D;
}

}  // namespace
}  // namespace ktx

// Clears the whole screen; any smaller rectangle, or a fill other than
// blanks, is more than a terminal can be asked to do without knowing what
// it shows, and answers ERROR_INVALID_PARAMETER.
extern "C" USHORT VioScrollDn(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow, USHORT usRightCol,
                              USHORT cbLines, PBYTE pCell, HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioScrollDn")) return static_cast<USHORT>(*code);
  if (pCell == nullptr) return ERROR_INVALID_PARAMETER;
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    ktx::Terminal terminal;
    int rows = ktx::kDefaultRows, columns = ktx::kDefaultColumns;
    ktx::WindowSize(terminal.output(), &rows, &columns);
    bool whole = usTopRow == 0 && usLeftCol == 0 &&
                 (usBotRow == ktx::kToTheEnd || usBotRow >= rows - 1) &&
                 (usRightCol == ktx::kToTheEnd || usRightCol >= columns - 1) &&
                 (cbLines == ktx::kToTheEnd || cbLines >= rows);
    if (cbLines == 0) return NO_ERROR;
    if (!whole || pCell[0] != ' ') return ERROR_INVALID_PARAMETER;
    if (!terminal.HasOutput()) return ERROR_INVALID_HANDLE;
    const ktx::TerminalCapabilities& caps = ktx::CapabilitiesOfTerminal();
    if (caps.clear_screen.empty()) return ERROR_NOT_READY;
    if (!terminal.Write(ktx::ClearInColours(caps, pCell[1]))) return ERROR_NOT_READY;
    // Clearing puts the cursor home.
    ktx::RememberCursorPosition(0, 0);
    return NO_ERROR;
  }));
}

// The terminal's size; without a terminal LINES and COLUMNS, else 25 by
// 80, and ERROR_INVALID_HANDLE.
extern "C" USHORT VioGetMode(PVIOMODEINFO pvioModeInfo, HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioGetMode")) return static_cast<USHORT>(*code);
  if (pvioModeInfo == nullptr || pvioModeInfo->cb < sizeof(USHORT)) {
    return ERROR_INVALID_PARAMETER;
  }
  ktx::Terminal terminal;
  int rows = 0, columns = 0;
  APIRET rc = ktx::ScreenSize(terminal, &rows, &columns) ? NO_ERROR : ERROR_INVALID_HANDLE;
  VIOMODEINFO mode = {};
  mode.cb = pvioModeInfo->cb;
  mode.fbType = 1;  // a colour text mode
  mode.color = 4;   // 16 colours
  mode.col = static_cast<USHORT>(columns);
  mode.row = static_cast<USHORT>(rows);
  mode.hres = static_cast<USHORT>(columns * 8);
  mode.vres = static_cast<USHORT>(rows * 16);
  // Only as much of the record as the caller said it holds.
  size_t length = pvioModeInfo->cb < sizeof mode ? pvioModeInfo->cb : sizeof mode;
  std::memcpy(pvioModeInfo, &mode, length);
  return static_cast<USHORT>(rc);
}

// Teletype output, and so the echo of every key: Backspace, Tab, carriage
// return and line feed act as such; no other control byte ever reaches
// the terminal, where Escape and the rest would be commands (an echoed
// Escape then "c" resets it). They show as the PC shows them, their glyphs
// in code page 437 under a UTF-8 locale (Escape as a left arrow), else as
// "?". Under UTF-8 every byte of 0x80 and above is its character in code
// page 437, so no byte leaves the terminal in the middle of a character.
extern "C" USHORT VioWrtTTY(PCCH pch, USHORT cb, HVIO hvio) {
  (void)hvio;
  if (auto code = ktx::TakeFault("VioWrtTTY")) return static_cast<USHORT>(*code);
  if (pch == nullptr && cb != 0) return ERROR_INVALID_PARAMETER;
  return static_cast<USHORT>(ktx::Guarded([&]() -> APIRET {
    ktx::Terminal terminal;
    if (!terminal.HasOutput()) return ERROR_INVALID_HANDLE;
    const bool utf8 = ktx::LocaleIsUtf8();
    char converted[4 * 256];
    size_t done = 0;
    while (done < cb) {
      size_t length = 0;
      for (size_t n = 0; n < 256 && done < cb; ++n, ++done) {
        auto byte = static_cast<unsigned char>(pch[done]);
        if (ktx::ActsOnTeletype(byte)) {
          converted[length++] = static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
          if (utf8) {
            length += ktx::Utf8Of(ktx::Cp437GlyphOfControl(byte), converted + length);
          } else {
            converted[length++] = '?';
          }
        } else if (utf8) {
          length += ktx::Cp437ToUtf8(byte, converted + length);
        } else {
          converted[length++] = static_cast<char>(byte);
        }
      }
      if (!terminal.Write(converted, length)) return ERROR_NOT_READY;
    }
    return NO_ERROR;
  }));
}
