/*
 * Takes an optional scene off the front of a fuzz input and leaves the rest for the call decoder.
 * The scene lies between two marks and is split into entries, each a letter with an optional value
 * after a colon, applied in order to one Scene. Malformed entries are not rejected: they fall back
 * to a default or are ignored.
 */
#include "scene.h"

#include <algorithm>
#include <cstdlib>

#include "call_decoder.h"

namespace tavin_fuzz {
namespace {

// Types with an entry of their own in terminfo, one without any ("dumb"),
// one this machine has no entry for, and none at all.
constexpr const char* kTerminalTypes[] = {
    "xterm-256color",   "xterm", "vt100", "linux", "screen", "tmux-256color", "ansi", "dumb",
    "no-such-terminal", ""};
constexpr size_t kTerminalTypeCount = sizeof kTerminalTypes / sizeof kTerminalTypes[0];

int Side(std::string_view digits) {
  // Six characters always fit a long, and text that is no number reads as 0, so "abc", "0" and
  // "-5" all give 1.
  std::string text(digits.substr(0, 6));
  long n = std::strtol(text.c_str(), nullptr, 10);
  if (n < 1) n = 1;
  return static_cast<int>(n > kMaxWindowSide ? kMaxWindowSide : n);
}

// Up to `most` whole numbers separated by commas.
std::vector<uint64_t> Numbers(std::string_view text, size_t most) {
  std::vector<uint64_t> numbers;
  size_t start = 0;
  // An empty text or field still counts as a number: "" gives {0} and "7,,9" gives {7, 0, 9}.
  while (numbers.size() < most && start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string digits(text.substr(start, std::min<size_t>(comma - start, 24)));
    numbers.push_back(std::strtoull(digits.c_str(), nullptr, 10));
    start = comma + 1;
  }
  return numbers;
}

// A letter without a colon after it still acts, with an empty value. Repeated K and A entries add
// up; for other letters that take a value, the last valid one holds.
void DecodeEntry(std::string_view entry, Scene* scene) {
  if (entry.empty()) return;
  char letter = entry[0];
  std::string_view value =
      entry.size() >= 2 && entry[1] == ':' ? entry.substr(2) : std::string_view();
  switch (letter) {
    case 'C': {
      // Only the first character counts, so "12" means one call.
      int n = value.empty() ? 1 : value[0] - '0';
      scene->calls = n < 1 ? 1 : n > kMostCalls ? kMostCalls : n;
      break;
    }
    case 'K':
      // The nth K entry is sent before the nth call, so an empty one keeps its slot.
      if (scene->typed.size() < kMostCalls) {
        scene->typed.emplace_back(value.substr(0, kMaxTerminalBytes));
      }
      break;
    case 'A':
      if (scene->answers.size() < kMostCalls) {
        scene->answers.emplace_back(value.substr(0, kMaxTerminalBytes));
      }
      break;
    case 'R': scene->raw = true; break;
    case 'W': {
      size_t x = value.find('x');
      if (x == std::string_view::npos) break;
      scene->rows = Side(value.substr(0, x));
      scene->columns = Side(value.substr(x + 1));
      break;
    }
    case 'T': {
      unsigned char pick = value.empty() ? 0 : static_cast<unsigned char>(value[0]);
      // '3' picks "linux"; other bytes wrap round, so 'A' (65) picks entry 5 of the ten. Unsigned
      // keeps the index from going negative.
      if (pick >= '0' && pick <= '9') pick -= '0';
      scene->term = kTerminalTypes[pick % kTerminalTypeCount];
      break;
    }
    case 'U': scene->utf8 = true; break;
    case 'P': scene->piped = std::string(value.substr(0, kMaxTerminalBytes)); break;
    case 'F': scene->faults = std::string(value); break;
    case 'M': scene->messages = std::string(value); break;
    case 'O': scene->mounts = std::string(value); break;
    case 'V': scene->volume = Numbers(value, 4); break;
    case 'N': scene->kernel = Numbers(value, 2); break;
    case 'Z': scene->clock = std::string(value); break;
    case 'S': scene->screen = true; break;
    case 'Q': scene->pane = std::string(value); break;
    case 'L': scene->line = true; break;
    default: break;
  }
}

}  // namespace

Scene DecodeScene(std::string_view* input) {
  Scene scene;
  if (input->empty() || (*input)[0] != kSceneMark) return scene;
  size_t end = input->find(kSceneMark, 1);
  // Without a closing mark the whole input is scene, and the call is decoded from nothing.
  if (end == std::string_view::npos) end = input->size();
  std::string_view entries = input->substr(1, end - 1);
  *input = end < input->size() ? input->substr(end + 1) : std::string_view();
  size_t start = 0;
  for (;;) {
    size_t stop = entries.find(kFieldSeparator, start);
    DecodeEntry(entries.substr(
                    start, stop == std::string_view::npos ? std::string_view::npos : stop - start),
                &scene);
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return scene;
}

}  // namespace tavin_fuzz
