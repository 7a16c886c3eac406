// The checking build's memory under the library: every pointer block's
// object and every handle's data in pages of their own, ending against an
// inaccessible page, moved at every resize, and inaccessible once released
// or moved, for as long as the quarantine holds them (garde.cpp). The
// library's code reaches it through its Global* calls (force_garde.h).
#ifndef PASSERELLE_VERIFICATION_GARDE_H
#define PASSERELLE_VERIFICATION_GARDE_H

#include "plateforme.h"

#include <cstddef>
#include <cstdint>

namespace passerelle::verification {

// The library's global memory calls, as the platform's, with the same results
// (each calls the platform's own, so that its refusals and its counts stay).
HGLOBAL GardeAlloue(UINT drapeaux, SIZE_T octets);
LPVOID GardeVerrouille(HGLOBAL objet);
BOOL GardeDeverrouille(HGLOBAL objet);
HGLOBAL GardeRealloue(HGLOBAL objet, SIZE_T octets, UINT drapeaux);
HGLOBAL GardeLibere(HGLOBAL objet);

// A block that its caller releases and that the registry holds back: its
// pages become inaccessible and their memory goes back to the system (the
// call in progress released it); its real release, later, reads nothing of
// them.
void GardeFerme(HGLOBAL objet);

// What the pages of the checking build say of a faulting access: the
// sentence of a report, or false when no block of the library's is near it.
bool DecritAcces(const void* adresse, bool ecriture, char* texte, size_t taille);

// How many blocks went without pages of their own since the start (the
// address space or the system refused them), for the report's note.
unsigned long BlocsSansGarde();

// The system's pages, one file per platform (sortie_*.cpp).
constexpr size_t kPage = 4096;
// Reserves inaccessible address space; null when refused.
void* ReservePages(size_t octets);
// Makes reserved pages readable and writable, zero when they were given back.
bool OuvrePages(void* debut, size_t octets);
// Makes pages inaccessible and gives their memory back to the system, in one
// system call.
void RendPages(void* debut, size_t octets);

}  // namespace passerelle::verification

#endif
