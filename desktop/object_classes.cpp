// SysRegisterObjectClass, SysDeregisterObjectClass and SysQueryClassList:
// the desktop's object classes, registered, removed and listed.
//
// SysQueryClassList answers the number of classes it listed. Its buffers
// are the call's own: 252 bytes for a variable name and 500 for a value. A
// stem too long for the first, or a class and module pair too long for
// the second, makes the call incorrect before any variable is set, so that
// no list is ever delivered in part.
#include <cstring>

#include "frame/brackets.h"
#include "frame/call.h"
#include "frame/format.h"
#include "frame/functions.h"
#include "frame/host_block.h"
#include "frame/stem.h"
#include "host/win.h"

namespace tavin {
namespace {

constexpr size_t kClassStemBuffer = 252;
constexpr size_t kClassValueBuffer = 500;

// The records of the chain in order; false when a record or one of its
// texts does not lie inside the buffer the host filled, which no list of
// the host ever does.
bool WalkChain(const char* buffer, ULONG size, const OBJCLASS** records, ULONG* count,
               ULONG capacity) {
  const auto inside = [&](const void* at, size_t length) {
    const char* p = static_cast<const char*>(at);
    return p >= buffer && p <= buffer + size && length <= static_cast<size_t>(buffer + size - p);
  };
  const auto text_inside = [&](const char* text) {
    return inside(text, 1) &&
           std::memchr(text, '\0', static_cast<size_t>(buffer + size - text)) != nullptr;
  };
  *count = 0;
  const OBJCLASS* record = reinterpret_cast<const OBJCLASS*>(buffer);
  while (record != nullptr) {
    if (*count == capacity || !inside(record, sizeof(OBJCLASS)) ||
        !text_inside(record->pszClassName) || !text_inside(record->pszModName)) {
      return false;
    }
    records[(*count)++] = record;
    record = record->pNext;
  }
  return true;
}

}  // namespace

ULONG SysRegisterObjectClass(Call& call) {
  if (!call.Require(1, "the class name") || !call.Require(2, "the module name")) {
    return CALL_INCORRECT;
  }
  AnchorBlockScope anchor;
  call.ResultCode(static_cast<LONG>(WinRegisterObjectClass(call.Text(1), call.Text(2))));
  return CALL_VALID;
}

ULONG SysDeregisterObjectClass(Call& call) {
  if (!call.Require(1, "the class name")) return CALL_INCORRECT;
  AnchorBlockScope anchor;
  call.ResultCode(static_cast<LONG>(WinDeregisterObjectClass(call.Text(1))));
  return CALL_VALID;
}

ULONG SysQueryClassList(Call& call) {
  if (call.Count() != 1) return Incorrect("takes one argument, the stem name");
  if (!call.Require(1, "the stem name")) return CALL_INCORRECT;
  StemOutput stem;
  if (!PrepareStem(stem, call.Text(1), call.Length(1), kClassStemBuffer)) return CALL_INCORRECT;

  AnchorBlockScope anchor;
  call.ResultText("0");
  ULONG size = 0;
  if (!WinEnumObjectClasses(nullptr, &size) || size == 0) return CALL_VALID;
  HostBlock list;
  if (!list.Allocate(size)) return CALL_VALID;
  if (!WinEnumObjectClasses(reinterpret_cast<POBJCLASS>(list.Bytes()), &size)) {
    return CALL_VALID;
  }

  // Every record takes room for itself in the list, so the list's size
  // bounds the number of records.
  const ULONG capacity = size / sizeof(OBJCLASS);
  HostBlock chain;
  if (!chain.Allocate(capacity * sizeof(const OBJCLASS*) + 1)) return CALL_VALID;
  auto** records = reinterpret_cast<const OBJCLASS**>(chain.Bytes());
  ULONG count = 0;
  if (!WalkChain(list.Bytes(), size, records, &count, capacity)) return CALL_VALID;
  for (ULONG i = 0; i < count; ++i) {
    if (std::strlen(records[i]->pszClassName) + 1 + std::strlen(records[i]->pszModName) >=
        kClassValueBuffer) {
      return Incorrect("the class '%.40s' and its module are longer than %zu bytes together",
                       records[i]->pszClassName, kClassValueBuffer - 2);
    }
  }

  char value[kClassValueBuffer];
  for (ULONG i = 0; i < count; ++i) {
    size_t length = FormatText(value, sizeof value, "%s %s",
                               {records[i]->pszClassName, records[i]->pszModName});
    if (!SetStemItem(stem, value, static_cast<ULONG>(length), false)) return CALL_INCORRECT;
  }
  SetStemCount(stem);  // its answer is not examined
  call.ResultCode(static_cast<LONG>(count));
  return CALL_VALID;
}

}  // namespace tavin
