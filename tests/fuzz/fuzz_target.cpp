// The fuzzing target: every input is one call of one of the library's
// entry points, through the in-test interpreter, in a sandbox that every
// call finds as the fixture left it. Any crash, sanitizer report, leak or
// hang is a finding, and so is an answer the frame never gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "call_decoder.h"
#include "frame/call.h"
#include "sandbox.h"
#include "support/entry_points.h"
#include "support/interpreter.h"

namespace {

void SetPoolBehaviour(const tavin_fuzz::DecodedCall& call) {
  auto& pool = tavin_test::Interpreter();
  pool.Reset();
  switch (call.pool) {
    case tavin_fuzz::PoolBehaviour::kAccept:
      break;
    case tavin_fuzz::PoolBehaviour::kRefuseAll:
      pool.refuse = [](const std::string&) { return true; };
      break;
    case tavin_fuzz::PoolBehaviour::kRefuseNth:
      pool.refuse = [nth = call.refuse_nth, seen = 0ul](const std::string&) mutable {
        return ++seen == nth;
      };
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tavin_fuzz::EnterSandbox(*argc, *argv);
  for (const auto& entry : tavin::kFunctionTable) {
    if (tavin_test::EntryPoint(entry) == nullptr) {
      std::fprintf(stderr, "tavin fuzz: no entry point for %s\n", entry.name);
      std::_Exit(2);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavin_fuzz::DecodedCall call = tavin_fuzz::DecodeCall(data, size);
  SetPoolBehaviour(call);
  tavin_test::CallResult result =
      tavin_test::Invoke(tavin_test::EntryPoint(*call.function), call.args);
  // The frame answers nothing but these two, and a result in the supplied
  // buffer never claims more than the buffer holds.
  if (result.rc != tavin::CALL_VALID && result.rc != tavin::CALL_INCORRECT) {
    std::fprintf(stderr, "%s answered %lu\n", call.function->name, result.rc);
    std::abort();
  }
  if (result.overlong) {
    std::fprintf(stderr, "%s set a result longer than its buffer\n",
                 call.function->name);
    std::abort();
  }
  if (tavin_fuzz::SandboxChanged()) tavin_fuzz::ResetSandbox();
  return 0;
}
