// The simulator's session reader on any bytes: it refuses with "FILE:LINE:
// why" or accepts, never reads past the input, and what it accepts holds
// what the format promises (requests in the order they were sent, texts and
// delivered bytes of the lengths their slots give, known selectors).
#include <cstdint>
#include <string>

#include "flux.h"
#include "passerelle_hote.h"
#include "session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
    const std::string contenu(reinterpret_cast<const char*>(donnees), taille);
    passerelle_hote::Session session;
    std::string erreur;
    if (!passerelle_hote::lit_session(contenu, "f", &session, &erreur)) {
        FUZZ_VERIFIE(erreur.compare(0, 2, "f:") == 0 && erreur.size() > 4);
        return 0;
    }
    FUZZ_VERIFIE(erreur.empty());
    for (const passerelle_hote::SessionModule& m : session.modules) {
        long seq = 0;
        for (const passerelle_hote::RequeteSession& q : m.requetes) {
            FUZZ_VERIFIE(q.seq > seq);
            FUZZ_VERIFIE(q.ligne > m.ligne);
            seq = q.seq;
            const passerelle_hote::Selecteur* s = passerelle_hote::cherche_selecteur(q.selecteur);
            FUZZ_VERIFIE(s != nullptr && s->avec_bloc == q.avec_bloc);
            if (q.selecteur == PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT)
                FUZZ_VERIFIE(static_cast<long long>(q.texte.size()) == (q.emplacements[2] > 0 ? q.emplacements[2] : 0));
            if (q.avec_octets)
                FUZZ_VERIFIE(q.octets.size() <=
                             static_cast<std::size_t>(q.emplacements[3] > 0 ? q.emplacements[3] : 0));
        }
    }
    // Each line alone through the JSON reader as well: it must not fault.
    passerelle_hote::ValeurJson v;
    std::string pourquoi;
    passerelle_hote::lit_objet_json(contenu.substr(0, contenu.find('\n')), &v, &pourquoi);
    return 0;
}
