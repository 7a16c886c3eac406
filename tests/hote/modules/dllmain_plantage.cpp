// A module that crashes while it is loaded: in DllMain (a constructor on
// Linux).
#include "commun.h"

namespace {
volatile long* volatile nul = nullptr;
}  // namespace

#if defined(_WIN32)
#include <windows.h>
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD raison, void*) {
    if (raison == DLL_PROCESS_ATTACH) *nul = 1;
    return TRUE;
}
#else
__attribute__((constructor)) void au_chargement() { *nul = 1; }
#endif

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres**) { return 0; }
