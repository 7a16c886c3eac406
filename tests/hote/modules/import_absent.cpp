// Declares DonneErreur_x with a long where the header has an int: the name it
// imports is one that passerelle does not export.
#include "commun.h"

short DonneErreur_x(long);

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres**) {
    ChangeErreur_x(0);
    return DonneErreur_x(0L);
}
