// The error register and the file handle as the system sees it.
#ifndef PASSERELLE_FICHIERS_H
#define PASSERELLE_FICHIERS_H

#include "passerelle.h"
#include "plateforme.h"

#include <cstdint>

namespace passerelle {

// A file handle passed as int, as the system takes it.
inline HANDLE Systeme(int fichier) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fichier)); }

}  // namespace passerelle

#endif
