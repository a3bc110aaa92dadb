// A class module for the desktop tests to register: a real shared object
// that the host must find on the loader's path without loading it.
extern "C" int TavinTestClassEntry() { return 0; }
