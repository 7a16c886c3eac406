// Counts the line ends of the host's text a window at a time, and takes a
// window shorter than its buffer for the end of the text: against a host
// that serves shorter windows it stops early, with no request amiss.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    CExtrait lecteur(hote);
    long lignes = 0;
    for (long position = 0;;) {
        const unsigned char* octets = lecteur.Donne(position, 1);
        if (!octets) return -1;
        const long disponibles = lecteur.Debut + lecteur.Longueur - position;
        if (disponibles <= 0) break;
        for (long i = 0; i < disponibles; ++i) lignes += octets[i] == '\n';
        position += disponibles;
        if (lecteur.Longueur < lecteur.Capacite) break;
    }
    return lignes;
}
