// A module whose loading never ends: DllMain (a constructor on Linux) loops.
#include "commun.h"

namespace {
volatile long compteur = 0;
void boucle() {
    for (;;) compteur = compteur + 1;
}
}  // namespace

#if defined(_WIN32)
#include <windows.h>
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD raison, void*) {
    if (raison == DLL_PROCESS_ATTACH) boucle();
    return TRUE;
}
#else
__attribute__((constructor)) void au_chargement() { boucle(); }
#endif

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres**) { return 0; }
