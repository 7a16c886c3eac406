// The simulator's shared driver: what does not depend on the platform
// around loading a module, counting its memory and reporting its crash.
#include "module.h"

#include "origine.h"
#include "passerelle_hote.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace passerelle_hote {

bool lit_fichier(const std::string& chemin, std::string* contenu) {
    std::ifstream f(chemin, std::ios::binary | std::ios::ate);
    if (!f) return false;
    // Sized first and read in place: a large file is held once, not twice.
    const std::streamoff taille = f.tellg();
    if (taille >= 0 && f.seekg(0)) {
        if (static_cast<unsigned long long>(taille) > contenu->max_size()) throw std::length_error("file too large");
        contenu->resize(static_cast<std::size_t>(taille));
        f.read(&(*contenu)[0], static_cast<std::streamsize>(taille));
        contenu->resize(static_cast<std::size_t>(f.gcount()));
        return true;
    }
    f.clear();
    f.seekg(0);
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
    std::mutex verrou;  // the module's threads allocate at the same time
    bool actifs = false;
    long vivants_au_debut = 0;
    std::map<void*, std::uintptr_t> tailles;  // object -> bytes asked for
    long anciens_liberes = 0;                 // objects made before the start, released since
};

Comptes& comptes() {
    static Comptes c;
    return c;
}

}  // namespace

void note_allocation(void* objet, std::uintptr_t octets) {
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    if (c.actifs) c.tailles[objet] = octets;
}

void note_reallocation(void* ancien, void* nouveau, std::uintptr_t octets, unsigned int drapeaux) {
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    if (!c.actifs || (drapeaux & kDrapeauModifie)) return;
    auto it = c.tailles.find(ancien);
    if (it == c.tailles.end()) return;
    c.tailles.erase(it);
    c.tailles[nouveau] = octets;
}

void note_liberation(void* objet) {
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    if (c.tailles.erase(objet) == 0 && c.actifs) ++c.anciens_liberes;
}

void commence_comptes() {
    installe_compteurs();
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    c.tailles.clear();
    c.anciens_liberes = 0;
    c.actifs = true;
    const long vivants = objets_vivants();
    c.vivants_au_debut = vivants < 0 ? 0 : vivants;
}

void restes(long* objets, long* octets) {
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    c.actifs = false;
    std::uintptr_t somme = 0;
    for (const auto& t : c.tailles) somme += t.second;
    *octets = static_cast<long>(somme);
    // What was made during the call and is still there: an object made
    // before it (by a static constructor) and released during it does not
    // make up for one left. The portable layer counts every object, those
    // it hands out directly too: beyond what the hooks saw, its own
    // objects made and left during the call are added.
    const long suivis = static_cast<long>(c.tailles.size());
    const long vivants = objets_vivants();
    const long directs = vivants >= 0 ? (vivants - c.vivants_au_debut) - (suivis - c.anciens_liberes) : 0;
    *objets = suivis + (directs > 0 ? directs : 0);
}

// ---------------------------------------------------------------------------
// Frames to the parent

namespace {

std::mutex verrou_canal;
std::atomic<bool> charge{false};
const Hote* hote_surveille = nullptr;

void entete(Trame genre, std::size_t n, char* e) {
    e[0] = genre;
    for (int i = 0; i < 4; ++i) e[1 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}

}  // namespace

void ecrit_trame(Trame genre, const char* octets, std::size_t n) {
    std::lock_guard<std::mutex> garde(verrou_canal);
    // One write per frame where it fits: each write is a system call, and
    // under Wine a slow one.
    static char tampon[8192];
    entete(genre, n, tampon);
    if (n <= sizeof tampon - 5) {
        std::memcpy(tampon + 5, octets, n);
        ecrit_canal_brut(tampon, n + 5);
        return;
    }
    ecrit_canal_brut(tampon, 5);
    ecrit_canal_brut(octets, n);
}

void ecrit_trame(Trame genre, const std::string& octets) { ecrit_trame(genre, octets.data(), octets.size()); }

void ecrit_trame(Trame genre, const char* debut, std::size_t n_debut, const char* suite, std::size_t n_suite) {
    char e[5];
    entete(genre, n_debut + n_suite, e);
    std::lock_guard<std::mutex> garde(verrou_canal);
    ecrit_canal_brut(e, sizeof e);
    ecrit_canal_brut(debut, n_debut);
    ecrit_canal_brut(suite, n_suite);
}

void ecrit_trame_lieu(Trame genre, const char* quoi, const char* ou) {
    char trame[1024];
    const long dernier = hote_surveille ? hote_surveille->dernier_numero() : 0L;
    const int n = std::snprintf(trame + 5, sizeof trame - 5, "%s\n%s\n%ld", quoi, ou, dernier);
    if (n <= 0) return;
    const std::size_t taille =
        static_cast<std::size_t>(n) < sizeof trame - 5 ? static_cast<std::size_t>(n) : sizeof trame - 6;
    entete(genre, taille, trame);
    // No lock: the thread that holds it may be the one that crashed.
    ecrit_canal_brut(trame, taille + 5);
}

bool module_charge() { return charge.load(); }
void note_module_charge() { charge.store(true); }

// ---------------------------------------------------------------------------
// Crashes

void arme_plantage(const Hote* hote) { hote_surveille = hote; }

void rapporte_plantage(const char* quoi, const void* lieu) {
    char ou[320];
    passerelle::DecritAdresse(lieu, ou, sizeof ou);
    ecrit_trame_lieu(kTramePlantage, quoi, ou);
    termine(3);
}

void rapporte_sonde(const void* lieu, bool sur_le_fil) {
    char ou[320];
    // While DllMain runs the loader's lock is held: another thread than the
    // one that holds it looks up no module.
    if (sur_le_fil || module_charge())
        passerelle::DecritAdresse(lieu, ou, sizeof ou);
    else
        std::snprintf(ou, sizeof ou, "0x%08lx, while the module was being loaded",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(lieu)));
    ecrit_trame_lieu(kTrameSonde, "probe", ou);
}

}  // namespace passerelle_hote
