// The simulated host's installed header, with its selector table, as a
// module author's C++11 test includes it: this file builds at that level.
#include "passerelle_hote.h"

// Every line reached through the functions that the header defines.
int entete_cxx11_compte_lignes() {
    int n = 0;
    for (const passerelle_hote::Selecteur* s = passerelle_hote::debut_selecteurs();
         s != passerelle_hote::fin_selecteurs(); ++s)
        n += passerelle_hote::cherche_selecteur(s->numero) == s ? 1 : 0;
    return n;
}
