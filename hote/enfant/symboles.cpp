// The shared part of the symbols: the places' syntax, the kept lookups and
// the one way every report writes a place with its function and line.
#include "symboles.h"

#include "diagnostic.h"
#include "passerelle_hote.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace passerelle_hote {

namespace {

struct Memoire {
    std::mutex verrou;  // the module's threads report at the same time
    std::map<std::string, std::string> fichiers;  // file name -> path
    std::map<std::pair<std::string, unsigned long>, Symbole> vus;
};

Memoire& memoire() {
    static Memoire m;
    return m;
}

// "name+0xoffset": the name and the offset looked up; false for any other
// text (an address in no module, an unknown place).
bool decoupe(const std::string& lieu, bool retour, std::string* nom, unsigned long* decalage) {
    const std::string::size_type plus = lieu.rfind("+0x");
    if (plus == std::string::npos || plus == 0 || lieu.size() - plus - 3 != 8) return false;
    char* fin = nullptr;
    const unsigned long d = std::strtoul(lieu.c_str() + plus + 3, &fin, 16);
    if (*fin != '\0' || (retour && d == 0)) return false;
    *nom = lieu.substr(0, plus);
    *decalage = retour ? d - 1 : d;
    return true;
}

// Looks up, for one file, the offsets not yet kept (the lock held).
void complete(Memoire& m, const std::string& nom, const std::vector<unsigned long>& decalages) {
    const auto f = m.fichiers.find(nom);
    std::vector<unsigned long> manquants;
    for (unsigned long d : decalages)
        if (!m.vus.count({nom, d})) manquants.push_back(d);
    if (manquants.empty()) return;
    std::vector<Symbole> s;
    if (f != m.fichiers.end()) s = cherche_symboles(f->second, manquants);
    for (std::size_t i = 0; i < manquants.size(); ++i) m.vus[{nom, manquants[i]}] = i < s.size() ? s[i] : Symbole();
}

std::string entier(long n) { return std::to_string(n); }

}  // namespace

std::string nom_de_fichier(const std::string& chemin) {
    const std::string::size_type barre = chemin.find_last_of("/\\");
    return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

Lieux lit_lieux(const std::string& texte) {
    Lieux l;
    std::string::size_type debut = texte.find('|');
    l.premier = texte.substr(0, debut);
    while (debut != std::string::npos) {
        const std::string::size_type fin = texte.find('|', debut + 1);
        l.appels.push_back(texte.substr(debut + 1, fin == std::string::npos ? fin : fin - debut - 1));
        debut = fin;
    }
    return l;
}

void connait_fichier(const std::string& chemin) {
    Memoire& m = memoire();
    std::lock_guard<std::mutex> garde(m.verrou);
    m.fichiers[nom_de_fichier(chemin)] = chemin;
}

void prepare_symboles(const std::vector<std::pair<std::string, bool>>& lieux) {
    std::map<std::string, std::vector<unsigned long>> par_fichier;
    for (const auto& l : lieux) {
        std::string nom;
        unsigned long d = 0;
        if (decoupe(l.first, l.second, &nom, &d)) par_fichier[nom].push_back(d);
    }
    Memoire& m = memoire();
    std::lock_guard<std::mutex> garde(m.verrou);
    for (const auto& f : par_fichier) complete(m, f.first, f.second);
}

Symbole symbole_de(const std::string& lieu, bool retour) {
    std::string nom;
    unsigned long d = 0;
    if (!decoupe(lieu, retour, &nom, &d)) return Symbole();
    Memoire& m = memoire();
    std::lock_guard<std::mutex> garde(m.verrou);
    if (!m.fichiers.count(nom)) return Symbole();
    complete(m, nom, {d});
    return m.vus[{nom, d}];
}

std::string lieu_lisible(const std::string& lieu, bool retour) {
    const Symbole s = symbole_de(lieu, retour);
    if (!s.trouve()) return lieu;
    std::string t = lieu + " (" + (s.fonction.empty() ? std::string("?") : s.fonction);
    if (s.ligne > 0) t += ", " + nom_de_fichier(s.fichier) + ":" + entier(s.ligne);
    return t + ")";
}

std::string appels_lisibles(const Lieux& l, const char* retrait) {
    std::string t;
    if (!symbole_de(l.premier, false).trouve() && !symbole_de(l.premier, true).trouve()) return t;
    for (const std::string& a : l.appels) t += std::string(retrait) + "called from " + lieu_lisible(a, true) + "\n";
    return t;
}

namespace {

std::string membres(const Symbole& s) {
    if (!s.trouve()) return std::string();
    std::string t = ", \"function\": " + (s.fonction.empty() ? std::string("null") : chaine_json(s.fonction));
    if (s.ligne > 0)
        t += ", \"file\": " + chaine_json(s.fichier) + ", \"line\": " + entier(s.ligne);
    else
        t += ", \"file\": null, \"line\": null";
    return t;
}

}  // namespace

std::string champs_json(const Lieux& l, bool retour) {
    const Symbole s = symbole_de(l.premier, retour);
    if (!s.trouve()) return std::string();
    std::string t = membres(s) + ", \"frames\": [";
    for (std::size_t i = 0; i < l.appels.size(); ++i)
        t += std::string(i ? ", " : "") + "{\"at\": " + chaine_json(l.appels[i]) +
             membres(symbole_de(l.appels[i], true)) + "}";
    return t + "]";
}

void ecrit_appels(const std::uintptr_t* cadres, std::size_t n, std::uintptr_t depuis, char* t, std::size_t taille) {
    std::size_t i = 0;
    if (depuis) {
        while (i < n && cadres[i] != depuis) ++i;
        if (i == n) return;
        ++i;
    } else {
        while (i < n && !dans_le_module(cadres[i])) ++i;
    }
    std::size_t ecrits = 0, longueur = std::strlen(t);
    for (; i < n && ecrits < kCadresMax && dans_le_module(cadres[i]); ++i, ++ecrits) {
        char lieu[320];
        decrit(cadres[i], lieu, sizeof lieu);
        const int m = std::snprintf(t + longueur, taille - longueur, "|%s", lieu);
        if (m <= 0 || static_cast<std::size_t>(m) >= taille - longueur) {
            t[longueur] = '\0';
            return;
        }
        longueur += static_cast<std::size_t>(m);
    }
}

}  // namespace passerelle_hote
