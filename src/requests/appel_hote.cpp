// The request block and the host call.
#include "requests/appel_hote.h"

#include <cstddef>

static_assert(sizeof(long) == 4 && sizeof(void*) == 4, "the interface is 32-bit");
static_assert(sizeof(TParametres) == 40, "a request block is ten 32-bit slots");
static_assert(offsetof(TParametres, Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE]) == 0x20, "context in slot 8");
static_assert(offsetof(TParametres, Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL]) == 0x24, "callback in slot 9");

void EffaceBlocParametres(TParametres* bloc) {
    for (long& emplacement : bloc->Emplacement) emplacement = 0;
}

// The recording build (enregistrement/) fills this seam to record each request
// around the host's answer; every other build calls the host plainly.
#ifndef PASSERELLE_APPELLE_RAPPEL
#define PASSERELLE_APPELLE_RAPPEL(rappel, contexte, selecteur, bloc) (rappel)(contexte, selecteur, bloc)
#endif

namespace passerelle {

long AppelleHote(TParametres** hote, long selecteur, TParametres* bloc) {
    const TParametres* parametres_hote = *hote;
    auto rappel = reinterpret_cast<TRappelHote>(parametres_hote->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL]);
    return PASSERELLE_APPELLE_RAPPEL(rappel, parametres_hote->Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE], selecteur,
                                     bloc);
}

long Requete::Envoie(TParametres** hote, long selecteur) { return AppelleHote(hote, selecteur, &bloc_); }

}  // namespace passerelle
