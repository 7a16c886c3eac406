// A module that imports from KERNEL32.dll a function that no system library
// exports, through an import library that promises it.
#include "commun.h"

#include <windows.h>

extern "C" __declspec(dllimport) void WINAPI FonctionQueNulNExporte();

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    FonctionQueNulNExporte();
    return 0;
}
