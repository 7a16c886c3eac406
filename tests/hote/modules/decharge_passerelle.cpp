// A module that unloads passerelle.dll before its entry returns.
#include "commun.h"

#include <windows.h>

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    HMODULE p = nullptr;
    for (int i = 0; i < 64 && (p = GetModuleHandleA("passerelle.dll")) != nullptr; ++i) FreeLibrary(p);
    return 0;
}
