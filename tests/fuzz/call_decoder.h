// Turns a fuzzer's input into one call of one entry point: which function,
// its argument vector, and how the variable pool behaves.
//
// An input is fields separated by the byte 0x1E:
//
//   FUNCTION 1E POOL 1E ARG1 1E ARG2 ...
//
// FUNCTION is a registered name in any case; anything else picks a row of
// the function table by its first byte. POOL is "a" (accept every name),
// "rN" (refuse the Nth name set, N from 1) or "R" (refuse every name);
// anything else picks one of the three by its first byte. At most 12
// arguments follow: the single byte 0x1F is an omitted argument, an empty
// field an empty one, "\x1DLENGTH:TEXT" TEXT repeated to LENGTH bytes (at
// most 1 MB), anything else the bytes as they stand, zero bytes included.
//
// A call that waits is kept short: SysWaitNamedPipe's timeout is cut to at
// most 20 ms, and a sleep, or a wait for a pipe without a limit or with the
// host's default, is ended by a signal, as Ctrl-C ends it in a program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/table.h"
#include "support/interpreter.h"

namespace tavin_fuzz {

enum class PoolBehaviour { kAccept, kRefuseNth, kRefuseAll };

struct DecodedCall {
  const tavin::FunctionEntry* function = nullptr;
  PoolBehaviour pool = PoolBehaviour::kAccept;
  unsigned long refuse_nth = 0;  // for kRefuseNth, from 1
  std::vector<tavin_test::Arg> args;
  // When not 0, a signal the process handles comes this many
  // milliseconds into the call and then every 2 ms until it returns.
  int interrupt_after_ms = 0;
};

constexpr char kFieldSeparator = '\x1e';
constexpr char kOmitted = '\x1f';
constexpr char kRepeated = '\x1d';
constexpr size_t kMaxArguments = 12;
constexpr size_t kMaxArgumentLength = 1 << 20;

DecodedCall DecodeCall(std::string_view input);

}  // namespace tavin_fuzz
