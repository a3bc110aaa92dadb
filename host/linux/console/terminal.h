// The terminal the console services work on, and what terminfo says it
// can do.
//
// The terminal is the controlling terminal (/dev/tty), else standard input
// and output where they are terminals; a process outside the terminal's
// foreground process group has none. It is looked for again by every
// service call, so a program that loses its terminal (or never had one)
// gets answers at once instead of writes into a pipe.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace ktx {

// The terminal's descriptors for one service call: -1 where there is none.
// The controlling terminal is opened for the call and closed with it;
// standard input and output are only borrowed.
class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int input() const { return input_; }
  int output() const { return output_; }
  bool HasOutput() const { return output_ >= 0; }
  bool HasInput() const { return input_ >= 0; }

  // Writes every byte, going on after interrupted and partial writes;
  // false when the terminal refuses them.
  bool Write(const char* bytes, size_t count) const;
  bool Write(const std::string& bytes) const { return Write(bytes.data(), bytes.size()); }

 private:
  int owned_ = -1;
  int input_ = -1;
  int output_ = -1;
};

// A key read that would read the terminal from a job in the background
// (standard input is the terminal, another group in its foreground) stops
// the job, as any read of the terminal does there, and returns once it is
// continued: brought to the foreground with `fg`, the terminal is then
// there and the key is read as a key, not as a line of the terminal's own
// editing. An orphaned job, or one that ignores the stop, goes on at once.
void StopWhileInTheBackground();

// The rows and columns of the terminal behind `fd`; false when it reports
// none.
bool WindowSize(int fd, int* rows, int* columns);

// The screen's rows and columns: the terminal's; without one, LINES and
// COLUMNS, else 25 by 80, and false.
bool ScreenSize(const Terminal& terminal, int* rows, int* columns);

// The capabilities the console services use, copied out of the terminfo
// entry of one terminal type. An empty string is a capability the type
// lacks, for which nothing is ever written.
struct TerminalCapabilities {
  std::string clear_screen;
  std::string cursor_address;
  std::string cursor_invisible;
  std::string cursor_normal;
  std::string position_request;  // u7, answered by ESC [ row ; col R
  std::string attributes_off;
  std::string foreground;  // setaf
  std::string background;  // setab
  int colours = 0;
};

// What `make` makes of the terminal type $TERM, made once per type name
// and kept while the process lives: terminfo is read once, however many
// calls a program makes.
template <typename Value, typename Make>
const Value& OncePerTerminalType(Make make) {
  static std::mutex mutex;
  static std::map<std::string, Value> made;
  const char* term = std::getenv("TERM");
  std::string name = term != nullptr ? term : "";
  std::lock_guard<std::mutex> lock(mutex);
  auto it = made.find(name);
  if (it == made.end()) it = made.emplace(name, make(name.c_str())).first;
  return it->second;
}

// The capabilities of $TERM; for a type without a terminfo entry (other
// than "dumb", which has one), the ECMA-48 forms.
const TerminalCapabilities& CapabilitiesOfTerminal();

// The ECMA-48 forms of the capabilities, in terminfo's notation.
TerminalCapabilities Ecma48Capabilities();

// A terminfo string's value with the padding delays ($<5>) taken out:
// terminals this host runs on need none, and they must not be sent as text.
std::string WithoutPadding(const char* capability);

// A parameterised capability with its parameters put in; empty when the
// capability is empty.
std::string Parameterised(const std::string& capability, int p1, int p2 = 0);

}  // namespace ktx
