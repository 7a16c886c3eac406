// The recorder of the recording build: one JSON line per request in the file
// that PASSERELLE_ENREGISTREMENT names (the README gives the format).
#ifndef PASSERELLE_ENREGISTREMENT_ENREGISTREUR_H
#define PASSERELLE_ENREGISTREMENT_ENREGISTREUR_H

#include "enregistrement/couture.h"

namespace passerelle::enregistrement {

// For the length of an export's call: its name and the return address into
// the module that called it, which the recorder reads on the same thread
// when the call sends a request.
class Envoi {
public:
    Envoi(const char* nom_export, const void* appelant);
    ~Envoi();
    Envoi(const Envoi&) = delete;
    Envoi& operator=(const Envoi&) = delete;

private:
    const char* nom_precedent_;
    const void* appelant_precedent_;
};

}  // namespace passerelle::enregistrement

#endif
