// The host's window system: anchor blocks, profiles and the desktop shell.
//
// These services answer true (non-zero) or false (0), or a handle that is 0
// on failure.
#pragma once

#include "host/types.h"

constexpr HWND HWND_DESKTOP = 1;

constexpr HINI HINI_PROFILE = 0;
constexpr HINI HINI_USERPROFILE = static_cast<HINI>(-1);
constexpr HINI HINI_SYSTEMPROFILE = static_cast<HINI>(-2);

// WinCreateObject creation flags.
enum : ULONG {
  CO_FAILIFEXISTS = 0,
  CO_REPLACEIFEXISTS = 1,
  CO_UPDATEIFEXISTS = 2,
};

// ICONINFO formats.
enum : ULONG {
  ICON_FILE = 1,
};

extern "C" {

HAB WinInitialize(ULONG flOptions);
HAB WinQueryAnchorBlock(HWND hwnd);
BOOL WinTerminate(HAB hab);

BOOL PrfQueryProfile(HAB hab, PPRFPROFILE pPrfProfile);
HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                         PULONG pulBufferLength);
BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pData, ULONG cchDataLen);
BOOL PrfCloseProfile(HINI hini);

BOOL WinSetFileIcon(PCSZ pszFileName, PICONINFO pIcon);
BOOL WinRegisterObjectClass(PCSZ pszClassName, PCSZ pszModName);
BOOL WinDeregisterObjectClass(PCSZ pszClassName);
HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation,
                        ULONG ulFlags);
HOBJECT WinQueryObject(PCSZ pszObjectID);
BOOL WinSetObjectData(HOBJECT hObject, PCSZ pszSetupString);
BOOL WinDestroyObject(HOBJECT hObject);
BOOL WinEnumObjectClasses(POBJCLASS pObjClass, PULONG pulSize);

}  // extern "C"
