// The checking wrappers of the conversions and the wait cursor: a text or a
// buffer that is null, and a buffer without room for the longest number.
#include "verification/interne.h"
#include "verification/registre.h"

#include <cstring>

using passerelle::verification::BlocContenant;
using passerelle::verification::Etendue;
using passerelle::verification::Plage;
using passerelle::verification::Texte;

long ChaineVersNombre(char* texte) {
    PASSERELLE_APPEL("ChaineVersNombre");
    if (!Texte(appel, "argument 1 (the text)", texte)) return 0;
    return passerelle_impl_ChaineVersNombre(texte);
}

char* NombreVersChaine(long valeur, char* tampon) {
    PASSERELLE_APPEL("NombreVersChaine");
    if (!tampon) {
        appel.Signale("argument 2 (the buffer)", "a null buffer: it holds at least 12 bytes");
        return nullptr;
    }
    const Etendue bloc = BlocContenant(tampon);
    // Outside every live block: the buffer is still no released block's, nor
    // in the first 64 KB, and runs into no block.
    if (!bloc.connue && !Plage(appel, "argument 2 (the buffer)", tampon, 12)) return nullptr;
    const uintptr_t place = bloc.connue ? bloc.fin - reinterpret_cast<uintptr_t>(tampon) : 12;
    if (place >= 12) return passerelle_impl_NombreVersChaine(valeur, tampon);
    appel.Signale("argument 2 (the buffer)", "%lu bytes left in its block: the buffer holds at least 12 bytes",
                  static_cast<unsigned long>(place));
    // Written only when the text fits what the block has left.
    char texte[12];
    const size_t longueur = static_cast<size_t>(passerelle_impl_NombreVersChaine(valeur, texte) - texte) + 1;
    if (longueur > place) return nullptr;
    std::memcpy(tampon, texte, longueur);
    return tampon + longueur - 1;
}

void PointeurMontre() { passerelle_impl_PointeurMontre(); }
