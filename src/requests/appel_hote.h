// The host call shared by every request: a cleared block, the arguments at
// their widths, one call of the host's callback.
#ifndef PASSERELLE_APPEL_HOTE_H
#define PASSERELLE_APPEL_HOTE_H

#include "passerelle.h"

namespace passerelle {

// A request block being filled: slots 1 to 4 take 32-bit values whole and
// 16-bit values in their low half, the high half keeping the clearing's zero.
class Requete {
public:
    Requete() { EffaceBlocParametres(&bloc_); }

    Requete& Mot32(int emplacement, long valeur) {
        bloc_.Emplacement[emplacement] = valeur;
        return *this;
    }
    Requete& Mot16(int emplacement, short valeur) {
        bloc_.Emplacement[emplacement] = static_cast<unsigned short>(valeur);
        return *this;
    }
    Requete& Adresse(int emplacement, const void* adresse) {
        bloc_.Emplacement[emplacement] = static_cast<long>(reinterpret_cast<unsigned long>(adresse));
        return *this;
    }

    // Sends the block; the callback's own result.
    long Envoie(TParametres** hote, long selecteur);

    long Reponse32(int emplacement = 0) const { return bloc_.Emplacement[emplacement]; }
    unsigned short Reponse16() const { return static_cast<unsigned short>(bloc_.Emplacement[0]); }

private:
    TParametres bloc_;
};

// Calls the host's callback with its context value, the selector and the
// block (null for the requests that carry none). The host's block is reached
// through the handle at every call: the host may move it in between.
long AppelleHote(TParametres** hote, long selecteur, TParametres* bloc);

}  // namespace passerelle

#endif
