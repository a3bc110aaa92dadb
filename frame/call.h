// The call frame every function runs in: its argument strings, read by the
// argument terms, and its result string.
#pragma once

#include "frame/diagnose.h"
#include "host/rexx.h"
#include "host/types.h"

namespace tavin {

constexpr ULONG CALL_VALID = 0;
constexpr ULONG CALL_INCORRECT = 40;

// The interpreter hands every function a result buffer of this size.
constexpr ULONG kResultBufferSize = 256;

class Call {
 public:
  Call(unsigned long argc, PRXSTRING argv, PRXSTRING result)
      : argc_(argc), argv_(argv), result_(result),
        capacity_(static_cast<ULONG>(result->strlength)) {}

  ULONG Count() const { return static_cast<ULONG>(argc_); }

  // Argument terms; positions count from 1 as the function's Part does.
  // A position beyond the count is neither given nor non-empty.
  bool Given(ULONG position) const;
  bool NonEmpty(ULONG position) const;
  bool Required(ULONG position) const { return Given(position) && NonEmpty(position); }
  // Required, and when not, notes for the diagnosis (frame/diagnose.h)
  // that WHAT, the argument at `position`, is omitted or empty.
  bool Require(ULONG position, const char* what) const;
  // The argument's text, or "" when it is not given (the counted term).
  const char* Text(ULONG position) const;
  // The argument's length, or 0 when it is not given.
  ULONG Length(ULONG position) const;

  // The result buffer the interpreter supplied, and its size at entry.
  char* ResultBuffer() { return result_->strptr; }
  ULONG ResultCapacity() const { return capacity_; }
  void SetResultLength(ULONG length) { result_->strlength = length; }

  void ResultEmpty() { result_->strlength = 0; }
  // A zero-terminated text or counted bytes known to fit the supplied
  // buffer; the copy is bounded by it all the same.
  void ResultText(const char* text);
  void ResultBytes(const void* bytes, ULONG length);
  // A host return code as signed decimal ("%d").
  void ResultCode(LONG code);
  // A result that may be longer than the supplied buffer: in place when it
  // fits, else in a block of its own from DosAllocMem that passes to the
  // interpreter; "2" when that block cannot be had.
  void ResultLong(const void* bytes, ULONG length);

 private:
  unsigned long argc_;
  PRXSTRING argv_;
  PRXSTRING result_;
  ULONG capacity_;
};

}  // namespace tavin
