// Basic types and records of the host interface.
//
// Records keep the field order and widths of the original host: packed,
// little-endian, with pointers at the platform's width.
#pragma once

#include <cstdint>

extern "C" {

// Gives the host interface its fixed-width scalars, its handles and the records that callers and
// services exchange through raw buffers. The records sit under one-byte packing, so a field may
// start at an odd address and no padding separates neighbours; the asserts at the end stop the
// build when a checked size changes. Widths hold regardless of the compiler's own long.
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
// 32 bits even where unsigned long has 64, as in host/rexx.h: a length taken from there is cut
// when stored here.
typedef uint32_t ULONG;
typedef uint64_t ULONGLONG;
typedef uint32_t BOOL;
typedef uint32_t APIRET;
typedef void* PVOID;
typedef PVOID* PPVOID;
typedef BYTE* PBYTE;
typedef CHAR* PCHAR;
typedef CHAR* PCH;
typedef const CHAR* PCCH;
typedef CHAR* PSZ;
typedef const CHAR* PCSZ;
typedef ULONG* PULONG;
typedef USHORT* PUSHORT;

// Handles are 32-bit numbers, too narrow for a 64-bit pointer. HINI is unsigned as well, so
// HINI_USERPROFILE, cast from -1, is 0xFFFFFFFF.
typedef ULONG LHANDLE;
typedef LHANDLE HFILE;
typedef HFILE* PHFILE;
typedef LHANDLE HDIR;
typedef HDIR* PHDIR;
typedef LHANDLE HAB;
typedef LHANDLE HWND;
typedef LHANDLE HINI;
typedef LHANDLE HOBJECT;
typedef LHANDLE HMODULE;
typedef USHORT HVIO;
typedef USHORT HKBD;

#pragma pack(push, 1)

// Date and time of a file as the host's 16-bit bit fields:
// date: day bits 0-4, month bits 5-8, years since 1980 bits 9-15;
// time: two-second units bits 0-4, minutes bits 5-10, hours bits 11-15.
typedef struct {
  // 15 March 2024 is 44 << 9 | 3 << 5 | 15 = 0x586F.
  USHORT value;
} FDATE;
typedef struct {
  // 13:45:30 is 13 << 11 | 45 << 5 | 15 = 0x6DAF; an odd second cannot be held.
  USHORT value;
} FTIME;

typedef struct _FILEFINDBUF3 {
  ULONG oNextEntryOffset;
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
  // One byte counts to 255, which leaves room for a final zero byte in achName.
  UCHAR cchName;
  CHAR achName[256];
} FILEFINDBUF3, *PFILEFINDBUF3;

// This host's own search record (level FIL_STANDARD64): FILEFINDBUF3 with
// the size and the allocation in 64 bits, so that a file over 4 GiB shows
// its true size.
typedef struct _FILEFINDBUF64 {
  ULONG oNextEntryOffset;
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  // Eight bytes here and in cbFileAlloc move achName from offset 29 to 37, so the two search
  // records cannot be read through each other's type.
  ULONGLONG cbFile;
  ULONGLONG cbFileAlloc;
  ULONG attrFile;
  UCHAR cchName;
  CHAR achName[256];
} FILEFINDBUF64, *PFILEFINDBUF64;

// The same 24 bytes as FILEFINDBUF3 holds from offset 4, in the same order.
typedef struct _FILESTATUS3 {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  FDATE fdateLastAccess;
  FTIME ftimeLastAccess;
  FDATE fdateLastWrite;
  FTIME ftimeLastWrite;
  ULONG cbFile;
  ULONG cbFileAlloc;
  ULONG attrFile;
} FILESTATUS3, *PFILESTATUS3;

typedef struct _GEA2 {
  ULONG oNextEntryOffset;
  BYTE cbName;
  // Declared with one element; a longer name runs past sizeof(GEA2), so buffers need room beyond
  // the record.
  CHAR szName[1];
} GEA2, *PGEA2;

typedef struct _GEA2LIST {
  ULONG cbList;
  GEA2 list[1];
} GEA2LIST, *PGEA2LIST;

typedef struct _FEA2 {
  ULONG oNextEntryOffset;
  BYTE fEA;
  BYTE cbName;
  USHORT cbValue;
  CHAR szName[1];
} FEA2, *PFEA2;

typedef struct _FEA2LIST {
  ULONG cbList;
  FEA2 list[1];
} FEA2LIST, *PFEA2LIST;

typedef struct _EAOP2 {
  PGEA2LIST fpGEA2List;
  PFEA2LIST fpFEA2List;
  ULONG oError;
} EAOP2, *PEAOP2;

typedef struct _FSALLOCATE {
  ULONG idFileSystem;
  ULONG cSectorUnit;
  ULONG cUnit;
  ULONG cUnitAvail;
  USHORT cbSector;
} FSALLOCATE, *PFSALLOCATE;

typedef struct _VOLUMELABEL {
  BYTE cch;
  CHAR szVolLabel[12];
} VOLUMELABEL;

typedef struct _FSINFO {
  FDATE fdateCreation;
  FTIME ftimeCreation;
  VOLUMELABEL vol;
} FSINFO, *PFSINFO;

typedef struct _FSQBUFFER2 {
  USHORT iType;
  USHORT cbName;
  USHORT cbFSDName;
  USHORT cbFSAData;
  // The declared offsets, 8, 9 and 10 for the three arrays, fit only one-byte contents; anything
  // longer in szName runs over the fields after it.
  UCHAR szName[1];
  UCHAR szFSDName[1];
  UCHAR rgFSAData[1];
} FSQBUFFER2, *PFSQBUFFER2;

typedef struct _DATETIME {
  UCHAR hours;
  UCHAR minutes;
  UCHAR seconds;
  UCHAR hundredths;
  UCHAR day;
  UCHAR month;
  USHORT year;
  SHORT timezone;
  UCHAR weekday;
} DATETIME, *PDATETIME;

typedef struct _KBDKEYINFO {
  UCHAR chChar;
  UCHAR chScan;
  UCHAR fbStatus;
  UCHAR bNlsShift;
  USHORT fsState;
  // At offset 6 through packing, so not aligned for a ULONG pointer.
  ULONG time;
} KBDKEYINFO, *PKBDKEYINFO;

typedef struct _VIOMODEINFO {
  USHORT cb;
  UCHAR fbType;
  UCHAR color;
  USHORT col;
  USHORT row;
  USHORT hres;
  USHORT vres;
  UCHAR fmt_ID;
  UCHAR attrib;
  ULONG buf_addr;
  ULONG buf_length;
  ULONG full_length;
  ULONG partial_length;
  ULONG ext_data_addr;  // a 16:16 address on the original host, never used
} VIOMODEINFO, *PVIOMODEINFO;

typedef struct _VIOCURSORINFO {
  USHORT yStart;
  USHORT cEnd;
  USHORT cx;
  USHORT attr;
} VIOCURSORINFO, *PVIOCURSORINFO;

// SysIni fills this by position, each buffer's size before its pointer; reordering the fields
// would break that initializer.
typedef struct _PRFPROFILE {
  ULONG cchUserName;
  PSZ pszUserName;
  ULONG cchSysName;
  PSZ pszSysName;
} PRFPROFILE, *PPRFPROFILE;

typedef struct _ICONINFO {
  ULONG cb;
  ULONG fFormat;
  PSZ pszFileName;
  HMODULE hmod;
  ULONG resid;
  ULONG cbIconData;
  PVOID pIconData;
} ICONINFO, *PICONINFO;

typedef struct _OBJCLASS {
  struct _OBJCLASS* pNext;
  PSZ pszClassName;
  PSZ pszModName;
} OBJCLASS, *POBJCLASS;

#pragma pack(pop)

}  // extern "C"

// 4 + 12 + 12 + 1 + 256 bytes; ordinary alignment would pad this to 288. The checked records hold
// no pointers, so their sizes do not vary with the platform's pointer width.
static_assert(sizeof(FILEFINDBUF3) == 285, "FILEFINDBUF3 layout");
static_assert(sizeof(FILEFINDBUF64) == 293, "FILEFINDBUF64 layout");
static_assert(sizeof(FILESTATUS3) == 24, "FILESTATUS3 layout");
static_assert(sizeof(FSALLOCATE) == 18, "FSALLOCATE layout");
static_assert(sizeof(FSINFO) == 17, "FSINFO layout");
static_assert(sizeof(DATETIME) == 11, "DATETIME layout");
static_assert(sizeof(KBDKEYINFO) == 10, "KBDKEYINFO layout");
static_assert(sizeof(VIOMODEINFO) == 34, "VIOMODEINFO layout");
static_assert(sizeof(VIOCURSORINFO) == 8, "VIOCURSORINFO layout");
