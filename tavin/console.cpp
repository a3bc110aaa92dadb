// The terminal under tavin: the host holds it for the program's lifetime.
//
// - The host's console state is the command's, found by the library's
//   module through KtxConsoleSession, so the module's functions and the
//   command's calls below work on one terminal.
// - From the first console call on the terminal stays in the key-read
//   mode between calls (the host's RawInputScope); it is given back at
//   exit, on the signals that end or stop the program, and while a child
//   process runs (fork and system, until waitpid).
// - A line the program reads from the terminal is echoed and edited by
//   the host: PULL through the interpreter's terminal-read exit (RXSIO,
//   RXSIOTRD), LINEIN and CHARIN of standard input through its stream
//   reads of descriptor 0 (getc, fgetc, fgets, fread on stdin); Ctrl-D on
//   an empty line is the end of that input (feof, clearerr).
// - Every byte written to the terminal also goes to the screen the host
//   keeps in memory: the host's own output, and the interpreter's writes
//   to standard output and error (fwrite, fputc, putc, fputs, puts, write)
//   where they are the terminal.
#undef _FORTIFY_SOURCE

#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "host/linux/console/line_editor.h"
#include "host/linux/console/screen_model.h"
#include "host/linux/console/session.h"
#include "tavin/console.h"
#include "tavin/interpreter_calls.h"

namespace {

ktx::ConsoleSession g_command_session;

// Standard output and error, where they are a terminal: what is written to
// them is shown on the screen.
bool ShowsOnScreen(int fd) {
  if (fd != STDOUT_FILENO && fd != STDERR_FILENO) return false;
  static const bool terminal[2] = {isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1};
  return terminal[fd - 1];
}

void Shown(int fd, const void* bytes, size_t count) {
  if (count == 0 || !ShowsOnScreen(fd)) return;
  if (ktx::ScreenModel* screen = ktx::KeptScreen()) {
    screen->Feed(static_cast<const char*>(bytes), count);
  }
}

void Shown(FILE* stream, const void* bytes, size_t count) {
  if (stream != nullptr) Shown(fileno(stream), bytes, count);
}

// The rest of the last line read from the terminal for the stream reads.
struct TerminalLine {
  std::mutex mutex;
  std::string text;
  size_t at = 0;
  // The user ended the input. As for any stream at its end, the stream
  // reads see the end until the interpreter clears it (clearerr).
  bool ended = false;
};

TerminalLine& Line() {
  static TerminalLine line;
  return line;
}

// Standard input read by the interpreter, where it is the terminal.
bool ReadsTerminal(FILE* stream, const void* caller) {
  return stream == stdin && isatty(STDIN_FILENO) == 1 && tavin::CalledByInterpreter(caller);
}

constexpr int kNoTerminal = -1;
constexpr int kEndOfInput = -2;

// The next byte of the line; a new line is read when the last is used up.
// kNoTerminal when there is no terminal to read from after all,
// kEndOfInput when the user ended the input (Ctrl-D on an empty line).
int NextLineByte() {
  TerminalLine& line = Line();
  std::lock_guard<std::mutex> lock(line.mutex);
  if (line.ended) return kEndOfInput;
  if (line.at >= line.text.size()) {
    std::string text;
    if (!ktx::ReadTerminalLine(&text, &line.ended)) return kNoTerminal;
    if (line.ended) return kEndOfInput;
    line.text = text + "\n";
    line.at = 0;
  }
  return static_cast<unsigned char>(line.text[line.at++]);
}

// At the start: the terminal held from the first console call, the screen
// kept from now on.
const bool kHeld = [] {
  ktx::HoldTerminalForProgram();
  ktx::KeepScreen();
  return true;
}();

}  // namespace

namespace tavin {

bool ReadProgramLine(std::string* text) {
  // What a stream read left of its line comes first.
  TerminalLine& line = Line();
  std::lock_guard<std::mutex> lock(line.mutex);
  if (line.at < line.text.size()) {
    *text = line.text.substr(line.at);
    line.at = line.text.size();
    if (!text->empty() && text->back() == '\n') text->pop_back();
    return true;
  }
  // The end of input is an empty line here, as for a PULL at the end of a
  // file.
  return ktx::ReadTerminalLine(text);
}

}  // namespace tavin

extern "C" {

__attribute__((visibility("default"))) ktx::ConsoleSession* KtxConsoleSession(size_t size,
                                                                              uint32_t layout) {
  if (size != sizeof(ktx::ConsoleSession) || layout != ktx::ConsoleSession::kLayout) {
    return nullptr;
  }
  return &g_command_session;
}

__attribute__((visibility("default"))) size_t fwrite(const void* bytes, size_t size, size_t n,
                                                     FILE* stream) {
  size_t written = TAVIN_NEXT(fwrite)(bytes, size, n, stream);
  Shown(stream, bytes, written * size);
  return written;
}

__attribute__((visibility("default"))) int fputc(int c, FILE* stream) {
  int put = TAVIN_NEXT(fputc)(c, stream);
  unsigned char byte = static_cast<unsigned char>(c);
  if (put != EOF) Shown(stream, &byte, 1);
  return put;
}

__attribute__((visibility("default"))) int putc(int c, FILE* stream) {
  int put = TAVIN_NEXT(putc)(c, stream);
  unsigned char byte = static_cast<unsigned char>(c);
  if (put != EOF) Shown(stream, &byte, 1);
  return put;
}

__attribute__((visibility("default"))) int fputs(const char* text, FILE* stream) {
  int put = TAVIN_NEXT(fputs)(text, stream);
  if (put != EOF) Shown(stream, text, strlen(text));
  return put;
}

__attribute__((visibility("default"))) int puts(const char* text) {
  int put = TAVIN_NEXT(puts)(text);
  if (put != EOF) {
    Shown(stdout, text, strlen(text));
    Shown(stdout, "\n", 1);
  }
  return put;
}

__attribute__((visibility("default"))) ssize_t write(int fd, const void* bytes, size_t n) {
  ssize_t written = TAVIN_NEXT(write)(fd, bytes, n);
  if (written > 0) Shown(fd, bytes, static_cast<size_t>(written));
  return written;
}

__attribute__((visibility("default"))) int getc(FILE* stream) {
  if (ReadsTerminal(stream, __builtin_return_address(0))) {
    int c = NextLineByte();
    if (c >= 0) return c;
    if (c == kEndOfInput) return EOF;
  }
  return TAVIN_NEXT(getc)(stream);
}

__attribute__((visibility("default"))) int fgetc(FILE* stream) {
  if (ReadsTerminal(stream, __builtin_return_address(0))) {
    int c = NextLineByte();
    if (c >= 0) return c;
    if (c == kEndOfInput) return EOF;
  }
  return TAVIN_NEXT(fgetc)(stream);
}

__attribute__((visibility("default"))) char* fgets(char* text, int size, FILE* stream) {
  if (size > 1 && ReadsTerminal(stream, __builtin_return_address(0))) {
    int n = 0;
    int c = 0;
    while (n < size - 1) {
      c = NextLineByte();
      if (c < 0) break;
      text[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    if (n > 0) {
      text[n] = '\0';
      return text;
    }
    if (c == kEndOfInput) return nullptr;
  }
  return TAVIN_NEXT(fgets)(text, size, stream);
}

__attribute__((visibility("default"))) size_t fread(void* bytes, size_t size, size_t n,
                                                    FILE* stream) {
  if (size > 0 && n > 0 && ReadsTerminal(stream, __builtin_return_address(0))) {
    auto* out = static_cast<unsigned char*>(bytes);
    size_t want = size * n, got = 0;
    int c = 0;
    while (got < want) {
      c = NextLineByte();
      if (c < 0) break;
      out[got++] = static_cast<unsigned char>(c);
    }
    if (got > 0 || c == kEndOfInput) return got / size;
  }
  return TAVIN_NEXT(fread)(bytes, size, n, stream);
}

// The end of the input, where the user typed it, is the stream's end.
__attribute__((visibility("default"))) int feof(FILE* stream) {
  if (ReadsTerminal(stream, __builtin_return_address(0))) {
    TerminalLine& line = Line();
    std::lock_guard<std::mutex> lock(line.mutex);
    if (line.ended) return 1;
  }
  return TAVIN_NEXT(feof)(stream);
}

__attribute__((visibility("default"))) void clearerr(FILE* stream) {
  if (stream == stdin) {
    TerminalLine& line = Line();
    std::lock_guard<std::mutex> lock(line.mutex);
    line.ended = false;
  }
  TAVIN_NEXT(clearerr)(stream);
}

// A child gets the terminal as the user left it, until it has ended.
__attribute__((visibility("default"))) pid_t fork() {
  ktx::ReleaseTerminal();
  return TAVIN_NEXT(fork)();
}

__attribute__((visibility("default"))) pid_t waitpid(pid_t pid, int* status, int options) {
  pid_t ended = TAVIN_NEXT(waitpid)(pid, status, options);
  if (ended > 0) ktx::RetakeTerminal();
  return ended;
}

__attribute__((visibility("default"))) int system(const char* command) {
  ktx::ReleaseTerminal();
  int status = TAVIN_NEXT(system)(command);
  ktx::RetakeTerminal();
  return status;
}

}  // extern "C"
