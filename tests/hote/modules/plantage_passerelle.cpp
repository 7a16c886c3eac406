// Crashes inside the library: a null variable for the attachment's answer,
// and a released handle given to HandAndHand.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL AttacheNulle(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    long* volatile nulle = nullptr;
    const short r = DonneAttache_x(hote, 1, nulle);
    return r;
}

MODULE_EXPORT long PASSERELLE_CDECL HandleLibere(TParametres**) {
    char** a = NewHandle_x(4);
    char** b = NewHandle_x(4);
    DisposHandle_x(a);
    const int r = HandAndHand(a, b);
    DisposHandle_x(b);
    return r;
}
