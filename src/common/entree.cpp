// The library's entry point: nothing to set up or tear down, for any reason.
#include "plateforme.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
