// A module whose DllMain meets a fault that it has handled (a test of a
// pointer that faults inside the system's probe), then refuses its load:
// the loader's refusal, not a crash.
#include "commun.h"

#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD raison, void*) {
    if (raison != DLL_PROCESS_ATTACH) return TRUE;
    return IsBadReadPtr(reinterpret_cast<const void*>(8), 4) ? FALSE : TRUE;
}

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres**) { return 0; }
