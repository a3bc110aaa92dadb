// The REXX interpreter's application interface, as the interpreter on this
// platform (x86-64 Linux) lays it out.
//
// The library does not link the interpreter: these functions are resolved
// when the interpreter loads the library, from the process that loads it.
#pragma once

extern "C" {

typedef struct _RXSTRING {
  unsigned long strlength;
  char* strptr;
} RXSTRING, *PRXSTRING;

typedef struct _SHVBLOCK {
  struct _SHVBLOCK* shvnext;
  RXSTRING shvname;
  RXSTRING shvvalue;
  unsigned long shvnamelen;
  unsigned long shvvaluelen;
  unsigned char shvcode;
  unsigned char shvret;
} SHVBLOCK, *PSHVBLOCK;

enum : unsigned char {
  RXSHV_SET = 0x00,
  RXSHV_FETCH = 0x01,
};

enum : unsigned long {
  RXSHV_OK = 0x00,
  RXSHV_NEWV = 0x01,
  RXSHV_BADN = 0x08,
};

typedef unsigned long RexxFunctionHandler(const char* name, unsigned long argc, PRXSTRING argv,
                                          const char* queue, PRXSTRING result);

unsigned long RexxRegisterFunctionDll(const char* name, const char* module, const char* routine);
unsigned long RexxDeregisterFunction(const char* name);
unsigned long RexxVariablePool(PSHVBLOCK request);

}  // extern "C"
