// A module that ends only with the answers it expects: a negative number of
// attachments sends it through some four billion requests, and a first
// window shorter than its 16-byte record makes it wait for the rest
// forever, sending nothing.
#include "commun.h"

namespace {
volatile long attente = 0;
}

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    const long attaches = DonneNbAttaches_x(hote);
    for (long i = 0; i != attaches; ++i) DonneAttache2_x(hote, i);
    CExtrait lecteur(hote);
    if (!lecteur.Donne(0, 16)) return -1;
    while (lecteur.Longueur > 0 && lecteur.Longueur < 16) attente = attente + 1;
    return lecteur.Longueur;
}
