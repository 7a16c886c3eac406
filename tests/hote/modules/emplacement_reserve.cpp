// Sends 1001 with slot 6, a slot that is never written, set.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    TParametres bloc;
    EffaceBlocParametres(&bloc);
    bloc.Emplacement[1] = 5;
    bloc.Emplacement[6] = 0x1234;
    appelle_hote(hote, PASSERELLE_SELECTEUR_CHANGE_LIMITE, &bloc);
    return 0;
}
