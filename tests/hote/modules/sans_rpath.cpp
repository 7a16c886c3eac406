// A plain sound module, built to live in a folder of its own, with nothing
// that tells the loader where passerelle is.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) { return AjouteElementTexte_x(hote, 1, 2, 3); }
