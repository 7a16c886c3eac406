// The text window reader's implementation, as the wrapper builds (checking,
// recording) reach it: the class under its internal name is another class of
// the same layout, so the wrappers go through the object's address
// (extrait_interne.cpp).
#ifndef PASSERELLE_EXTRAIT_INTERNE_H
#define PASSERELLE_EXTRAIT_INTERNE_H

#include "passerelle.h"

extern "C" {
void passerelle_impl_extrait_construit(void* objet, TParametres** parametres);
void passerelle_impl_extrait_detruit(void* objet);
unsigned char* passerelle_impl_extrait_donne(void* objet, long position, long nombre);
unsigned char passerelle_impl_extrait_donne_car(void* objet, long position);
}

#endif
