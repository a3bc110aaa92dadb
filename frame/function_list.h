// The library's functions, one line each: the only list of them. The
// function table, the bodies' declarations, the exported entry points and
// the module's export map are all made from it, so a function is added by
// one line here and its body (ULONG Name(Call&) in namespace tavin, in the
// folder of its family); a body that is missing is a link error.
//
//   TAVIN_FUNCTION(Name, ENTRY, min_args, max_args)
//
// Name is the registered name exactly as handed to the interpreter and the
// body's name; ENTRY is the exported entry point, Name in upper case, as
// the interpreter looks it up. A line's place is its ordinal: add new
// functions at the end. Argument counts are the outer bounds; a function
// whose counts have a gap (SysCurpos takes 0 or 2) refuses the gap itself.
//
// This library's own rule for a last argument that may be omitted where
// the count is otherwise exact (SysPutEA's value, SysSetObjectData's setup
// string): the interpreter drops trailing omitted arguments, so
// SysPutEA(file, name, ) arrives as two arguments. The shorter count is
// taken as that last argument omitted, with its meaning (an omitted value
// removes the attribute), rather than as an incorrect call.
//
// No include guard: each includer defines TAVIN_FUNCTION, includes this
// file and undefines it.
TAVIN_FUNCTION(SysCls, SYSCLS, 0, 0)
TAVIN_FUNCTION(SysCurpos, SYSCURPOS, 0, 2)
TAVIN_FUNCTION(SysCurState, SYSCURSTATE, 1, 1)
TAVIN_FUNCTION(SysDriveInfo, SYSDRIVEINFO, 1, 1)
TAVIN_FUNCTION(SysDriveMap, SYSDRIVEMAP, 0, 2)
TAVIN_FUNCTION(SysDropFuncs, SYSDROPFUNCS, 0, 0)
TAVIN_FUNCTION(SysFileDelete, SYSFILEDELETE, 1, 1)
TAVIN_FUNCTION(SysFileSearch, SYSFILESEARCH, 3, 4)
TAVIN_FUNCTION(SysFileTree, SYSFILETREE, 2, 5)
TAVIN_FUNCTION(SysGetKey, SYSGETKEY, 0, 1)
TAVIN_FUNCTION(SysGetMessage, SYSGETMESSAGE, 1, 11)
TAVIN_FUNCTION(SysIni, SYSINI, 2, 4)
TAVIN_FUNCTION(SysLoadFuncs, SYSLOADFUNCS, 0, 0)
TAVIN_FUNCTION(SysMkDir, SYSMKDIR, 1, 1)
TAVIN_FUNCTION(SysKTXVer, SYSKTXVER, 0, 0)
TAVIN_FUNCTION(SysRmDir, SYSRMDIR, 1, 1)
TAVIN_FUNCTION(SysSearchPath, SYSSEARCHPATH, 2, 2)
TAVIN_FUNCTION(SysSleep, SYSSLEEP, 1, 1)
TAVIN_FUNCTION(SysTempFileName, SYSTEMPFILENAME, 1, 2)
TAVIN_FUNCTION(SysTextScreenRead, SYSTEXTSCREENREAD, 2, 3)
TAVIN_FUNCTION(SysTextScreenSize, SYSTEXTSCREENSIZE, 0, 0)
TAVIN_FUNCTION(SysGetEA, SYSGETEA, 3, 3)
TAVIN_FUNCTION(SysPutEA, SYSPUTEA, 2, 3)
TAVIN_FUNCTION(SysWaitNamedPipe, SYSWAITNAMEDPIPE, 1, 2)
TAVIN_FUNCTION(SysSetIcon, SYSSETICON, 2, 2)
TAVIN_FUNCTION(SysRegisterObjectClass, SYSREGISTEROBJECTCLASS, 2, 2)
TAVIN_FUNCTION(SysDeregisterObjectClass, SYSDEREGISTEROBJECTCLASS, 1, 1)
TAVIN_FUNCTION(SysCreateObject, SYSCREATEOBJECT, 3, 5)
TAVIN_FUNCTION(SysQueryClassList, SYSQUERYCLASSLIST, 1, 1)
TAVIN_FUNCTION(SysDestroyObject, SYSDESTROYOBJECT, 1, 1)
TAVIN_FUNCTION(SysSetObjectData, SYSSETOBJECTDATA, 1, 2)
TAVIN_FUNCTION(SysLinuxName, SYSLINUXNAME, 1, 1)
TAVIN_FUNCTION(SysHostName, SYSHOSTNAME, 1, 1)
