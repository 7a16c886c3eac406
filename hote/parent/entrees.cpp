// The input files that can be read only once, copied by the parent.
#include "entrees.h"

#include "session.h"

#include <cstdio>

namespace passerelle_hote {

Entrees::~Entrees() {
    for (const std::string& c : copies_) std::remove(c.c_str());
}

bool Entrees::copie(Options* o) {
    for (std::string Options::*champ : {&Options::texte, &Options::reponses, &Options::rejeu}) {
        const std::string chemin = o->*champ;
        if (chemin.empty() || fichier_ordinaire(chemin)) continue;
        std::string contenu, erreur;
        // The host's text is one line as often as not: its bound is the file's.
        const std::size_t ligne = champ == &Options::texte ? kFichierMaximal : kLigneMaximale;
        if (!lit_lignes(chemin, &contenu, &erreur, ligne)) {
            std::fprintf(stderr, "passerelle-hote: %s\n", erreur.c_str());
            return false;
        }
        const std::string copie = fichier_temporaire(contenu);
        if (copie.empty()) {
            std::fprintf(stderr, "passerelle-hote: cannot keep a copy of %s, which can be read only once\n",
                         chemin.c_str());
            return false;
        }
        copies_.push_back(copie);
        o->copies.emplace_back(copie, chemin);
        o->*champ = copie;
    }
    return true;
}

const std::string& nom_donne(const Options& o, const std::string& chemin) {
    for (const auto& c : o.copies)
        if (c.first == chemin) return c.second;
    return chemin;
}

}  // namespace passerelle_hote
