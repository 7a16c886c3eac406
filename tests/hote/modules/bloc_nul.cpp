// Sends 1004, a selector with a block, with a null block address.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    return appelle_hote(hote, PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE, nullptr);
}
