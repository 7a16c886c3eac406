// Leaves one block of each kind unreleased, each made after a different
// request, and releases a pointer block of its own.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    char* libere = NewPtr_x(8);
    DisposPtr_x(libere);
    char* p = NewPtr_x(20);
    AjouteElementTexte_x(hote, 1, 2, 3);
    char** h = NewHandle_x(10);
    AjouteElementTexte_x(hote, 1, 2, 3);
    void* liste = ListeICreer(8, 4);
    // The reader's object is the module's own memory; its buffer is the
    // library's.
    CExtrait* lecteur = new CExtrait(hote);
    return p && h && liste && lecteur ? 0 : -1;
}
