// A module that breaks one limit of the library: it removes an element from
// an empty list. The normal library does nothing and the run is clean; under
// the checking build the removal is reported, from the marked line.
#include <passerelle.h>

extern "C" __declspec(dllexport) long __cdecl ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 0, 0);
    void* liste = ListeICreer(4, 2);
    if (!liste) return -1;
    ListeIRetireElement(liste, 0);  // the broken limit
    DisposHandle_x(static_cast<char**>(liste));
    return 0;
}
