// The recorder of the recording build: one JSON line per request in the file
// that PASSERELLE_ENREGISTREMENT names (the README gives the format).
#ifndef PASSERELLE_ENREGISTREMENT_ENREGISTREUR_H
#define PASSERELLE_ENREGISTREMENT_ENREGISTREUR_H

#include <atomic>

#include "enregistrement/couture.h"

namespace passerelle::enregistrement {

// Whether the recorder has found nothing to record (no file, or one that
// cannot take more): then a wrapper does nothing but call.
extern std::atomic<bool> arrete;

// For the length of an export's call: its name and the return address into
// the module that called it, which the recorder reads on the same thread
// when the call sends a request.
class Envoi {
public:
    Envoi(const char* nom_export, const void* appelant) : actif_(!arrete.load(std::memory_order_relaxed)) {
        if (actif_) Pousse(nom_export, appelant);
    }
    ~Envoi() {
        if (actif_) Retire();
    }
    Envoi(const Envoi&) = delete;
    Envoi& operator=(const Envoi&) = delete;

private:
    void Pousse(const char* nom_export, const void* appelant);
    void Retire();

    bool actif_;
    const char* nom_precedent_ = nullptr;
    const void* appelant_precedent_ = nullptr;
};

}  // namespace passerelle::enregistrement

#endif
