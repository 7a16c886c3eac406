// What the small bad modules share: the export macro, and the host's
// callback reached by hand, as a module that skips the library would.
#ifndef MODULES_COMMUN_H
#define MODULES_COMMUN_H

#include "passerelle.h"

#include <stdint.h>

#if defined(_WIN32)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

inline long appelle_hote(TParametres** hote, long selecteur, TParametres* bloc) {
    TRappelHote rappel = reinterpret_cast<TRappelHote>(
        static_cast<uintptr_t>(static_cast<unsigned long>((*hote)->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL])));
    return rappel((*hote)->Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE], selecteur, bloc);
}

#endif
