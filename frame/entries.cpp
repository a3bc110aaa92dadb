// The exported entry points: the upper-case names the interpreter looks up,
// each handing its call to the frame with its table entry.
#include "frame/table.h"

#define TAVIN_ENTRY(ENTRY, ordinal)                                        \
  extern "C" __attribute__((visibility("default"))) unsigned long ENTRY(   \
      const char* name, unsigned long argc, PRXSTRING argv,                \
      const char* queue, PRXSTRING result) {                               \
    (void)name;                                                            \
    (void)queue;                                                           \
    return tavin::RunFunction(tavin::kFunctionTable[(ordinal) - 1], argc,  \
                              argv, result);                               \
  }

TAVIN_ENTRY(SYSCLS, 1)
TAVIN_ENTRY(SYSCURPOS, 2)
TAVIN_ENTRY(SYSCURSTATE, 3)
TAVIN_ENTRY(SYSDRIVEINFO, 4)
TAVIN_ENTRY(SYSDRIVEMAP, 5)
TAVIN_ENTRY(SYSDROPFUNCS, 6)
TAVIN_ENTRY(SYSFILEDELETE, 7)
TAVIN_ENTRY(SYSFILESEARCH, 8)
TAVIN_ENTRY(SYSFILETREE, 9)
TAVIN_ENTRY(SYSGETKEY, 10)
TAVIN_ENTRY(SYSGETMESSAGE, 11)
TAVIN_ENTRY(SYSINI, 12)
TAVIN_ENTRY(SYSLOADFUNCS, 13)
TAVIN_ENTRY(SYSMKDIR, 14)
TAVIN_ENTRY(SYSKTXVER, 15)
TAVIN_ENTRY(SYSRMDIR, 16)
TAVIN_ENTRY(SYSSEARCHPATH, 17)
TAVIN_ENTRY(SYSSLEEP, 18)
TAVIN_ENTRY(SYSTEMPFILENAME, 19)
TAVIN_ENTRY(SYSTEXTSCREENREAD, 20)
TAVIN_ENTRY(SYSTEXTSCREENSIZE, 21)
TAVIN_ENTRY(SYSGETEA, 22)
TAVIN_ENTRY(SYSPUTEA, 23)
TAVIN_ENTRY(SYSWAITNAMEDPIPE, 24)
TAVIN_ENTRY(SYSSETICON, 25)
TAVIN_ENTRY(SYSREGISTEROBJECTCLASS, 26)
TAVIN_ENTRY(SYSDEREGISTEROBJECTCLASS, 27)
TAVIN_ENTRY(SYSCREATEOBJECT, 28)
TAVIN_ENTRY(SYSQUERYCLASSLIST, 29)
TAVIN_ENTRY(SYSDESTROYOBJECT, 30)
TAVIN_ENTRY(SYSSETOBJECTDATA, 31)
