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
    std::mutex verrou;                            // the module's threads report at the same time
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

std::string appels_lisibles(const Lieux& l, bool retour, const char* retrait) {
    std::string t;
    if (!symbole_de(l.premier, retour).trouve()) return t;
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

namespace {

struct Appels {
    std::size_t n = 0;
    std::uintptr_t cadres[kCadresMax + 1];
};

struct Cache {
    std::mutex verrou;
    std::map<std::uint64_t, Appels> vus;  // the stack's signature -> its calls
};

Cache& cache() {
    static Cache c;
    return c;
}

// Words looked at above the module's call.
constexpr std::size_t kMotsSignes = 1024;
// The most signatures kept: past them every call is walked.
constexpr std::size_t kSignaturesMax = 4096;

}  // namespace

std::size_t appels_du_site(std::uintptr_t retour, std::uintptr_t* cadres, std::size_t n) {
    std::uintptr_t mots[kMotsSignes];
    const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::size_t m = copie_pile(sp, mots, kMotsSignes);
    // The slot that the module's call pushed is the last word that holds
    // the address: the frames below it (the library's, the simulator's)
    // keep copies of it as arguments and locals, the module's frames above
    // it do not hold it.
    std::size_t p = m;
    for (std::size_t i = 0; i < m; ++i)
        if (mots[i] == retour) p = i;
    if (p == m) return 0;
    // FNV-1a over each word of the module's code and its place.
    std::uint64_t signature = 14695981039346656037ull;
    const auto melange = [&signature](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            signature ^= (v >> (8 * i)) & 0xFF;
            signature *= 1099511628211ull;
        }
    };
    for (std::size_t i = p; i < m; ++i)
        if (dans_le_module(mots[i])) melange((static_cast<std::uint64_t>(i - p) << 32) | mots[i]);
    Cache& c = cache();
    {
        std::lock_guard<std::mutex> garde(c.verrou);
        const auto it = c.vus.find(signature);
        if (it != c.vus.end()) {
            const std::size_t k = it->second.n < n ? it->second.n : n;
            for (std::size_t i = 0; i < k; ++i) cadres[i] = it->second.cadres[i];
            return k;
        }
    }
    PileCopiee copie;
    copie.debut = sp;
    copie.mots = mots;
    copie.n = m;
    Appels a;
    a.n = parcourt_depuis(retour, sp + (p + 1) * sizeof(std::uintptr_t), &copie, a.cadres, kCadresMax + 1);
    std::lock_guard<std::mutex> garde(c.verrou);
    if (c.vus.size() < kSignaturesMax) c.vus[signature] = a;
    const std::size_t k = a.n < n ? a.n : n;
    for (std::size_t i = 0; i < k; ++i) cadres[i] = a.cadres[i];
    return k;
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
