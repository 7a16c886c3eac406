// A module that imports a function from an API set, which resolves inside
// the loader with no file of its own.
#include "commun.h"

#include <windows.h>

extern "C" __declspec(dllimport) void WINAPI WakeByAddressSingle(void* adresse);

namespace {
volatile long mot = 0;
}

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    WakeByAddressSingle(const_cast<long*>(&mot));
    return AjouteElementTexte_x(hote, 1, 2, 3);
}
