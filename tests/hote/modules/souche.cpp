// A module whose call ends in the exception that Wine raises for a function
// that no library implements: the library's and the function's names in
// its two parameters.
#include "commun.h"

#include <windows.h>

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    const ULONG_PTR noms[2] = {reinterpret_cast<ULONG_PTR>("KERNEL32.dll"),
                               reinterpret_cast<ULONG_PTR>("FonctionQueNulNExporte")};
    RaiseException(0x80000100, EXCEPTION_NONCONTINUABLE, 2, noms);
    return 0;
}
