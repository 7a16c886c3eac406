// What the list functions share: reaching the header and the elements.
#ifndef PASSERELLE_LISTE_H
#define PASSERELLE_LISTE_H

#include "passerelle.h"

namespace passerelle {

constexpr long kTailleEntete = sizeof(EnteteListeI);

inline char** Poignee(void* liste) { return static_cast<char**>(liste); }
inline EnteteListeI& Entete(char** h) { return *reinterpret_cast<EnteteListeI*>(*h); }

}  // namespace passerelle

#endif
