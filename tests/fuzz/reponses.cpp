// The --answers reader on any text, against a model written from its rules:
// lines of SELECTOR ANSWER [SLOT1], '#' to the end of the line a comment,
// numbers in decimal (leading zeros too) or hex after 0x with an optional
// sign, every value from -2^31 to 2^32 - 1, selectors the library sends.
// The reader must accept exactly what the model accepts, name the first bad
// line, and queue the answers the model queues, in their order.
#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "flux.h"
#include "passerelle_hote.h"

namespace {

struct Attendue {
    long selecteur, valeur;
    bool avec_emplacement1;
    long emplacement1, ligne;
};

bool Espace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The value of a word, held at 2^40 past which nothing fits; false when it
// is not a number.
bool Nombre(const std::string& mot, int64_t* v) {
    std::size_t i = 0;
    const bool negatif = mot[0] == '-';
    if (mot[0] == '-' || mot[0] == '+') i = 1;
    const bool hex = mot.size() > i + 2 && mot[i] == '0' && (mot[i + 1] == 'x' || mot[i + 1] == 'X');
    if (hex) i += 2;
    if (i == mot.size()) return false;
    int64_t n = 0;
    for (; i < mot.size(); ++i) {
        const char c = mot[i];
        int chiffre;
        if (c >= '0' && c <= '9')
            chiffre = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            chiffre = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            chiffre = c - 'A' + 10;
        else
            return false;
        n = n * (hex ? 16 : 10) + chiffre;
        if (n > (int64_t{1} << 40)) n = int64_t{1} << 40;
    }
    *v = negatif ? -n : n;
    return true;
}

// The model: true with the answers, or false with the first bad line.
bool Modele(const std::string& texte, std::vector<Attendue>* attendues, long* mauvaise) {
    long numero = 0;
    std::size_t debut = 0;
    while (debut < texte.size()) {
        ++numero;
        std::size_t fin = texte.find('\n', debut);
        if (fin == std::string::npos) fin = texte.size();
        std::string ligne = texte.substr(debut, fin - debut);
        debut = fin + 1;
        ligne = ligne.substr(0, ligne.find('#'));
        std::vector<std::string> mots;
        std::string mot;
        for (char c : ligne) {
            if (!Espace(c)) mot += c;
            if (Espace(c) && !mot.empty()) mots.push_back(mot), mot.clear();
        }
        if (!mot.empty()) mots.push_back(mot);
        if (mots.empty()) continue;
        *mauvaise = numero;
        if (mots.size() < 2 || mots.size() > 3) return false;
        std::vector<int64_t> v;
        for (const std::string& m : mots) {
            int64_t n;
            if (!Nombre(m, &n) || n < -(int64_t{1} << 31) || n > (int64_t{1} << 32) - 1) return false;
            v.push_back(n);
        }
        if (!passerelle_hote::cherche_selecteur(static_cast<long>(v[0]))) return false;
        attendues->push_back(Attendue{static_cast<long>(v[0]), static_cast<long>(static_cast<uint32_t>(v[1])),
                                      v.size() == 3, v.size() == 3 ? static_cast<long>(static_cast<uint32_t>(v[2])) : 0,
                                      numero});
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    const std::string texte(reinterpret_cast<const char*>(octets), taille);
    std::istringstream entree(texte);
    passerelle_hote::Hote hote;
    std::string erreur;
    const bool lu = hote.lit_reponses(entree, &erreur, "f");

    std::vector<Attendue> attendues;
    long mauvaise = 0;
    const bool selon_modele = Modele(texte, &attendues, &mauvaise);
    FUZZ_VERIFIE(lu == selon_modele);
    if (!lu) {
        const std::string lieu = "f:" + std::to_string(mauvaise) + ": ";
        FUZZ_VERIFIE(erreur.compare(0, lieu.size(), lieu) == 0 && erreur.size() > lieu.size());
        return 0;
    }
    // Queued per selector, in selector order, each queue in line order.
    std::vector<Attendue> triees = attendues;
    std::stable_sort(triees.begin(), triees.end(),
                     [](const Attendue& a, const Attendue& b) { return a.selecteur < b.selecteur; });
    const std::vector<passerelle_hote::ReponseInutilisee> restes = hote.reponses_inutilisees();
    FUZZ_VERIFIE(restes.size() == triees.size());
    for (std::size_t i = 0; i < restes.size(); ++i) {
        FUZZ_VERIFIE(restes[i].selecteur == triees[i].selecteur);
        FUZZ_VERIFIE(restes[i].reponse.valeur == triees[i].valeur);
        FUZZ_VERIFIE(restes[i].reponse.avec_emplacement1 == triees[i].avec_emplacement1);
        FUZZ_VERIFIE(restes[i].reponse.emplacement1 == triees[i].emplacement1);
        FUZZ_VERIFIE(restes[i].reponse.ligne == triees[i].ligne);
    }
    return 0;
}
