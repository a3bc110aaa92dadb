// SysGetEA and SysPutEA: one extended attribute of a file or directory,
// its value carried as raw bytes both ways.
//
// Both build the host's request records by hand. Limits the records set:
// an attribute name over 255 bytes cannot be named in cbName (the result
// is 254, ERROR_INVALID_EA_NAME), a value over 65535 bytes does not fit
// cbValue (255, ERROR_EA_LIST_INCONSISTENT); none of them reaches the host.
// This library's own rule: a record (13 + name + value bytes) must fit the
// 65535 bytes that SysGetEA offers the host for reading it back, not just
// the 65536-byte buffer, so a larger one is refused with 255 as well.
// Whatever SysPutEA writes, SysGetEA can read.
// A variable name of more than 511 characters does not fit its buffer and
// is an incorrect call.
#include <cstring>

#include "frame/call.h"
#include "frame/functions.h"
#include "frame/stem.h"
#include "frame/text.h"
#include "host/dos.h"

namespace tavin {
namespace {

constexpr ULONG kEaBufferSize = 65536;
constexpr ULONG kEaQueryRoom = 65535;  // cbList offered to the host
constexpr ULONG kMaxEaName = 255;
constexpr ULONG kMaxEaValue = 65535;
constexpr size_t kVariableBuffer = 512;

// Offsets in the records (packed, little-endian).
constexpr ULONG kGeaListHeader = 4 + 4 + 1;          // cbList, oNextEntryOffset, cbName
constexpr ULONG kFeaListHeader = 4 + 4 + 1 + 1 + 2;  // ... fEA, cbName, cbValue

void PutUlong(unsigned char* p, ULONG value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

ULONG GetUlong(const unsigned char* p) {
  return static_cast<ULONG>(p[0]) | static_cast<ULONG>(p[1]) << 8 | static_cast<ULONG>(p[2]) << 16 |
         static_cast<ULONG>(p[3]) << 24;
}

// The 64 KB attribute-list buffer of one call, freed on every path.
class EaBuffer {
 public:
  EaBuffer() {
    if (DosAllocMem(&block_, kEaBufferSize, PAG_COMMIT | PAG_WRITE) != NO_ERROR) {
      block_ = nullptr;
    }
  }
  ~EaBuffer() {
    if (block_ != nullptr) DosFreeMem(block_);
  }
  EaBuffer(const EaBuffer&) = delete;
  EaBuffer& operator=(const EaBuffer&) = delete;

  bool Allocated() const { return block_ != nullptr; }
  unsigned char* Bytes() { return static_cast<unsigned char*>(block_); }

 private:
  PVOID block_ = nullptr;
};

}  // namespace

ULONG SysGetEA(Call& call) {
  if (call.Count() != 3) return Incorrect("takes three arguments, not %u", call.Count());
  if (!call.Require(1, "the file name") || !call.Require(2, "the attribute name") ||
      !call.Require(3, "the variable name")) {
    return CALL_INCORRECT;
  }
  const ULONG variable_length = call.Length(3);
  if (variable_length >= kVariableBuffer) {
    return Incorrect("the variable name is longer than %zu bytes", kVariableBuffer - 1);
  }
  char variable[kVariableBuffer];
  std::memcpy(variable, call.Text(3), variable_length);
  variable[variable_length] = '\0';
  UppercaseBytes(variable, variable_length);

  const ULONG name_length = call.Length(2);
  if (name_length > kMaxEaName) {
    call.ResultCode(ERROR_INVALID_EA_NAME);
    return CALL_VALID;
  }

  EaBuffer buffer;
  if (!buffer.Allocated()) {
    call.ResultText("2");
    return CALL_VALID;
  }

  // The GEA2LIST naming the one attribute, in the case the caller wrote.
  alignas(4) unsigned char gea[kGeaListHeader + kMaxEaName + 1];
  PutUlong(gea, name_length + 10);
  PutUlong(gea + 4, 0);
  gea[8] = static_cast<unsigned char>(name_length);
  std::memcpy(gea + kGeaListHeader, call.Text(2), name_length);
  gea[kGeaListHeader + name_length] = '\0';

  unsigned char* fea = buffer.Bytes();
  PutUlong(fea, kEaQueryRoom);
  EAOP2 request = {reinterpret_cast<PGEA2LIST>(gea), reinterpret_cast<PFEA2LIST>(fea), 0};
  // On this platform EAOP2 holds two 8-byte pointers, so its size is
  // sizeof(EAOP2), not the original host's 12.
  APIRET rc = DosQueryPathInfo(call.Text(1), FIL_QUERYEASFROMLIST, &request, sizeof request);
  // A list without an entry: the file system keeps no attributes.
  if (GetUlong(fea) <= 4) rc = ERROR_EAS_NOT_SUPPORTED;
  call.ResultCode(static_cast<LONG>(rc));
  if (rc != NO_ERROR) return CALL_VALID;

  // The first FEA2's value follows its name and zero byte.
  const ULONG cb_name = fea[9];
  const ULONG cb_value = static_cast<ULONG>(fea[10]) | static_cast<ULONG>(fea[11]) << 8;
  const ULONG value_offset = kFeaListHeader + cb_name + 1;
  if (value_offset + cb_value > kEaBufferSize) {
    // Never read past the buffer, whatever the host wrote into it.
    call.ResultCode(ERROR_EA_LIST_INCONSISTENT);
    return CALL_VALID;
  }
  if (!SetVariable(variable, variable_length, reinterpret_cast<const char*>(fea + value_offset),
                   cb_value)) {
    return CALL_INCORRECT;
  }
  return CALL_VALID;
}

ULONG SysPutEA(Call& call) {
  // Two arguments are the value omitted: the interpreter drops a trailing
  // omitted argument (the rule in function_list.h).
  if (call.Count() < 2 || call.Count() > 3) {
    return Incorrect("takes two or three arguments, not %u", call.Count());
  }
  if (!call.Require(1, "the file name") || !call.Require(2, "the attribute name")) {
    return CALL_INCORRECT;
  }
  const ULONG name_length = call.Length(2);
  const ULONG value_length = call.Length(3);
  if (name_length > kMaxEaName) {
    call.ResultCode(ERROR_INVALID_EA_NAME);
    return CALL_VALID;
  }
  const ULONG list_length = kFeaListHeader + name_length + 1 + value_length;
  if (value_length > kMaxEaValue || list_length > kEaQueryRoom) {
    call.ResultCode(ERROR_EA_LIST_INCONSISTENT);
    return CALL_VALID;
  }

  EaBuffer buffer;
  if (!buffer.Allocated()) {
    call.ResultText("2");
    return CALL_VALID;
  }
  unsigned char* fea = buffer.Bytes();
  PutUlong(fea, list_length);
  PutUlong(fea + 4, 0);
  fea[8] = 0;  // fEA: no flags
  fea[9] = static_cast<unsigned char>(name_length);
  fea[10] = static_cast<unsigned char>(value_length);
  fea[11] = static_cast<unsigned char>(value_length >> 8);
  std::memcpy(fea + kFeaListHeader, call.Text(2), name_length);
  fea[kFeaListHeader + name_length] = '\0';
  if (value_length != 0) {
    std::memcpy(fea + kFeaListHeader + name_length + 1, call.Text(3), value_length);
  }
  EAOP2 request = {nullptr, reinterpret_cast<PFEA2LIST>(fea), 0};
  // sizeof(EAOP2) for the same reason as in SysGetEA.
  const APIRET rc = DosSetPathInfo(call.Text(1), FIL_QUERYEASIZE, &request, sizeof request, 0);
  call.ResultCode(static_cast<LONG>(rc));
  return CALL_VALID;
}

}  // namespace tavin
