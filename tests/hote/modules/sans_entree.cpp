// Exports its entry under another name than ModuleMain.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL Principal(TParametres** hote) { return AjouteElementTexte_x(hote, 1, 2, 3); }
