// Keeps a handle in a static across calls of its entry: made on the first
// call, used on the next ones, never released; a call after the first
// sends one request more.
#include "commun.h"

namespace {
char** garde = nullptr;
}

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    const bool premier = garde == nullptr;
    if (premier) garde = NewHandle_x(16);
    AjouteElementTexte_x(hote, 1, 2, 3);
    if (!premier) AjouteElementTexte_x(hote, 4, 5, 6);
    return premier ? 1 : 2;
}
