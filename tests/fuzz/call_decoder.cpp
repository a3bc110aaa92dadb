#include "call_decoder.h"

#include <cstdlib>
#include <string_view>

#include "frame/text.h"
#include "support/entry_points.h"

namespace tavin_fuzz {
namespace {

std::vector<std::string_view> SplitFields(std::string_view input) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (fields.size() < 2 + kMaxArguments) {
    size_t end = input.find(kFieldSeparator, start);
    if (end == std::string_view::npos) {
      fields.push_back(input.substr(start));
      break;
    }
    fields.push_back(input.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

const tavin::FunctionEntry* DecodeFunction(std::string_view field) {
  if (auto* named = tavin_test::FunctionNamed(field.data(), field.size())) {
    return named;
  }
  unsigned char pick = field.empty() ? 0 : static_cast<unsigned char>(field[0]);
  return &tavin::kFunctionTable[pick % tavin::kFunctionCount];
}

void DecodePool(std::string_view field, DecodedCall* call) {
  char kind = field.empty() ? 'a' : field[0];
  if (kind != 'a' && kind != 'r' && kind != 'R') {
    kind = "arR"[static_cast<unsigned char>(kind) % 3];
  }
  if (kind == 'a') {
    call->pool = PoolBehaviour::kAccept;
  } else if (kind == 'R') {
    call->pool = PoolBehaviour::kRefuseAll;
  } else {
    call->pool = PoolBehaviour::kRefuseNth;
    std::string digits(field.substr(field.empty() ? 0 : 1, 6));
    unsigned long nth = std::strtoul(digits.c_str(), nullptr, 10);
    call->refuse_nth = nth == 0 ? 1 : nth;
  }
}

tavin_test::Arg DecodeArgument(std::string_view field) {
  if (field.size() == 1 && field[0] == kOmitted) return tavin_test::omitted;
  if (field.empty() || field[0] != kRepeated) return std::string(field);
  size_t colon = field.find(':');
  std::string digits(
      field.substr(1, colon == std::string_view::npos ? std::string_view::npos : colon - 1));
  size_t length = std::strtoul(digits.substr(0, 8).c_str(), nullptr, 10);
  if (length > kMaxArgumentLength) length = kMaxArgumentLength;
  std::string_view unit =
      colon == std::string_view::npos ? std::string_view("A") : field.substr(colon + 1);
  if (unit.empty()) unit = "A";
  std::string text;
  text.reserve(length);
  while (text.size() < length) {
    text.append(unit.substr(0, length - text.size()));
  }
  return text;
}

bool IsWholeNumber(const tavin_test::Arg& arg, LONG* value) {
  return arg && tavin::ParseWholeNumber(arg->c_str(), value);
}

// Calls that would wait are cut short: a fuzzer must never sleep or wait
// for a pipe for long. The argument stays a valid one of its kind, so the
// path through the function is the same.
constexpr LONG kLongestPipeWait = 20;

void BoundWaits(DecodedCall* call) {
  LONG value;
  std::string name(call->function->name);
  if (name == "SysSleep") {
    // Whole seconds: any sleep is ended by the signal.
    if (!call->args.empty() && IsWholeNumber(call->args[0], &value) && value > 0) {
      call->interrupt_after_ms = 2;
    }
  } else if (name == "SysWaitNamedPipe") {
    // 0 is the host's default wait (a second), -1 none at all, and so is
    // an omitted timeout: those end by the signal, longer ones are cut.
    if (call->args.size() >= 2 && IsWholeNumber(call->args[1], &value) &&
        value > kLongestPipeWait) {
      call->args[1] = std::to_string(kLongestPipeWait);
    }
    call->interrupt_after_ms = kLongestPipeWait + 5;
  }
}

}  // namespace

DecodedCall DecodeCall(std::string_view input) {
  std::vector<std::string_view> fields = SplitFields(input);
  DecodedCall call;
  call.function = DecodeFunction(fields[0]);
  DecodePool(fields.size() > 1 ? fields[1] : std::string_view(), &call);
  for (size_t i = 2; i < fields.size(); ++i) {
    call.args.push_back(DecodeArgument(fields[i]));
  }
  BoundWaits(&call);
  return call;
}

}  // namespace tavin_fuzz
