// A module whose unloading (DLL_PROCESS_DETACH; a destructor on Linux)
// crashes (DECHARGEMENT_PLANTE) or never ends; its entry returns 0.
#include "commun.h"

namespace {
volatile long* volatile nul = nullptr;
volatile unsigned long compteur = 0;

void au_dechargement() {
#if DECHARGEMENT_PLANTE
    *nul = 1;
#else
    for (;;) compteur = compteur + 1;
#endif
}
}  // namespace

#if defined(_WIN32)
#include <windows.h>
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD raison, void*) {
    if (raison == DLL_PROCESS_DETACH) au_dechargement();
    return TRUE;
}
#else
__attribute__((destructor)) void au_dechargement_du_module() { au_dechargement(); }
#endif

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) { return AjouteElementTexte_x(hote, 1, 2, 3) * 0; }
