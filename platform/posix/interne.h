// What the units of the portable layer share: the calling thread's last error
// and the hooks through which the fault controls reach the emulation. Each
// emulated call asks one hook per fault point and knows nothing else of the
// controls.
#ifndef PASSERELLE_POSIX_INTERNE_H
#define PASSERELLE_POSIX_INTERNE_H

#include "controles.h"
#include "plateforme.h"

namespace posix {

// The calling thread's last error code (derniere_erreur.cpp).
extern thread_local DWORD derniere_erreur;
inline void Echoue(DWORD code) { derniere_erreur = code; }

// Fault points (controles.cpp). Each counts one call on entry, whatever
// becomes of it, so that the Nth call is the Nth one the caller made.

// True when this global allocation or reallocation must be refused.
bool FauteMemoire();
// True, with the armed code set as the last error, when this call must fail.
bool FauteFichier(PlateformeAppelFichier appel);
// Records the cursor just made current, on whatever thread.
void NoteCurseur(HCURSOR curseur);

// The number of live global memory objects (memoire_globale.cpp).
long ObjetsVivants();

}  // namespace posix

#endif  // PASSERELLE_POSIX_INTERNE_H
