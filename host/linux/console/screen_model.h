// The screen kept in memory: every byte the process sends its terminal
// also goes through a terminal emulator (libvterm) of the terminal's size,
// so the characters on the screen can be read back in any terminal, at
// the cost of a memory read. The emulator is made when the first byte
// comes or the screen is first read, with its library opened then
// (loaded_library.h): a program that never draws on its terminal never
// loads it.
#pragma once

#include <cstddef>
#include <mutex>

struct VTerm;
struct VTermScreen;

namespace ktx {

class ScreenModel {
 public:
  // A screen of the size of the terminal behind `fd` (24 by 80 where it
  // reports none), reading UTF-8 where `utf8`. The descriptor is its own.
  ScreenModel(int fd, bool utf8);
  ~ScreenModel();
  ScreenModel(const ScreenModel&) = delete;
  ScreenModel& operator=(const ScreenModel&) = delete;

  // False when there is no emulator (its library cannot be loaded): the
  // screen is then read as where none is kept.
  bool Available();

  // Bytes as the terminal was sent them.
  void Feed(const char* bytes, size_t count);

  // The cells from (row, column) on, row after row, up to `count` of them
  // and the end of the screen, one byte each: the character's byte in code
  // page 437, '?' where it has none, a blank for an empty cell. False when
  // the position lies off the screen.
  bool Read(size_t row, size_t column, size_t count, char* out, size_t* placed);

 private:
  // The emulator, made at the first use; false without one. Called with
  // the mutex held.
  bool Started();
  // Follows the terminal's size.
  void FollowSize();

  std::mutex mutex_;
  int fd_ = -1;
  bool utf8_ = false;
  bool tried_ = false;
  bool new_line_returns_ = true;
  int rows_ = 24;
  int columns_ = 80;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
};

// Keeps the screen from now on, where the process has a terminal (the
// tavin command, at its start). The screen is made at its first use, so a
// program that never writes to its terminal pays nothing for it.
void KeepScreen();

// The screen kept in memory, made at the first call after KeepScreen;
// null where none is kept or the process has no terminal.
ScreenModel* KeptScreen();

}  // namespace ktx
