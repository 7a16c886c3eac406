// Needs a library of its own (libaide_absente.so) that is neither beside it
// nor on the system's search path: the host build's case of a runtime
// library left out.
#include "commun.h"

extern "C" long aide_double(long);

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    return aide_double(AjouteElementTexte_x(hote, 1, 2, 3));
}
