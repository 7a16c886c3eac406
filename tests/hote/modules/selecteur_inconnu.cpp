// Sends 1003, a selector that is never sent, straight to the callback, then
// a sound request.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    TParametres bloc;
    EffaceBlocParametres(&bloc);
    bloc.Emplacement[1] = 7;
    bloc.Emplacement[0] = 99;  // the host answers 0 over it
    appelle_hote(hote, 1003, &bloc);
    return bloc.Emplacement[0] + AjouteElementTexte_x(hote, 1, 2, 3);
}
