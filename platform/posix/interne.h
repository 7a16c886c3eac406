// What the units of the portable layer share: the calling thread's last error
// and the hooks through which the fault controls reach the emulation. Each
// emulated call asks one hook per fault point and knows nothing else of the
// controls.
#ifndef PASSERELLE_POSIX_INTERNE_H
#define PASSERELLE_POSIX_INTERNE_H

#include "controles.h"
#include "plateforme.h"

#include <stdint.h>
#include <type_traits>

namespace posix {

// Thread-local variables of the layer are reached without a call: the layer
// is loaded with the program (or beside the library, within the static TLS
// room that the loader keeps for that), never on its own.
#define PLATEFORME_TLS __attribute__((tls_model("initial-exec")))

// The calling thread's last error code (derniere_erreur.cpp).
extern thread_local DWORD derniere_erreur PLATEFORME_TLS;
inline void Echoue(DWORD code) { derniere_erreur = code; }

// Fault points (controles.cpp). Each counts one call on entry, whatever
// becomes of it, so that the Nth call is the Nth one the caller made.

// True when this global allocation or reallocation must be refused.
bool FauteMemoire();
// True when this malloc call of the library must give null.
bool FauteTas();
// True, with the armed code set as the last error, when this call must fail.
bool FauteFichier(PlateformeAppelFichier appel);
// True when every resize must move the object's bytes (a control the tests
// switch on); otherwise a resize stays in place where the allocator can.
bool ReallocationDeplace();
// Records the cursor just made current, on whatever thread.
void NoteCurseur(HCURSOR curseur);

// The number of live global memory objects (memoire_globale.cpp).
long ObjetsVivants();

// The journal (journal.cpp). journal_fil is the journal generation that this
// thread records for (0: none), so that a call made while nothing is recorded
// costs one thread-local test.
extern thread_local unsigned journal_fil PLATEFORME_TLS;
void Consigne(const char* fonction, uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t resultat);

// An argument or a result as the journal holds it: its bits, as passed.
template <typename T>
uintptr_t Mot(T valeur) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(valeur);
    else
        return static_cast<uintptr_t>(valeur);
}

// Journals one call of the calling thread, when it records; gives the result back.
template <typename R, typename A0 = uintptr_t, typename A1 = uintptr_t, typename A2 = uintptr_t,
          typename A3 = uintptr_t>
R Journal(const char* fonction, R resultat, A0 a0 = 0, A1 a1 = 0, A2 a2 = 0, A3 a3 = 0) {
    if (journal_fil) Consigne(fonction, Mot(a0), Mot(a1), Mot(a2), Mot(a3), Mot(resultat));
    return resultat;
}

}  // namespace posix

#endif  // PASSERELLE_POSIX_INTERNE_H
