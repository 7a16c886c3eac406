// The module that the channel's benchmark runs under the simulator: N rounds
// of three requests, 1004, 1009 of 100 bytes and 1026 (a window refill of
// the host's text). N comes from PASSERELLE_BANC_TOURS (1000 when unset).
#include "passerelle.h"

#include <cstdlib>

#if defined(_WIN32)
#define BANC_EXPORT extern "C" __declspec(dllexport)
#else
#define BANC_EXPORT extern "C" __attribute__((visibility("default")))
#endif

BANC_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    const char* n = std::getenv("PASSERELLE_BANC_TOURS");
    const long tours = n ? std::atol(n) : 1000;
    char texte[100];
    for (int i = 0; i < 100; ++i) texte[i] = static_cast<char>('a' + i % 26);
    CExtrait extrait(hote);
    for (long i = 0; i < tours; ++i) {
        AjouteElementTexte_x(hote, 1, i, 3);
        InsereTexteDirect_x(hote, texte, sizeof texte);
        // Alternate ends of the text: every read misses the window.
        extrait.Donne((i & 1) ? 8192 : 0, 64);
    }
    return 0;
}
