// Breaks three limits of the library between two requests, and one after the
// second: run only against the checking build (--verify), which reports each
// one and keeps it harmless.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 0, 5);
    char** h = NewHandle_x(10);
    DisposHandle_x(h);
    DisposHandle_x(h);  // released twice
    void* liste = ListeICreer(4, 2);
    ListeIRetireElement(liste, 0);  // from an empty list
    long v = 7;
    ListeIAjouteElementNo(liste, &v, 3);  // past the end
    AjouteElementTexte_x(hote, 2, 0, 5);
    char** g = NewHandle_x(4);
    PtrAndHand(*g, g, 2);  // the handle's own bytes
    DisposHandle_x(g);
    DisposHandle_x(static_cast<char**>(liste));
    return 0;
}
