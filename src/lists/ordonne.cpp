// Bisection in an ordered list, and insertion that keeps it ordered and free
// of equal elements.
#include "lists/liste.h"

#include <cstdint>

using passerelle::Entete;
using passerelle::kTailleEntete;
using passerelle::Poignee;

unsigned short ListeITrouveOrdonne(void* liste, void* cle, TComparaison comparaison, long* index) {
    char** h = Poignee(liste);
    // The header is read once: the comparison does not change the list.
    char* const premier = *h + kTailleEntete;
    const EnteteListeI& entete = Entete(h);
    const int64_t taille = entete.TailleElement;
    long bas = 0, haut = entete.NbElements;
    unsigned short trouve = 0;
    while (bas < haut) {
        const long m = bas + (haut - bas) / 2;
        const short r = comparaison(cle, premier + m * taille);
        if (r == 0) {
            bas = m;
            trouve = 1;
            break;
        }
        if (r < 0) {
            haut = m;
        } else {
            bas = m + 1;
        }
    }
    if (index) *index = bas;
    return trouve;
}

long ListeIAjouteOrdonne(void* liste, void* element, TComparaison comparaison) {
    long index = 0;
    if (!ListeITrouveOrdonne(liste, element, comparaison, &index)) ListeIAjouteElementNo(liste, element, index);
    return index;
}
