// Compiled with the library's sources (the internal names): the text window
// reader's implementation, reached through the object's address by the
// checking and the recording wrappers, which export CExtrait under its own
// name. Both classes come from the same declaration and have one layout.
#include "extrait_interne.h"

#include <new>

extern "C" {

void passerelle_impl_extrait_construit(void* objet, TParametres** parametres) { new (objet) CExtrait(parametres); }

void passerelle_impl_extrait_detruit(void* objet) { static_cast<CExtrait*>(objet)->~CExtrait(); }

unsigned char* passerelle_impl_extrait_donne(void* objet, long position, long nombre) {
    return static_cast<CExtrait*>(objet)->Donne(position, nombre);
}

unsigned char passerelle_impl_extrait_donne_car(void* objet, long position) {
    return static_cast<CExtrait*>(objet)->DonneCar(position);
}

}  // extern "C"
