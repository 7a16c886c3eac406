// The simulator's shared driver: what does not depend on the platform
// around loading a module, counting its memory and reporting its crash.
#include "module.h"

#include "origine.h"
#include "passerelle_hote.h"

#include <fstream>
#include <map>
#include <sstream>

namespace passerelle_hote {

bool lit_fichier(const std::string& chemin, std::string* contenu) {
    std::ifstream f(chemin, std::ios::binary);
    if (!f) return false;
    std::ostringstream o;
    o << f.rdbuf();
    *contenu = o.str();
    return true;
}

std::string dossier_de(const std::string& chemin) {
#if defined(_WIN32)
    const std::string::size_type barre = chemin.find_last_of("/\\");
#else
    const std::string::size_type barre = chemin.rfind('/');
#endif
    return barre == std::string::npos ? std::string(".") : chemin.substr(0, barre);
}

std::string minuscules(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool charge_verification(ChangeRapport* changer, std::string* chemin, std::string* erreur) {
    const std::string ici = dossier_programme();
    for (std::size_t i = 0; i < kNbDossiersVerification; ++i) {
        const std::string c = ici + kDossiersVerification[i] + kBibliothequePasserelle;
        if (!existe(c)) continue;
        if (!ouvre_verification(c, changer, erreur)) return false;
        *chemin = c;
        return true;
    }
#if defined(_WIN32)
    const char* dossier = "verification\\";
#else
    const char* dossier = "verification/";
#endif
    *erreur =
        std::string("no checking build of passerelle (") + dossier + kBibliothequePasserelle + ") beside the simulator";
    return false;
}

// ---------------------------------------------------------------------------
// Memory counts

namespace {

const unsigned int kDrapeauModifie = 0x80;  // GMEM_MODIFY: flags only, no resize

struct Comptes {
    bool actifs = false;
    long vivants_au_debut = 0;
    std::map<void*, std::uintptr_t> tailles;  // object -> bytes asked for
};

Comptes& comptes() {
    static Comptes c;
    return c;
}

}  // namespace

void note_allocation(void* objet, std::uintptr_t octets) {
    Comptes& c = comptes();
    if (c.actifs) c.tailles[objet] = octets;
}

void note_reallocation(void* ancien, void* nouveau, std::uintptr_t octets, unsigned int drapeaux) {
    Comptes& c = comptes();
    if (!c.actifs || (drapeaux & kDrapeauModifie)) return;
    auto it = c.tailles.find(ancien);
    if (it == c.tailles.end()) return;
    c.tailles.erase(it);
    c.tailles[nouveau] = octets;
}

void note_liberation(void* objet) { comptes().tailles.erase(objet); }

void commence_comptes() {
    installe_compteurs();
    Comptes& c = comptes();
    c.tailles.clear();
    c.actifs = true;
    const long vivants = objets_vivants();
    c.vivants_au_debut = vivants < 0 ? 0 : vivants;
}

void restes(long* objets, long* octets) {
    Comptes& c = comptes();
    c.actifs = false;
    std::uintptr_t somme = 0;
    for (const auto& t : c.tailles) somme += t.second;
    *octets = static_cast<long>(somme);
    // The portable layer counts every object, those it hands out directly too.
    const long vivants = objets_vivants();
    *objets = vivants >= 0 ? vivants - c.vivants_au_debut : static_cast<long>(c.tailles.size());
}

// ---------------------------------------------------------------------------
// Crashes

namespace {

const Hote* hote_surveille = nullptr;

}  // namespace

void arme_plantage(const Hote* hote) {
    hote_surveille = hote;
    installe_gestionnaire();
}

void rapporte_plantage(const char* quoi, const void* lieu) {
    char ou[320];
    passerelle::DecritAdresse(lieu, ou, sizeof ou);
    std::fflush(nullptr);
    char message[1024];
    const int n =
        std::snprintf(message, sizeof message, "passerelle-hote: the module crashed: %s, at %s, after request #%ld\n",
                      quoi, ou, hote_surveille ? hote_surveille->dernier_numero() : 0L);
    if (n > 0)
        ecrit_erreur(message,
                     static_cast<std::size_t>(n) < sizeof message ? static_cast<std::size_t>(n) : sizeof message - 1);
    termine(3);
}

}  // namespace passerelle_hote
