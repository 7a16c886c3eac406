// The simulator's shared driver: what does not depend on the platform
// around loading a module, counting its memory and reporting its crash.
#include "module.h"

#include "diagnostic.h"
#include "symboles.h"

#include "memoire_sure.h"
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
    std::ifstream f;
    if (!ouvre_en_lecture(chemin, &f, std::ios::binary | std::ios::ate)) return false;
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

bool charge_enregistrement(const std::string& session, std::string* erreur) {
    if (!change_variable("PASSERELLE_ENREGISTREMENT", session)) {
        *erreur = "--record: cannot pass the session's name to the recording build";
        return false;
    }
    const std::string ici = dossier_programme();
    for (std::size_t i = 0; i < kNbDossiersEnregistrement; ++i) {
        const std::string c = ici + kDossiersEnregistrement[i] + kBibliothequePasserelle;
        if (!existe(c)) continue;
        if (precharge(c)) return true;
        *erreur = "--record: " + c + " cannot be loaded";
        return false;
    }
    *erreur = std::string("--record: no recording build of passerelle (enregistrement/") + kBibliothequePasserelle +
              ") beside the simulator";
    return false;
}

// ---------------------------------------------------------------------------
// Memory counts

namespace {

// The host whose last request number a record or a crash names.
const Hote* hote_surveille = nullptr;

const unsigned int kDrapeauModifie = 0x80;  // GMEM_MODIFY: flags only, no resize

// What is known of a live object: its bytes, how it was made, and the call
// of the module that made it.
struct Objet {
    std::uintptr_t octets = 0;
    unsigned int drapeaux = 0;
    unsigned long ordre = 0;
    Site site;
    std::uintptr_t cadres[kCadresMax + 8];  // the stack when it was made, innermost first
    std::size_t n_cadres = 0;
    std::string fabrique;  // the export, as the checking build names it
    long apres = 0;
};

// Under --verify: the checking build's call in progress.
std::atomic<AppelEnCours> appel_en_cours{nullptr};

// Who makes an object: the checking build's call in progress where it says
// one, else what the stack shows.
void note_site(Objet* o) {
    const std::size_t place = sizeof o->cadres / sizeof o->cadres[0];
    if (kParcoursRapide) o->n_cadres = parcourt_pile(nullptr, nullptr, o->cadres, place);
    if (const AppelEnCours f = appel_en_cours.load()) {
        void* appelant = nullptr;
        const char* nom = f(&appelant);
        if (nom && appelant) {
            o->fabrique = nom;
            o->site.retour_module = reinterpret_cast<std::uintptr_t>(appelant);
        }
    }
    if (o->fabrique.empty()) o->site = site_courant();
    if (!kParcoursRapide && o->site.retour_module)
        o->n_cadres = appels_du_site(o->site.retour_module, o->cadres, place);
}

struct Comptes {
    std::mutex verrou;  // the module's threads allocate at the same time
    bool actifs = false;
    unsigned long ordre = 0;
    std::map<void*, Objet> tailles;  // object -> what is known of it
};

Comptes& comptes() {
    static Comptes c;
    return c;
}

const unsigned int kDrapeauMobile = 0x02;  // GMEM_MOVEABLE: a handle's data

bool commence_par(const std::string& s, const char* debut) { return s.compare(0, std::strlen(debut), debut) == 0; }

// An object as a block: who made it, and its size as a pointer block.
BlocRestant bloc_de(const Objet& o) {
    BlocRestant b;
    char t[320];
    nom_export(o.site.dans_passerelle, t, sizeof t);
    b.fabrique = o.fabrique.empty() ? t : o.fabrique;
    if (o.site.retour_module) {
        char chaine[kCadresMax * 320 + 1];
        decrit(o.site.retour_module, chaine, sizeof chaine);
        // The calls above the module's call, when the walk went through it.
        ecrit_appels(o.cadres, o.n_cadres, o.site.retour_module, chaine, sizeof chaine);
        b.appelant = chaine;
    }
    b.apres = o.apres;
    b.genre = commence_par(b.fabrique, "CExtrait") ? "reader's buffer" : "pointer block";
    b.taille = static_cast<long>(o.octets >= sizeof(void*) ? o.octets - sizeof(void*) : o.octets);
    return b;
}

// The library's blocks among the objects left: a handle is a fixed record
// of a MaitreHandle's size made just before its movable data by the same
// call; a pointer block is a fixed object one word longer than asked. The
// export that made a block names a list or a reader's buffer.
std::vector<BlocRestant> classe_restes(const std::map<void*, Objet>& objets) {
    std::map<unsigned long, const Objet*> par_ordre;
    for (const auto& o : objets) par_ordre[o.second.ordre] = &o.second;
    std::vector<BlocRestant> blocs;
    const Objet* maitre = nullptr;  // a record not yet paired with its data
    for (const auto& p : par_ordre) {
        const Objet& o = *p.second;
        if (!(o.drapeaux & kDrapeauMobile)) {
            if (maitre) blocs.push_back(bloc_de(*maitre));
            maitre = nullptr;
            // Held until the next object says whether it is a handle's record.
            if (o.octets == sizeof(MaitreHandle))
                maitre = &o;
            else
                blocs.push_back(bloc_de(o));
            continue;
        }
        BlocRestant b = bloc_de(o);
        const bool apparie = maitre && maitre->site.retour_module == o.site.retour_module;
        b.genre = commence_par(b.fabrique, "ListeI") ? "list" : apparie ? "handle" : "handle's data";
        b.taille = static_cast<long>(o.octets);
        if (apparie) maitre = nullptr;
        blocs.push_back(b);
    }
    if (maitre) blocs.push_back(bloc_de(*maitre));
    return blocs;
}

}  // namespace

void note_appel_en_cours(AppelEnCours f) { appel_en_cours.store(f); }

void note_allocation(void* objet, std::uintptr_t octets, unsigned int drapeaux) {
    Comptes& c = comptes();
    {
        std::lock_guard<std::mutex> garde(c.verrou);
        if (!c.actifs) return;
    }
    // The stack is read outside the lock: other threads allocate meanwhile.
    Objet o;
    o.octets = octets;
    o.drapeaux = drapeaux;
    note_site(&o);
    o.apres = hote_surveille ? hote_surveille->dernier_numero() : 0L;
    std::lock_guard<std::mutex> garde(c.verrou);
    if (!c.actifs) return;
    o.ordre = ++c.ordre;
    c.tailles[objet] = o;
}

void note_reallocation(void* ancien, void* nouveau, std::uintptr_t octets, unsigned int drapeaux) {
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    if (!c.actifs || (drapeaux & kDrapeauModifie)) return;
    auto it = c.tailles.find(ancien);
    if (it == c.tailles.end()) return;
    Objet o = it->second;
    o.octets = octets;
    c.tailles.erase(it);
    c.tailles[nouveau] = o;
}

void note_liberation(void* objet) {
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    c.tailles.erase(objet);
}

void commence_comptes() {
    installe_compteurs();
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    c.tailles.clear();
    c.actifs = true;
}

void restes(long* objets, long* octets, std::vector<BlocRestant>* blocs) {
    Comptes& c = comptes();
    std::lock_guard<std::mutex> garde(c.verrou);
    c.actifs = false;
    std::uintptr_t somme = 0;
    for (const auto& t : c.tailles) somme += t.second.octets;
    if (blocs) *blocs = classe_restes(c.tailles);
    *octets = static_cast<long>(somme);
    // What was made during the call and is still there, on both builds:
    // an object made before it (by a static constructor) and released
    // during it makes up for none left, as a count of live objects would.
    *objets = static_cast<long>(c.tailles.size());
}

// ---------------------------------------------------------------------------
// Frames to the parent

namespace {

std::mutex verrou_canal;
std::atomic<bool> charge{false};
Canal* canal = nullptr;
std::uint32_t jeton = 0;  // kept here: the module may write over the mapping

// A frame under the lock already held.
void ecrit_trame_tenue(Trame genre, const char* octets, std::size_t n) {
    if (!canal) return;
    char e[kTailleEnteteTrame];
    entete_trame(genre, n, jeton, e);
    ecrit_anneau(canal, e, sizeof e, patiente);
    ecrit_anneau(canal, octets, n, patiente);
}

// Set once the end frame is written: the parent's end record has started.
bool fin_ecrite = false;

}  // namespace

bool branche_canal(const std::string& nom) {
    Canal* c = ouvre_canal(nom);
    if (!c || c->magie != kMagieCanal) return false;
    jeton = c->jeton;
    canal = c;
    return true;
}

void ecrit_trame(Trame genre, const char* octets, std::size_t n) {
    {
        std::lock_guard<std::mutex> garde(verrou_canal);
        if (!fin_ecrite) {
            ecrit_trame_tenue(genre, octets, n);
            return;
        }
    }
    // A thread of the module's that goes on once the end is written: it
    // waits for the process's end, so that nothing follows the end record.
    suspend_fil();
}

void ecrit_trame(Trame genre, const std::string& octets) { ecrit_trame(genre, octets.data(), octets.size()); }

void ecrit_fin_et_texte(const MessageFin& fin, const char* texte, std::size_t n) {
    const std::string f = encode(fin);
    std::lock_guard<std::mutex> garde(verrou_canal);
    ecrit_trame_tenue(kTrameFin, f.data(), f.size());
    fin_ecrite = true;
    // In pieces: the text, of any size, is not copied whole.
    const std::size_t morceau = 32768;
    for (std::size_t p = 0; p < n; p += morceau)
        ecrit_trame_tenue(kTrameTexte, texte + p, n - p < morceau ? n - p : morceau);
}

void ecrit_trame_lieu(Trame genre, const char* quoi, const char* ou) {
    char trame[kTaillePlace];
    const long dernier = hote_surveille ? hote_surveille->dernier_numero() : 0L;
    std::size_t taille = encode_lieu(quoi, ou, dernier, trame + kTailleEnteteTrame, sizeof trame - kTailleEnteteTrame);
    // A place too long for the frame loses the outermost calls of its chain
    // ("place|call|call"), not the frame.
    char court[kTaillePlace];
    std::snprintf(court, sizeof court, "%s", ou);
    for (char* barre = std::strrchr(court, '|'); taille == 0 && barre; barre = std::strrchr(court, '|')) {
        *barre = '\0';
        taille = encode_lieu(quoi, court, dernier, trame + kTailleEnteteTrame, sizeof trame - kTailleEnteteTrame);
    }
    if (taille == 0 || !canal) return;
    entete_trame(genre, taille, jeton, trame);
    // No lock: the thread that holds it may be the one that crashed. A place
    // of its own, which the parent reads even once this process is gone.
    depose_place(canal, genre == kTramePlantage || genre == kTrameAppel, trame, taille + kTailleEnteteTrame);
}

namespace {

std::atomic<DecritAcces> decrit_acces_verification{nullptr};

}  // namespace

void note_decrit_acces(DecritAcces f) { decrit_acces_verification.store(f); }

bool decrit_acces(const void* adresse, bool ecriture, char* quoi, std::size_t taille) {
    const DecritAcces f = decrit_acces_verification.load();
    if (!f || !f(adresse, ecriture ? 1 : 0, quoi, static_cast<unsigned long>(taille))) return false;
    // No lock, as for the crash's own frame, and in one of the crash's places.
    char trame[kTaillePlace];
    const std::size_t n = encode_ligne(quoi, trame + kTailleEnteteTrame, sizeof trame - kTailleEnteteTrame);
    if (n > 0 && canal) {
        entete_trame(kTrameAcces, n, jeton, trame);
        depose_place(canal, true, trame, n + kTailleEnteteTrame);
    }
    return true;
}

namespace {
std::atomic<bool> entree_en_cours{false};
}  // namespace

void note_entree(bool en_cours) { entree_en_cours.store(en_cours); }

void entree_rendue() {
    note_entree(false);
    // Before anything allocates: a module that wrote past its blocks would
    // make the host's next allocation crash or hang.
    verifie_tas();
}

namespace {
std::atomic<bool> plantage_en_cours{false};
}  // namespace

void note_plantage_en_cours() { plantage_en_cours.store(true); }

void rapporte_fin_du_fil() {
    if (!entree_en_cours.load() || plantage_en_cours.load()) return;
    ecrit_trame(kTrameFinModule, encode(MessageLigne{"the module ended the thread that ran its entry"}));
    termine(3);
}

void verifie_tas() {
    char quel[160];
    if (!tas_endommage(quel, sizeof quel)) return;
    char texte[224];
    std::snprintf(texte, sizeof texte, "the heap is damaged (%s)", quel);
    // In a place of the crash's: the ring's lock or the allocator may be
    // what the damage broke.
    char trame[kTaillePlace];
    const std::size_t n = encode_ligne(texte, trame + kTailleEnteteTrame, sizeof trame - kTailleEnteteTrame);
    if (n > 0 && canal) {
        entete_trame(kTrameFinModule, n, jeton, trame);
        depose_place(canal, true, trame, n + kTailleEnteteTrame);
    }
    termine(3);
}

bool module_charge() { return charge.load(); }
void note_module_charge() { charge.store(true); }

// ---------------------------------------------------------------------------
// Crashes

void arme_plantage(const Hote* hote) { hote_surveille = hote; }

namespace {

// A fault in the host's own copy of the module's bytes: another thread of the
// module's took them away after they were checked. The place is that copy,
// not the C runtime routine that made it; the process ends here.
void plantage_dans_une_copie(const char* quoi) {
    if (!passerelle::CopieEnCours()) return;
    ecrit_trame_lieu(kTramePlantage, quoi, "the host's copy of the module's bytes, which went away meanwhile");
    termine(3);
}

}  // namespace

void rapporte_plantage(const char* quoi, const void* lieu, std::uintptr_t pile, const void* contexte) {
    note_plantage_en_cours();
    // A crash of a damaged heap is told as the damage, the same verdict as
    // when the entry returns over it; and placing the crash could allocate.
    verifie_tas();
    static char ou[kCadresMax * 320 + 1];
    static std::uintptr_t cadres[64];
    const auto pc = reinterpret_cast<std::uintptr_t>(lieu);
    // Said first with the bare address: placing it reads the loader's tables,
    // which a module that damaged its heap may have broken too; should that
    // end the process, the parent keeps this frame.
    std::snprintf(ou, sizeof ou, "0x%08lx", static_cast<unsigned long>(pc));
    ecrit_trame_lieu(kTramePlantage, quoi, ou);
    plantage_dans_une_copie(quoi);
    // The walk from the unwind tables, when the fault's frame is in it.
    std::size_t n = codes_connus() ? parcourt_pile(contexte, nullptr, cadres, sizeof cadres / sizeof cadres[0]) : 0;
    std::size_t i = 0;
    while (i < n && cadres[i] != pc) ++i;
    n = i < n ? n - i : 0;
    const std::uintptr_t* depuis_pc = cadres + i;
    if (pile && codes_connus() && !dans_le_module(pc)) {
        Site s = site_de_pile(pc, pile);
        // The walk names the export really running: the last frame of the
        // library's before the module's (a stale word of the stack misleads
        // the scan, not the walk).
        std::size_t j = 0;
        while (j < n && !dans_le_module(depuis_pc[j])) ++j;
        if (j < n) {
            // An export that jumps on to the C runtime leaves no frame: the
            // scan's export stands when it found the same call.
            if (s.retour_module != depuis_pc[j]) s.dans_passerelle = 0;
            s.retour_module = depuis_pc[j];
            for (std::size_t k = 0; k < j; ++k)
                if (dans_passerelle(depuis_pc[k])) s.dans_passerelle = depuis_pc[k];
        }
        if (s.retour_module) {
            char fabrique[200];
            nom_export(s.dans_passerelle, fabrique, sizeof fabrique);
            decrit(s.retour_module, ou, sizeof ou);
            ecrit_appels(depuis_pc, n, s.retour_module, ou, sizeof ou);
            ecrit_trame_lieu(kTrameAppel, fabrique, ou);
        }
    }
    passerelle::DecritAdresse(lieu, ou, sizeof ou);
    if (dans_le_module(pc)) ecrit_appels(depuis_pc, n, pc, ou, sizeof ou);
    ecrit_trame_lieu(kTramePlantage, quoi, ou);
    termine(3);
}

namespace {

// The module's call that the scan of a stopped thread's stack finds, or 0.
std::uintptr_t appel_par_la_pile(std::uintptr_t pc, std::uintptr_t pile, const PileCopiee* copie) {
    if (!pile || !codes_connus()) return 0;
    return (copie ? site_de_copie(pc, copie->mots, copie->n) : site_de_pile(pc, pile)).retour_module;
}

}  // namespace

namespace {

// A thread stuck in a damaged allocator: the place is not looked up (that
// may allocate), the damage is said.
bool sonde_dans_tas_endommage(std::uintptr_t pc) {
    char quel[160], ou[320];
    if (!tas_endommage(quel, sizeof quel)) return false;
    std::snprintf(ou, sizeof ou, "0x%08lx, in a damaged heap (%s)", static_cast<unsigned long>(pc), quel);
    ecrit_trame_lieu(kTrameSonde, "probe", ou);
    return true;
}

}  // namespace

void rapporte_sonde(const void* lieu, bool sur_le_fil, std::uintptr_t pile, const void* contexte,
                    const PileCopiee* copie) {
    static char ou[kCadresMax * 320 + 1];
    static std::uintptr_t cadres[64];
    const auto pc = reinterpret_cast<std::uintptr_t>(lieu);
    // The module's thread may hold the loader's lock (in DllMain, at load or
    // unload): another thread names a place in the module without the loader,
    // and looks up no other module.
    if (sonde_dans_tas_endommage(pc)) return;
    if (!sur_le_fil && !module_charge()) {
        if (!decrit_sans_chargeur(lieu, ou, sizeof ou))
            std::snprintf(ou, sizeof ou, "0x%08lx, while the module was being loaded", static_cast<unsigned long>(pc));
        ecrit_trame_lieu(kTrameSonde, "probe", ou);
        return;
    }
    std::size_t n = codes_connus() ? parcourt_pile(contexte, copie, cadres, sizeof cadres / sizeof cadres[0]) : 0;
    std::size_t i = 0;
    while (i < n && cadres[i] != pc) ++i;
    n = i < n ? n - i : 0;
    // A thread stopped inside a request (in the library, the host, the
    // transport) is placed at the module's call that led there.
    std::size_t j = 0;
    while (j < n && !dans_le_module(cadres[i + j])) ++j;
    const char* quoi = "probe";
    if (n && j < n) {
        decrit(cadres[i + j], ou, sizeof ou);
        ecrit_appels(cadres + i, n, cadres[i + j], ou, sizeof ou);
        if (j > 0) quoi = "call";
    } else if (const std::uintptr_t appel = appel_par_la_pile(pc, pile, copie)) {
        // The walk did not come out of the system's frames (a thread stopped
        // in a system call): the scan finds the module's call, and the walk
        // starts again from the word that holds it.
        decrit(appel, ou, sizeof ou);
        static std::uintptr_t lus[16384];
        const std::uintptr_t* mots = copie ? copie->mots : lus;
        const std::size_t m = copie ? copie->n : copie_pile(pile, lus, sizeof lus / sizeof lus[0]);
        std::size_t k = 0;
        while (k < m && mots[k] != appel) ++k;
        if (k < m) {
            n = parcourt_depuis(appel, pile + (k + 1) * sizeof(std::uintptr_t), copie, cadres,
                                sizeof cadres / sizeof cadres[0]);
            ecrit_appels(cadres, n, appel, ou, sizeof ou);
        }
        quoi = "call";
    } else if (sur_le_fil || !decrit_sans_chargeur(lieu, ou, sizeof ou)) {
        passerelle::DecritAdresse(lieu, ou, sizeof ou);
    }
    ecrit_trame_lieu(kTrameSonde, quoi, ou);
}

}  // namespace passerelle_hote
