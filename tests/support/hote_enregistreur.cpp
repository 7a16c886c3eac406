/*
 * Plays the host's side of a request. The constructor puts a context value and a callback address
 * in the host block; a call made through them reaches the static Rappel, which finds the object
 * from the context, records the call and then lets the script or the text service answer. A list
 * of live hosts, shared by all instances and without a lock, links context values to objects.
 * Moving the block switches between two places and leaves a counting callback in the old one.
 */
#include "hote_enregistreur.h"

#include <algorithm>
#include <cstring>

namespace test {

namespace {

// The live hosts, the last made at the end.
std::vector<HoteEnregistreur*>& Vivants() {
    static std::vector<HoteEnregistreur*> vivants;
    return vivants;
}

long AdresseRappel(long (*rappel)(long, long, TParametres*)) {
    return static_cast<long>(reinterpret_cast<unsigned long>(rappel));
}

}  // namespace

HoteEnregistreur::HoteEnregistreur() {
    Vivants().push_back(this);
    std::memset(blocs_, 0, sizeof blocs_);
    bloc_hote_ = &blocs_[0];
    bloc_hote_->Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = Contexte();
    bloc_hote_->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = AdresseRappel(&HoteEnregistreur::Rappel);
}

HoteEnregistreur::~HoteEnregistreur() {
    auto& vivants = Vivants();
    vivants.erase(std::remove(vivants.begin(), vivants.end(), this), vivants.end());
}

HoteEnregistreur* HoteEnregistreur::Trouve(long contexte) {
    const auto& vivants = Vivants();
    for (HoteEnregistreur* h : vivants)
        if (h->Contexte() == contexte) return h;
    return vivants.empty() ? nullptr : vivants.back();
}

// The object's address is its identity, which holds because hosts cannot be copied.
long HoteEnregistreur::Contexte() const { return static_cast<long>(reinterpret_cast<unsigned long>(this)); }

void HoteEnregistreur::DeplaceBloc() {
    TParametres& ancien = blocs_[courant_];
    courant_ = 1 - courant_;
    // The copy must precede the clearing, since it carries the context and the live callback to
    // the new place.
    blocs_[courant_] = ancien;
    std::memset(&ancien, 0, sizeof ancien);
    // The old place keeps the context so that RappelPerime can find the host whose counter it
    // raises.
    ancien.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = Contexte();
    ancien.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = AdresseRappel(&HoteEnregistreur::RappelPerime);
    bloc_hote_ = &blocs_[courant_];
}

size_t HoteEnregistreur::Nombre(long selecteur) const {
    size_t n = 0;
    for (const AppelHote& a : Appels) n += a.selecteur == selecteur;
    return n;
}

void HoteEnregistreur::ServeTexte(TParametres* bloc) const {
    long position = bloc->Emplacement[1];
    long capacite = bloc->Emplacement[3];
    long n = 0;
    if (position >= 0 && capacite > 0 && static_cast<size_t>(position) < Texte.size()) {
        size_t reste = Texte.size() - static_cast<size_t>(position);
        // The smaller of what is left and what fits: with 6 bytes of text, position 4 and capacity
        // 10, n is 2. No terminating zero is added.
        n = static_cast<long>(reste < static_cast<size_t>(capacite) ? reste : static_cast<size_t>(capacite));
        std::memcpy(Pointeur<char>(bloc->Emplacement[2]), Texte.data() + position, static_cast<size_t>(n));
    }
    bloc->Emplacement[0] = n;
}

long HoteEnregistreur::RappelPerime(long contexte, long, TParametres*) {
    if (HoteEnregistreur* hote = Trouve(contexte)) ++hote->AppelsBlocPerime;
    return 0;
}

long HoteEnregistreur::Rappel(long contexte, long selecteur, TParametres* bloc) {
    HoteEnregistreur* hote = Trouve(contexte);
    if (!hote) return 0;
    AppelHote appel{contexte, selecteur, bloc == nullptr, {}};
    if (bloc) std::memcpy(appel.emplacements.data(), bloc->Emplacement, sizeof bloc->Emplacement);
    // Recorded before any answer is written, so the slots are those the request sent.
    hote->Appels.push_back(appel);
    // A script replaces the text service entirely, even for 1026.
    if (hote->Script) {
        hote->Script(selecteur, bloc);
    } else if (selecteur == 1026 && bloc) {
        hote->ServeTexte(bloc);
    }
    // The callback's own result: distinct from every answer, so that a
    // request that returned it instead of slot 0 is caught.
    return 0x5EC0000 + selecteur;
}

}  // namespace test
