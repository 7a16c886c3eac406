// What the list functions share: reaching the header and the elements.
#ifndef PASSERELLE_LISTE_H
#define PASSERELLE_LISTE_H

#include "passerelle.h"

#include <cstdint>

namespace passerelle {

constexpr long kTailleEntete = sizeof(EnteteListeI);

inline char** Poignee(void* liste) { return static_cast<char**>(liste); }
inline EnteteListeI& Entete(char** h) { return *reinterpret_cast<EnteteListeI*>(*h); }

// The bytes taken by k elements, in 64 bits so that no product wraps.
inline int64_t Decalage(int64_t k, const EnteteListeI& entete) { return k * entete.TailleElement; }

// The address of element k.
inline char* Element(char** h, long k) { return *h + kTailleEntete + Decalage(k, Entete(h)); }

// 8 + NbElements * TailleElement.
int64_t TailleUtilisee(const EnteteListeI& entete);

}  // namespace passerelle

#endif
