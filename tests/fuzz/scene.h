// What surrounds one fuzzed call: the terminal and what it sends, the
// locale, the faults the host is to have, a message file. An input may
// start with a scene between two bytes 0x1C, in front of the call:
//
//   1C ENTRY 1E ENTRY ... 1C FUNCTION 1E POOL 1E ARG1 ...
//
// Each entry is a letter, for some with ':' and a value:
//
//   C:N      the call is made N times (1 to 4; none begins once a second
//            has passed), so that what one call leaves to the next in the
//            process is reached (read-ahead keys, late position reports, a
//            held scan code, kept listings)
//   K:BYTES  the terminal sends BYTES before the call; the Nth K entry
//            before the Nth call (keys typed ahead, position reports,
//            anything)
//   A:BYTES  the terminal's answer to a position request; the Nth A entry
//            answers the Nth request and the last one every later request
//            (without any, a report of row 1, column 1; empty: no answer,
//            and the request waits its time out)
//   R        the terminal is in raw mode before the call, not in the mode a
//            shell leaves (so that K's bytes reach the program as sent)
//   W:RxC    the window has R rows and C columns (each 1 to 500); without a
//            terminal, LINES and COLUMNS say so
//   T:N      TERM is the Nth of a few terminal types (N by its first byte)
//   U        a UTF-8 locale
//   P:BYTES  no terminal: standard input is a pipe holding BYTES, standard
//            output is no terminal
//   F:TEXT   the host's faults, written as KTX_FAULTS is (services that
//            release something are left out: failing them leaks by design;
//            so are entries with the code 0, a success that does nothing)
//   M:BYTES  the message file C:\MSG\FUZZ.MSG holds BYTES
//   O:TEXT   the mount table (KTX_MOUNTINFO) holds TEXT, with $C, $D and $H
//            standing for the directories of drives C, D and H
//   V:A,B,C,D  a drive's allocation figures, as the host's test values
//   N:A,B    the kernel's version, as the host's test values
//   Z:TEXT   the host's clock (KTX_CLOCK)
//   S        the screen is kept in memory, as the tavin command keeps it
//   Q:TEXT   the program runs in a tmux pane showing TEXT (a stand-in for
//            tmux, in the sandbox, prints it)
//   L        after the calls a line is read from the terminal, as the
//            tavin command reads one for PULL
//
// Anything else is passed over. An input without a leading 0x1C is a call
// alone, on the terminal with nothing typed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavin_fuzz {

constexpr char kSceneMark = '\x1c';
constexpr size_t kMaxTerminalBytes = 2048;
constexpr int kMaxWindowSide = 500;

constexpr int kMostCalls = 4;

struct Scene {
  int calls = 1;                        // C
  std::vector<std::string> typed;       // K, one a call
  std::vector<std::string> answers;     // A, one a request
  bool raw = false;                     // R
  int rows = 25, columns = 80;          // W
  const char* term = "xterm-256color";  // T
  bool utf8 = false;                    // U
  std::optional<std::string> piped;     // P
  std::string faults;                   // F
  std::optional<std::string> messages;  // M
  std::optional<std::string> mounts;    // O
  std::vector<uint64_t> volume;         // V
  std::vector<uint64_t> kernel;         // N
  std::optional<std::string> clock;     // Z
  bool screen = false;                  // S
  std::optional<std::string> pane;      // Q
  bool line = false;                    // L
};

// Splits the scene off the front of `input` (leaving the call) and decodes
// it.
Scene DecodeScene(std::string_view* input);

}  // namespace tavin_fuzz
