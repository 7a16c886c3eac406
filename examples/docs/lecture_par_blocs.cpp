// Reads the host's text a window at a time rather than a byte at a time:
// Donne of one byte refills the window when it misses, then every byte that
// the window holds from there is taken at once.
#include <passerelle.h>

#include "lecture_par_blocs.h"

// The number of line ends in the host's text; -1 without memory for the
// reader's buffer.
long CompteLignes(TParametres** hote) {
    CExtrait lecteur(hote);
    long lignes = 0;
    for (long position = 0;;) {
        const unsigned char* octets = lecteur.Donne(position, 1);
        if (!octets) return -1;
        // Every byte the window holds from position.
        const long disponibles = lecteur.Debut + lecteur.Longueur - position;
        // Only an empty window is the end: a host may send shorter ones
        // before it.
        if (disponibles <= 0) break;
        for (long i = 0; i < disponibles; ++i) {
            if (octets[i] == '\n') ++lignes;
        }
        position += disponibles;
    }
    return lignes;
}
