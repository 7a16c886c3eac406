// The registry of live blocks, handles and lists, the tests made against it,
// and the reports.
#include "verification/registre.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

static_assert(sizeof(TViolation) == 28, "a report is seven 32-bit fields");

namespace passerelle::verification {

namespace {

struct Entree {
    Genre genre;
    long taille;           // a pointer block's size; a handle's Taille
    MaitreHandle maitre;   // a handle's record as the library left it
    short taille_element;  // a list's, as made
    long nb_elements;      // a list's, as the list functions left it
};

// How many released keys are remembered, to tell a second release from a
// foreign address.
constexpr size_t kLiberesRetenus = 4096;

struct Registre {
    std::mutex verrou;
    std::unordered_map<uintptr_t, Entree> vivants;
    std::map<uintptr_t, uintptr_t> etendues;  // first byte -> key, non-empty blocks only
    // Released keys, each with the number of its release, oldest first.
    std::unordered_map<uintptr_t, std::pair<Genre, unsigned long>> liberes;
    std::deque<std::pair<uintptr_t, unsigned long>> ordre_liberes;
    unsigned long nb_liberations = 0;
};

// Made once and never destroyed: a caller may still release a block from its
// own exit-time code.
Registre& R() {
    static Registre* registre = new Registre;
    return *registre;
}

std::atomic<unsigned> generation{0};
std::atomic<long> rapports{0};
std::atomic<TRapportVerification> fonction_rapport{nullptr};
std::atomic<void*> contexte_rapport{nullptr};

uintptr_t Cle(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// An address as reports write it: eight hex digits, the same on every build.
unsigned long Adresse(const void* p) { return static_cast<unsigned long>(Cle(p)); }

const char* NomGenre(Genre g) {
    switch (g) {
        case Genre::Pointeur: return "a pointer block from NewPtr_x";
        case Genre::Handle: return "a handle from NewHandle_x";
        case Genre::Liste: return "a list from ListeICreer";
    }
    return "?";
}

// Where an entry's bytes start: a pointer block at its key, a handle at its
// data as the library left it.
uintptr_t Debut(uintptr_t cle, const Entree& e) {
    return e.genre == Genre::Pointeur ? cle : reinterpret_cast<uintptr_t>(e.maitre.Donnees);
}

// Under the lock: the data range of an entry.
void RetireEtendue(Registre& r, uintptr_t cle, const Entree& e) {
    auto it = r.etendues.find(Debut(cle, e));
    if (it != r.etendues.end() && it->second == cle) r.etendues.erase(it);
}

void AjouteEtendue(Registre& r, uintptr_t cle, const Entree& e) {
    const uintptr_t debut = Debut(cle, e);
    if (debut != 0 && e.taille > 0) r.etendues[debut] = cle;
}

// Under the lock: takes a handle's record (and a list's count) from its memory.
void Relit(Entree& e, char** h) {
    std::memcpy(&e.maitre, h, sizeof e.maitre);
    e.taille = e.maitre.Taille;
    if (e.genre == Genre::Liste && e.maitre.Donnees && e.taille >= static_cast<long>(sizeof(EnteteListeI)))
        e.nb_elements = reinterpret_cast<const EnteteListeI*>(e.maitre.Donnees)->NbElements;
}

}  // namespace

void Appel::Signale(const char* argument, const char* limite, ...) {
    viole_ = true;
    char texte[256];
    va_list args;
    va_start(args, limite);
    std::vsnprintf(texte, sizeof texte, limite, args);
    va_end(args);

    Origine origine;
    const bool trouvee = TrouveOrigine(appelant_, origine);
    char lieu[300];
    DecritOrigine(origine, trouvee, lieu, sizeof lieu);
    // What the interface gives for a caller in no module.
    if (!trouvee) std::snprintf(origine.module, sizeof origine.module, "?");
    const long precedentes = rapports.fetch_add(1);
    char ligne[640];
    std::snprintf(ligne, sizeof ligne, "passerelle: %s, %s: %s; called from %s; %ld earlier report%s", nom_, argument,
                  texte, lieu, precedentes, precedentes == 1 ? "" : "s");
    EcritLigne(ligne);
    if (TRapportVerification f = fonction_rapport.load()) {
        const TViolation violation{nom_, argument, texte, origine.module, origine.decalage, precedentes, ligne};
        f(contexte_rapport.load(), &violation);
    }
}

void NoteNouveau(void* cle, Genre genre, long taille) {
    if (!cle) return;
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    const uintptr_t k = Cle(cle);
    if (auto it = r.liberes.find(k); it != r.liberes.end()) r.liberes.erase(it);
    if (auto it = r.vivants.find(k); it != r.vivants.end()) {
        // The same address again: whatever held it was released behind our back.
        RetireEtendue(r, k, it->second);
        r.vivants.erase(it);
    }
    Entree e{genre, taille, {}, 0, 0};
    if (genre != Genre::Pointeur) {
        Relit(e, static_cast<char**>(cle));
        if (genre == Genre::Liste)
            e.taille_element = reinterpret_cast<const EnteteListeI*>(e.maitre.Donnees)->TailleElement;
    }
    AjouteEtendue(r, k, e);
    r.vivants.emplace(k, e);
    generation.fetch_add(1);
}

void Rafraichit(char** h) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    auto it = r.vivants.find(Cle(h));
    if (it == r.vivants.end() || it->second.genre == Genre::Pointeur) return;
    Entree& e = it->second;
    if (std::memcmp(&e.maitre, h, sizeof e.maitre) == 0) {
        Relit(e, h);  // the count alone may have changed
        return;
    }
    RetireEtendue(r, it->first, e);
    Relit(e, h);
    AjouteEtendue(r, it->first, e);
    generation.fetch_add(1);
}

void NoteLibere(void* cle) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    const uintptr_t k = Cle(cle);
    auto it = r.vivants.find(k);
    if (it == r.vivants.end()) return;
    RetireEtendue(r, k, it->second);
    const unsigned long numero = ++r.nb_liberations;
    r.liberes[k] = {it->second.genre, numero};
    r.ordre_liberes.emplace_back(k, numero);
    r.vivants.erase(it);
    while (r.ordre_liberes.size() > kLiberesRetenus) {
        const auto [ancien, son_numero] = r.ordre_liberes.front();
        r.ordre_liberes.pop_front();
        // Unless the key was made and released again since.
        auto l = r.liberes.find(ancien);
        if (l != r.liberes.end() && l->second.second == son_numero) r.liberes.erase(l);
    }
    generation.fetch_add(1);
}

unsigned Generation() { return generation.load(); }

namespace {

// What is known of an address used as a block's key, under the lock.
enum class Verdict { Vivant, Libere, Inconnu };

struct Constat {
    Verdict verdict = Verdict::Inconnu;
    Genre genre = Genre::Pointeur;
    Entree entree{};
};

Constat Constate(const void* cle) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    Constat c;
    if (auto it = r.vivants.find(Cle(cle)); it != r.vivants.end()) {
        c.verdict = Verdict::Vivant;
        c.genre = it->second.genre;
        c.entree = it->second;
    } else if (auto l = r.liberes.find(Cle(cle)); l != r.liberes.end()) {
        c.verdict = Verdict::Libere;
        c.genre = l->second.first;
    }
    return c;
}

}  // namespace

bool PointeurVivant(Appel& appel, const char* argument, const void* p) {
    const Constat c = Constate(p);
    if (c.verdict == Verdict::Libere && c.genre == Genre::Pointeur) {
        appel.Signale(argument, "the pointer block 0x%08lx was already released (released twice)", Adresse(p));
    } else if (c.verdict == Verdict::Vivant && c.genre != Genre::Pointeur) {
        appel.Signale(argument, "0x%08lx is %s, not a pointer block: it is released with DisposHandle_x", Adresse(p),
                      NomGenre(c.genre));
    } else if (c.verdict != Verdict::Vivant) {
        appel.Signale(argument, "0x%08lx is not a live pointer block that NewPtr_x returned", Adresse(p));
    } else {
        return true;
    }
    return false;
}

namespace {

bool HandleVivant(Appel& appel, const char* argument, char** h, bool liste, Constat& c) {
    c = Constate(h);
    if (c.verdict == Verdict::Libere && c.genre != Genre::Pointeur) {
        appel.Signale(argument, "the handle 0x%08lx was already released (a dead handle)", Adresse(h));
    } else if (c.verdict == Verdict::Vivant && c.genre == Genre::Pointeur) {
        appel.Signale(argument, "0x%08lx is a pointer block from NewPtr_x, not a handle", Adresse(h));
    } else if (c.verdict != Verdict::Vivant) {
        appel.Signale(argument, "0x%08lx is not a live handle that NewHandle_x or ListeICreer made", Adresse(h));
    } else if (liste && c.genre != Genre::Liste) {
        appel.Signale(argument, "0x%08lx is %s, not a list that ListeICreer made", Adresse(h), NomGenre(c.genre));
    } else if (std::memcmp(h, &c.entree.maitre, sizeof(MaitreHandle)) != 0) {
        if (*h != c.entree.maitre.Donnees) {
            appel.Signale(argument,
                          "the handle's data address (*h) was changed outside the library: 0x%08lx, not 0x%08lx",
                          Adresse(*h), Adresse(c.entree.maitre.Donnees));
        } else {
            appel.Signale(argument, "the handle's record behind *h was overwritten outside the library");
        }
    } else {
        return true;
    }
    return false;
}

}  // namespace

bool HandleVivant(Appel& appel, const char* argument, char** h, bool liste) {
    Constat c;
    return HandleVivant(appel, argument, h, liste, c);
}

bool ListeValide(Appel& appel, const char* argument, void* liste) {
    char** h = static_cast<char**>(liste);
    Constat c;
    if (!HandleVivant(appel, argument, h, true, c)) return false;
    const long taille = c.entree.maitre.Taille;
    if (taille < static_cast<long>(sizeof(EnteteListeI)) || !*h) {
        appel.Signale(argument, "the list's handle holds %ld bytes, less than its 8-byte header", taille);
        return false;
    }
    const EnteteListeI& entete = *reinterpret_cast<const EnteteListeI*>(*h);
    if (entete.TailleElement != c.entree.taille_element) {
        appel.Signale(argument, "TailleElement was changed outside the list functions: %d, made as %d",
                      entete.TailleElement, c.entree.taille_element);
        return false;
    }
    if (entete.TailleElement < 1) {
        appel.Signale(argument, "TailleElement is %d, below 1", entete.TailleElement);
        return false;
    }
    if (entete.NbElements < 0) {
        appel.Signale(argument, "NbElements is %ld, below 0", entete.NbElements);
        return false;
    }
    const int64_t utilisee = int64_t{8} + int64_t{entete.NbElements} * entete.TailleElement;
    if (utilisee > taille) {
        appel.Signale(argument,
                      "the header does not fit its handle: %ld elements of %d bytes need %" PRId64
                      " bytes, the handle holds %ld",
                      entete.NbElements, entete.TailleElement, utilisee, taille);
        return false;
    }
    if (entete.NbElements != c.entree.nb_elements) {
        // The header still fits: the call goes on with the count as it is.
        appel.Signale(argument, "NbElements was changed outside the list functions: %ld, left as %ld",
                      entete.NbElements, c.entree.nb_elements);
    }
    return true;
}

void PasUneListe(Appel& appel, const char* argument, char** h) {
    const Constat c = Constate(h);
    if (c.verdict == Verdict::Vivant && c.genre == Genre::Liste)
        appel.Signale(argument, "0x%08lx is a list: a list's handle is resized only through the list functions",
                      Adresse(h));
}

Etendue BlocContenant(const void* p) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    Etendue e;
    const uintptr_t a = Cle(p);
    auto it = r.etendues.upper_bound(a);
    if (it == r.etendues.begin()) return e;
    --it;
    auto vivant = r.vivants.find(it->second);
    if (vivant == r.vivants.end()) return e;
    const Entree& entree = vivant->second;
    const uintptr_t fin = it->first + static_cast<uint32_t>(entree.taille);
    if (a >= fin) return e;
    e.debut = it->first;
    e.fin = fin;
    e.cle = it->second;
    e.maitre = entree.maitre;
    e.connue = true;
    return e;
}

Etendue BlocDe(const void* cle) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    Etendue e;
    auto it = r.vivants.find(Cle(cle));
    if (it == r.vivants.end()) return e;
    const Entree& entree = it->second;
    e.debut = Debut(it->first, entree);
    e.fin = e.debut + static_cast<uint32_t>(entree.taille > 0 ? entree.taille : 0);
    e.cle = it->first;
    e.maitre = entree.maitre;
    e.connue = true;
    return e;
}

bool Plage(Appel& appel, const char* argument, const void* p, int64_t n) {
    if (n <= 0) return true;
    if (!p) {
        appel.Signale(argument, "a null address for %" PRId64 " bytes", n);
        return false;
    }
    const Etendue e = BlocContenant(p);
    if (!e.connue) return true;
    const uint64_t depart = Cle(p) - e.debut;
    if (depart + static_cast<uint64_t>(n) > e.fin - e.debut) {
        appel.Signale(
            argument,
            "%" PRId64 " bytes from offset %" PRIu64 " run past the end of a block of %lu bytes (by %" PRIu64 ")", n,
            depart, static_cast<unsigned long>(e.fin - e.debut), depart + static_cast<uint64_t>(n) - (e.fin - e.debut));
        return false;
    }
    return true;
}

bool HorsDonnees(Appel& appel, const char* argument, const void* p, int64_t n, char** h, const char* limite) {
    if (n <= 0) return true;
    const Etendue e = BlocDe(h);
    if (!e.connue || e.fin == e.debut) return true;
    const uint64_t a = Cle(p);
    if (a < e.fin && a + static_cast<uint64_t>(n) > e.debut) {
        appel.Signale(argument, "%s", limite);
        return false;
    }
    return true;
}

bool Hote(Appel& appel, TParametres** hote, const char* argument) {
    if (!hote) {
        appel.Signale(argument, "a null host handle");
    } else if (!*hote) {
        appel.Signale(argument, "the host handle leads to no block (*handle is null)");
    } else if ((*hote)->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] == 0) {
        appel.Signale(argument, "the host's block has no callback in slot 9");
    } else {
        return true;
    }
    return false;
}

}  // namespace passerelle::verification

extern "C" void ChangeRapportVerification_x(TRapportVerification fonction, void* contexte) {
    passerelle::verification::contexte_rapport.store(contexte);
    passerelle::verification::fonction_rapport.store(fonction);
}
