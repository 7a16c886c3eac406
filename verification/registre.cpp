// The registry of live blocks, handles and lists, and of the keys released
// lately.
#include "verification/registre.h"

#include "verification/garde.h"
#include "verification/interne.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace passerelle::verification {

namespace {

// How many released keys are remembered, to tell a second release from a
// foreign address.
constexpr size_t kLiberesRetenus = 4096;

// How many released blocks, and how many of their bytes, are held back from
// reuse: a dead key or a stale data address stays dead that long.
constexpr size_t kQuarantaine = 4096;
constexpr uint64_t kOctetsQuarantaine = uint64_t{16} << 20;

struct Retenu {
    uintptr_t cle, debut;
    uint64_t octets;
    Genre genre;
    HGLOBAL objet;  // the memory object that holds its bytes
};

// The live blocks' entries by key, searched without a lock: open
// addressing, each slot a key and the address of its entry, both written
// under the registry's lock, the entry before its key. A table that fills
// is copied into one twice its size, and kept: a reader may still be in it.
constexpr uintptr_t kCaseVide = 0, kCaseEffacee = 1;

struct Case {
    std::atomic<uintptr_t> cle{kCaseVide};
    std::atomic<const Entree*> entree{nullptr};
};

struct Index {
    size_t masque;  // slots - 1, a power of two less one
    Case* cases;
};

size_t Hache(uintptr_t cle, size_t masque) {
    return static_cast<size_t>((static_cast<uint32_t>(cle >> 2) * 2654435761u) ^ (cle >> 20)) & masque;
}

// Without a lock: the entry of a live key, or null when it is not live or
// the table was being tidied meanwhile (the caller then asks under the lock).
const Entree* Cherche(const Index* index, uintptr_t cle) {
    for (size_t i = Hache(cle, index->masque);; i = (i + 1) & index->masque) {
        const uintptr_t k = index->cases[i].cle.load(std::memory_order_acquire);
        if (k == cle) {
            const Entree* e = index->cases[i].entree.load(std::memory_order_acquire);
            return e && e->cle == cle ? e : nullptr;
        }
        if (k == kCaseVide) return nullptr;
    }
}

struct Registre {
    std::mutex verrou;
    std::unordered_map<uintptr_t, Entree> vivants;  // nodes stay put: the index points into them
    std::atomic<const Index*> index{nullptr};
    size_t occupees = 0;                      // slots with a key or a deletion mark
    std::vector<const Index*> anciens;        // tables replaced, kept for the readers still in them
    std::map<uintptr_t, uintptr_t> etendues;  // first byte -> key, non-empty blocks only
    // Released keys, each with the number of its release, oldest first.
    std::unordered_map<uintptr_t, std::pair<Genre, unsigned long>> liberes;
    std::deque<std::pair<uintptr_t, unsigned long>> ordre_liberes;
    unsigned long nb_liberations = 0;
    // Blocks held back, oldest first; their bytes: first byte -> (end, key).
    std::deque<Retenu> quarantaine;
    uint64_t octets_retenus = 0;
    std::map<uintptr_t, std::pair<uintptr_t, Retenu>> relaches;
};

// Made once and never destroyed: a caller may still release a block from its
// own exit-time code.
Registre& R() {
    static Registre* registre = new Registre;
    return *registre;
}

uintptr_t Cle(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Under the lock: a key's entry into the index's table, where there is room;
// true when it took a slot never used before.
bool Place(Index* index, uintptr_t cle, const Entree* entree) {
    for (size_t i = Hache(cle, index->masque);; i = (i + 1) & index->masque) {
        const uintptr_t k = index->cases[i].cle.load(std::memory_order_relaxed);
        if (k == kCaseVide || k == kCaseEffacee || k == cle) {
            index->cases[i].entree.store(entree, std::memory_order_release);
            index->cases[i].cle.store(cle, std::memory_order_release);
            return k == kCaseVide;
        }
    }
}

// Under the lock: the live entries alone in the table, the deletion marks
// gone. A table too small for them is replaced by one with room for as many
// again, published when whole (the old one is kept: a reader may still be in
// it; the tables kept add up to less than the last one); one large enough is
// tidied in place, where a reader meanwhile may miss and then asks under the
// lock.
void Reconstruit(Registre& r) {
    auto* index = const_cast<Index*>(r.index.load(std::memory_order_relaxed));
    if (!index || 4 * (r.vivants.size() + 1) > index->masque + 1) {
        size_t cases = 1u << 12;
        while (cases < 4 * (r.vivants.size() + 1)) cases *= 2;
        if (index) r.anciens.push_back(index);
        index = new Index{cases - 1, new Case[cases]};
    } else {
        for (size_t i = 0; i <= index->masque; ++i) {
            index->cases[i].cle.store(kCaseVide, std::memory_order_release);
            index->cases[i].entree.store(nullptr, std::memory_order_release);
        }
    }
    for (const auto& [cle, entree] : r.vivants) Place(index, cle, &entree);
    r.occupees = r.vivants.size();
    r.index.store(index, std::memory_order_release);
}

// Under the lock: a live key into the index, and out of it.
void Indexe(Registre& r, uintptr_t cle, const Entree* entree) {
    const Index* index = r.index.load(std::memory_order_relaxed);
    if (!index || 2 * (r.occupees + 1) > index->masque + 1) {
        Reconstruit(r);  // the new entry is among the live ones already
        return;
    }
    if (Place(const_cast<Index*>(index), cle, entree)) ++r.occupees;
}

void Desindexe(Registre& r, uintptr_t cle) {
    auto* index = const_cast<Index*>(r.index.load(std::memory_order_relaxed));
    if (!index) return;
    for (size_t i = Hache(cle, index->masque);; i = (i + 1) & index->masque) {
        const uintptr_t k = index->cases[i].cle.load(std::memory_order_relaxed);
        if (k == kCaseVide) return;
        if (k == cle) {
            index->cases[i].cle.store(kCaseEffacee, std::memory_order_release);
            index->cases[i].entree.store(nullptr, std::memory_order_release);
            return;
        }
    }
}

bool EstHandle(Genre g) { return g == Genre::Handle || g == Genre::Liste; }

// Where an entry's bytes start: a pointer block at its key, a handle at its
// data as the library left it.
uintptr_t Debut(uintptr_t cle, const Entree& e) {
    if (e.genre == Genre::Lecteur) return 0;
    return EstHandle(e.genre) ? reinterpret_cast<uintptr_t>(e.maitre.Donnees) : cle;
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

// Under the lock: the oldest block held back, taken out of the quarantine.
Retenu Retire1(Registre& r) {
    const Retenu v = r.quarantaine.front();
    r.quarantaine.pop_front();
    r.octets_retenus -= v.octets;
    if (v.debut != 0) {
        auto it = r.relaches.find(v.debut);
        if (it != r.relaches.end() && it->second.second.cle == v.cle) r.relaches.erase(it);
    }
    return v;
}

// Under the lock: more held back than the quarantine keeps.
bool Deborde(const Registre& r) {
    return r.quarantaine.size() > kQuarantaine || (r.octets_retenus > kOctetsQuarantaine && r.quarantaine.size() > 1);
}

// Under the lock: a block released by its caller, held back.
HGLOBAL MetEnQuarantaine(Registre& r, uintptr_t cle, const Entree& e, uintptr_t debut) {
    const uint64_t octets = e.taille > 0 ? static_cast<uint64_t>(e.taille) : 0;
    // A pointer block's object is in its hidden word, read while it can be.
    HGLOBAL objet = EstHandle(e.genre) ? e.maitre.BlocDonnees : reinterpret_cast<HGLOBAL*>(cle)[-1];
    const Retenu v{cle, octets > 0 ? debut : 0, octets, e.genre, objet};
    r.quarantaine.push_back(v);
    r.octets_retenus += octets;
    if (v.debut != 0) r.relaches[v.debut] = {v.debut + static_cast<uintptr_t>(octets), v};
    return objet;
}

// The real release of the blocks that leave the quarantine (all of them, or
// the oldest while it holds too many), each outside the lock, which is never
// held across a call into the library.
void Evacue(bool tout) {
    Registre& r = R();
    for (;;) {
        Retenu v{};
        {
            std::lock_guard<std::mutex> verrou(r.verrou);
            if (r.quarantaine.empty() || (!tout && !Deborde(r))) return;
            v = Retire1(r);
        }
        if (EstHandle(v.genre)) {
            passerelle_impl_DisposHandle_x(reinterpret_cast<char**>(v.cle));
        } else if (v.objet) {
            // What DisposPtr_x does with the object that the hidden word
            // names, the word being out of reach in its released pages.
            GardeDeverrouille(v.objet);
            GardeLibere(v.objet);
        }
    }
}

}  // namespace

void VideQuarantaine() { Evacue(true); }

void NoteNouveau(void* cle, Genre genre, long taille) {
    if (!cle) return;
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    const uintptr_t k = Cle(cle);
    if (auto it = r.liberes.find(k); it != r.liberes.end()) r.liberes.erase(it);
    if (auto it = r.vivants.find(k); it != r.vivants.end()) {
        // The same address again: whatever held it was released behind our back.
        RetireEtendue(r, k, it->second);
        Desindexe(r, k);
        r.vivants.erase(it);
    }
    Entree e{genre, taille, {}, 0, 0, k};
    if (EstHandle(genre)) {
        Relit(e, static_cast<char**>(cle));
        if (genre == Genre::Liste)
            e.taille_element = reinterpret_cast<const EnteteListeI*>(e.maitre.Donnees)->TailleElement;
    }
    AjouteEtendue(r, k, e);
    const Entree& place = r.vivants.emplace(k, e).first->second;
    Indexe(r, k, &place);
    generation.fetch_add(1);
}

void Rafraichit(char** h) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    auto it = r.vivants.find(Cle(h));
    if (it == r.vivants.end() || !EstHandle(it->second.genre)) return;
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

namespace {

// Forgets a released block and holds it back, under the lock.
// Gives the memory object that holds its bytes, whose pages the caller
// closes once the lock is given back (closing checks them, which may report).
HGLOBAL Oublie(void* cle) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    const uintptr_t k = Cle(cle);
    auto it = r.vivants.find(k);
    if (it == r.vivants.end()) return nullptr;
    RetireEtendue(r, k, it->second);
    HGLOBAL objet = nullptr;
    if (it->second.genre != Genre::Lecteur) objet = MetEnQuarantaine(r, k, it->second, Debut(k, it->second));
    const unsigned long numero = ++r.nb_liberations;
    r.liberes[k] = {it->second.genre, numero};
    r.ordre_liberes.emplace_back(k, numero);
    Desindexe(r, k);
    r.vivants.erase(it);
    while (r.ordre_liberes.size() > kLiberesRetenus) {
        const auto [ancien, son_numero] = r.ordre_liberes.front();
        r.ordre_liberes.pop_front();
        // Unless the key was made and released again since.
        auto l = r.liberes.find(ancien);
        if (l != r.liberes.end() && l->second.second == son_numero) r.liberes.erase(l);
    }
    generation.fetch_add(1);
    return objet;
}

}  // namespace

void NoteLibere(void* cle) {
    if (HGLOBAL objet = Oublie(cle)) GardeFerme(objet);
    Evacue(false);
}

std::atomic<unsigned> generation{0};

Constat Constate(const void* cle) {
    Registre& r = R();
    Constat c;
    if (const Index* index = r.index.load(std::memory_order_acquire)) {
        if (const Entree* e = Cherche(index, Cle(cle))) {
            c.verdict = Verdict::Vivant;
            c.genre = e->genre;
            c.entree = e;
            return c;
        }
    }
    std::lock_guard<std::mutex> verrou(r.verrou);
    if (auto it = r.vivants.find(Cle(cle)); it != r.vivants.end()) {
        c.verdict = Verdict::Vivant;  // made while the table was being replaced
        c.genre = it->second.genre;
        c.entree = &it->second;
    } else if (auto l = r.liberes.find(Cle(cle)); l != r.liberes.end()) {
        c.verdict = Verdict::Libere;
        c.genre = l->second.first;
    }
    return c;
}

namespace {

// Under the lock: the known block that holds a, if any.
Etendue Contenant(const Registre& r, uintptr_t a) {
    Etendue e;
    auto it = r.etendues.upper_bound(a);
    if (it == r.etendues.begin()) return e;
    --it;
    auto vivant = r.vivants.find(it->second);
    if (vivant == r.vivants.end()) return e;
    const uintptr_t fin = it->first + static_cast<uint32_t>(vivant->second.taille);
    if (a >= fin) return e;
    e.debut = it->first;
    e.fin = fin;
    e.cle = it->second;
    e.maitre = vivant->second.maitre;
    e.connue = true;
    return e;
}

// Under the lock: the first known block above a, if any.
Etendue Suivant(const Registre& r, uintptr_t a) {
    Etendue e;
    auto it = r.etendues.upper_bound(a);
    if (it == r.etendues.end()) return e;
    auto vivant = r.vivants.find(it->second);
    if (vivant == r.vivants.end()) return e;
    e.debut = it->first;
    e.fin = it->first + static_cast<uint32_t>(vivant->second.taille);
    e.cle = it->second;
    e.maitre = vivant->second.maitre;
    e.connue = true;
    return e;
}

// Under the lock: the block held back whose bytes hold a, if any.
Relache RelacheContenant(const Registre& r, uintptr_t a) {
    Relache b;
    auto it = r.relaches.upper_bound(a);
    if (it == r.relaches.begin()) return b;
    --it;
    if (a >= it->second.first) return b;
    b.debut = it->first;
    b.fin = it->second.first;
    b.cle = it->second.second.cle;
    b.genre = it->second.second.genre;
    b.connu = true;
    return b;
}

}  // namespace

Etendue BlocContenant(const void* p) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    return Contenant(r, Cle(p));
}

Etendue BlocSuivant(const void* p) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    return Suivant(r, Cle(p));
}

Relache BlocRelacheContenant(const void* p) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    return RelacheContenant(r, Cle(p));
}

Etendue BlocDe(const void* cle) {
    Etendue e;
    const Constat c = Constate(cle);
    if (c.verdict != Verdict::Vivant) return e;
    const Entree& entree = *c.entree;
    e.debut = Debut(Cle(cle), entree);
    e.fin = e.debut + static_cast<uint32_t>(entree.taille > 0 ? entree.taille : 0);
    e.cle = Cle(cle);
    e.maitre = entree.maitre;
    e.connue = true;
    return e;
}

Voisinage Entoure(const void* p) {
    Registre& r = R();
    std::lock_guard<std::mutex> verrou(r.verrou);
    Voisinage v;
    v.contenant = Contenant(r, Cle(p));
    if (v.contenant.connue) return v;
    v.suivant = Suivant(r, Cle(p));
    v.relache = RelacheContenant(r, Cle(p));
    return v;
}

}  // namespace passerelle::verification
