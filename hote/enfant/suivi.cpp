// The child's --replay and --coverage: each sends its frames to the parent,
// which writes them into the trace.
#include "suivi.h"

#include <cstdio>

#include "couverture.h"
#include "module.h"

namespace passerelle_hote {

// The session file is read on the first run only; later runs rewind the Rejeu already built from
// it.
bool Suivi::prepare(Hote* hote, std::string* erreur) {
    if (o_.rejeu.empty()) return true;
    if (rejeu_) {
        rejeu_->recommence();
    } else {
        Session session;
        if (!lit_session_rejeu(o_.rejeu, o_.session_rejeu, &session, erreur)) return false;
        rejeu_.reset(new Rejeu(std::move(session), static_cast<std::size_t>(o_.session_rejeu),
                               [this](const std::string& quoi) { ecart_ = quoi; }));
    }
    Rejeu* r = rejeu_.get();
    // The lambda holds a bare pointer, so rejeu_ must stay alive as long as this host may send
    // requests.
    hote->repond_avec([r](Requete& requete, TParametres* bloc, std::string& texte, Reponse& reponse) {
        r->repond(requete, bloc, texte, reponse);
    });
    return true;
}

// A failure here is only printed to standard error: the run goes on.
void Suivi::arme(const void* entree) {
    if (!o_.couverture) return;
    std::string erreur;
    couverture_ = arme_couverture(entree, &erreur);
    if (!couverture_) std::fprintf(stderr, "passerelle-hote: --coverage: %s\n", erreur.c_str());
}

void Suivi::apres(const Requete& r) {
    envoie_ecart();
    if (o_.couverture && r.nom_export) ++requetes_[{r.selecteur, r.nom_export}];
}

void Suivi::fin_de_tour(long derniere) {
    // This may fill ecart_ through the callback, but only if the run had no earlier difference, so
    // the send must follow it.
    if (rejeu_) rejeu_->termine(derniere);
    envoie_ecart();
}

void Suivi::termine(long derniere) {
    fin_de_tour(derniere);
    // requetes_ is not cleared between runs, so with --repeat these counts cover all of them.
    if (o_.couverture)
        ecrit_trame(kTrameCouverture, encode(MessageLigne{ligne_couverture(comptes_imports(), requetes_, o_.json)}));
}

void Suivi::envoie_ecart() {
    if (ecart_.empty()) return;
    ecrit_trame(kTrameEcart,
                encode(MessageEcart{ecart_, o_.json ? "{\"replay\": " + chaine_json(ecart_) + "}" : "!! " + ecart_}));
    // Emptied so that the call after the next request does not send the same difference again.
    ecart_.clear();
}

}  // namespace passerelle_hote
