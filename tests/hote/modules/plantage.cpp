// Sends one request, then writes through a null pointer.
#include "commun.h"

namespace {
volatile long* volatile nul = nullptr;
}

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    *nul = 1;
    return 0;
}
