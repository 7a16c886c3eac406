// Reads an 8-byte record from the host's text and trusts the window to hold
// it whole: a host that gives a shorter window (from 1 to 7 bytes) makes it
// crash. An empty window, as the default host gives for an empty text, is
// handled.
#include "commun.h"

namespace {
volatile long* volatile nul = nullptr;

// With fuite, a handle is left unreleased when the host answers the attachment:
// a run that no longer crashes still fails, with status 1.
long lit(TParametres** hote, bool fuite) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    long attache = 0;
    if (DonneAttache_x(hote, 1, &attache) != 0 && fuite) NewHandle_x(4);
    CExtrait lecteur(hote);
    const unsigned char* enregistrement = lecteur.Donne(0, 8);
    if (!enregistrement) return -1;
    if (lecteur.Longueur > 0 && lecteur.Longueur < 8) *nul = lecteur.Longueur;
    AjouteElementTexte_x(hote, 4, 5, 6);
    return lecteur.Longueur;
}
}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) { return lit(hote, false); }

MODULE_EXPORT long PASSERELLE_CDECL LectureFuite(TParametres** hote) { return lit(hote, true); }

// The same entry under another name, for a command line that names it.
MODULE_EXPORT long PASSERELLE_CDECL Lecture(TParametres** hote) { return ModuleMain(hote); }
