// The guarded pages of the checking build. Each block that the library makes
// keeps the platform's object (its value in the hidden word or in the
// record, its size, its refusals and the counts of whoever watches the
// platform), but its bytes live in pages of their own: [inaccessible page]
// [data pages] [inaccessible page], the bytes ending at the end of the last
// data page, so that a read or write past the end faults at the instruction.
// A resize always moves; the old pages become inaccessible and are held in a
// quarantine, as are the pages of a released block while the registry holds
// it back. When the address space or the system refuses, a block simply has
// the platform's object alone, and the registry's checks.
#include "verification/garde.h"

#include "origine.h"
#include "verification/registre.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace passerelle::verification {

namespace {

// Address space is reserved in slabs, up to a bound that leaves the rest to
// the module and the platform's own objects.
constexpr size_t kPagesTranche = 16384;  // 64 MB
#if defined(_WIN32)
constexpr size_t kTranchesMax = 4;
#else
constexpr size_t kTranchesMax = 8;
#endif
// Live guarded blocks: each splits its slab's mapping in two more parts, and
// the system bounds the number of mappings of a process.
constexpr size_t kVivantesMax = 16384;
// The largest block that gets pages of its own.
constexpr size_t kPagesDonneesMax = 4096;
// Moved or released pages held back, the registry's own quarantine apart.
constexpr size_t kMortesRetenues = 4096;

enum class Etat : uint8_t { Vivante, Fermee, Deplacee, Liberee };

struct Region {
    uintptr_t base = 0;   // the inaccessible page before the data
    size_t pages = 0;     // all of them, both inaccessible pages included
    uintptr_t debut = 0;  // the object's first byte
    size_t taille = 0;    // the object's bytes
    bool fixe = false;
    Etat etat = Etat::Vivante;
    const char* fabrique = nullptr;  // the export that made the block, and its caller
    void* fabrique_par = nullptr;
    const char* fin = nullptr;  // the export that moved or released it, and its caller
    void* fin_par = nullptr;
};

// The bytes between a block's end and its page's end (up to 3, for a size
// that is not a multiple of 4) hold a pattern, checked when the block is
// released or moved: a write there cannot fault.
constexpr unsigned char kMotif = 0xFD;

uintptr_t FinPage(const Region& r) { return r.base + (r.pages - 1) * kPage; }

void PoseMotif(const Region& r) {
    for (uintptr_t a = r.debut + r.taille; a < FinPage(r); ++a) *reinterpret_cast<unsigned char*>(a) = kMotif;
}

// How many bytes past the end were written, counted to the last one changed.
size_t MotifTouche(const Region& r) {
    size_t touches = 0;
    for (uintptr_t a = r.debut + r.taille; a < FinPage(r); ++a)
        if (*reinterpret_cast<const unsigned char*>(a) != kMotif)
            touches = static_cast<size_t>(a - (r.debut + r.taille)) + 1;
    return touches;
}

struct Pages {
    std::mutex verrou;
    std::unordered_map<HGLOBAL, Region*> par_objet;  // live and held back by the registry
    std::map<uintptr_t, Region*> par_adresse;        // every region that holds pages
    std::deque<Region*> mortes;                      // moved or released, oldest first
    std::map<uintptr_t, size_t> libres;              // free runs: first page -> pages
    std::set<std::pair<size_t, uintptr_t>> libres_par_taille;
    std::set<uintptr_t> tranches;  // first page of each slab: runs never merge across
    // The export and the call that made each block without pages, for the
    // pages that a later resize may give it.
    std::unordered_map<HGLOBAL, std::pair<const char*, void*>> fabriques;
    size_t vivantes = 0;
    unsigned long sans_garde = 0;
};

// Made once and never destroyed: blocks are released at exit too.
Pages& P() {
    static Pages* pages = new Pages;
    return *pages;
}

// Under the lock: a run of free pages, from a slab, a new one if need be.
uintptr_t PrendRun(Pages& p, size_t n) {
    auto it = p.libres_par_taille.lower_bound({n, 0});
    if (it == p.libres_par_taille.end()) {
        if (p.tranches.size() >= kTranchesMax) return 0;
        void* tranche = ReservePages(kPagesTranche * kPage);
        if (!tranche) return 0;
        const auto debut = reinterpret_cast<uintptr_t>(tranche);
        p.tranches.insert(debut);
        p.libres[debut] = kPagesTranche;
        it = p.libres_par_taille.insert({kPagesTranche, debut}).first;
    }
    const auto [pages, debut] = *it;
    p.libres_par_taille.erase(it);
    p.libres.erase(debut);
    if (pages > n) {
        p.libres[debut + n * kPage] = pages - n;
        p.libres_par_taille.insert({pages - n, debut + n * kPage});
    }
    return debut;
}

// Under the lock: gives a run back, merged with its free neighbours in the
// same slab.
void RendRun(Pages& p, uintptr_t debut, size_t n) {
    auto suivant = p.libres.find(debut + n * kPage);
    if (suivant != p.libres.end() && !p.tranches.count(suivant->first)) {
        p.libres_par_taille.erase({suivant->second, suivant->first});
        n += suivant->second;
        p.libres.erase(suivant);
    }
    auto precedent = p.libres.lower_bound(debut);
    if (precedent != p.libres.begin() && !p.tranches.count(debut)) {
        --precedent;
        if (precedent->first + precedent->second * kPage == debut) {
            p.libres_par_taille.erase({precedent->second, precedent->first});
            debut = precedent->first;
            n += precedent->second;
            p.libres.erase(precedent);
        }
    }
    p.libres[debut] = n;
    p.libres_par_taille.insert({n, debut});
}

// Under the lock: pages for an object of n bytes, its first byte on a 4-byte
// boundary (the hidden word, the list's header) and its end as near the
// inaccessible page as that allows.
Region* NouvelleRegion(Pages& p, size_t octets, bool fixe) {
    const size_t arrondi = (octets + 3) & ~size_t{3};
    const size_t donnees = arrondi == 0 ? 1 : (arrondi + kPage - 1) / kPage;
    if (donnees > kPagesDonneesMax || p.vivantes >= kVivantesMax) return nullptr;
    const uintptr_t base = PrendRun(p, donnees + 2);
    if (!base) return nullptr;
    if (!OuvrePages(reinterpret_cast<void*>(base + kPage), donnees * kPage)) {
        RendRun(p, base, donnees + 2);
        return nullptr;
    }
    auto* r = new Region;
    r->base = base;
    r->pages = donnees + 2;
    r->debut = base + (donnees + 1) * kPage - arrondi;
    r->taille = octets;
    r->fixe = fixe;
    if (const Appel* a = AppelEnCours()) {
        r->fabrique = a->Nom();
        r->fabrique_par = a->Appelant();
    }
    p.par_adresse[base] = r;
    ++p.vivantes;
    PoseMotif(*r);
    return r;
}

// A write past a block's end that stayed within its last page, found under
// the lock as the block dies, and reported once the lock is given back by
// the call that releases or moves it (the only place it can be seen): the
// report function may call the library.
struct MotifTrouve {
    size_t octets_ecrits = 0;
    unsigned long taille = 0;
    bool fixe = false;
    const char* fabrique = nullptr;
};
PASSERELLE_PAR_FIL MotifTrouve motif_trouve;

void VerifieMotif(const Region& r) {
    const size_t n = MotifTouche(r);
    if (n == 0) return;
    motif_trouve = {n, static_cast<unsigned long>(r.fixe ? r.taille - sizeof(HGLOBAL) : r.taille), r.fixe, r.fabrique};
}

// Outside the lock: what VerifieMotif found, if anything.
void SignaleMotif() {
    MotifTrouve m = motif_trouve;
    motif_trouve = MotifTrouve{};
    const Appel* a = AppelEnCours();
    if (m.octets_ecrits == 0 || !a) return;
    char bloc[80];
    if (m.fixe)
        std::snprintf(bloc, sizeof bloc, "a %lu-byte pointer block", m.taille);
    else
        std::snprintf(bloc, sizeof bloc, "the %lu-byte data of a handle", m.taille);
    // The wrapper's own call, const only as the thread's call in progress.
    const_cast<Appel*>(a)->Signale("the block's bytes",
                                   "%lu byte%s past the end of %s made by %s %s written, seen as %s",
                                   static_cast<unsigned long>(m.octets_ecrits), m.octets_ecrits == 1 ? "" : "s", bloc,
                                   m.fabrique ? m.fabrique : "?", m.octets_ecrits == 1 ? "was" : "were",
                                   m.fixe ? "it is released" : "it is released or moved");
}

// Under the lock: a dead region's pages (already given back to the system
// at its death) back to the slab.
void Oublie(Pages& p, Region* r) {
    p.par_adresse.erase(r->base);
    RendRun(p, r->base, r->pages);
    delete r;
}

// Under the lock: a live region that the call in progress moved or released
// behind the registry's back, inaccessible and held back.
void Enterre(Pages& p, Region* r, Etat etat) {
    VerifieMotif(*r);
    r->etat = etat;
    if (const Appel* a = AppelEnCours()) {
        r->fin = a->Nom();
        r->fin_par = a->Appelant();
    }
    RendPages(reinterpret_cast<void*>(r->base + kPage), (r->pages - 2) * kPage);
    --p.vivantes;
    p.mortes.push_back(r);
    while (p.mortes.size() > kMortesRetenues) {
        Region* ancienne = p.mortes.front();
        p.mortes.pop_front();
        Oublie(p, ancienne);
    }
}

// Under the lock: a block that goes without pages of its own, said once
// per process, on the report's way (a note, not a broken limit).
void SansGarde(Pages& p, size_t octets) {
    if (p.sans_garde++ > 0) return;
    char ligne[400];
    if ((octets + 3) / kPage >= kPagesDonneesMax)
        std::snprintf(ligne, sizeof ligne,
                      "passerelle: note: a block of %lu bytes is too large for guarded pages; such blocks are checked "
                      "by the registry alone",
                      static_cast<unsigned long>(octets));
    else
        std::snprintf(ligne, sizeof ligne,
                      "passerelle: note: no more room for guarded pages (%lu live guarded blocks); blocks made from "
                      "now on without them are checked by the registry alone",
                      static_cast<unsigned long>(p.vivantes));
    EcritLigne(ligne);
}

Region* Trouve(Pages& p, HGLOBAL objet) {
    auto it = p.par_objet.find(objet);
    return it == p.par_objet.end() ? nullptr : it->second;
}

// Under the lock: the bytes that a resize keeps, from the old pages or the
// platform's object, into the new pages.
void Copie(Region* nouvelle, const void* source, size_t octets) {
    if (octets > nouvelle->taille) octets = nouvelle->taille;
    if (source && octets) std::memcpy(reinterpret_cast<void*>(nouvelle->debut), source, octets);
}

}  // namespace

namespace {

HGLOBAL Realloue(HGLOBAL objet, SIZE_T octets, UINT drapeaux);
HGLOBAL Libere(HGLOBAL objet);
void Ferme(HGLOBAL objet);

}  // namespace

HGLOBAL GardeAlloue(UINT drapeaux, SIZE_T octets) {
    const bool fixe = !(drapeaux & GMEM_MOVEABLE);
    // A handle's record is read by modules through its first word only: it
    // keeps the platform's object alone.
    const Appel* a = AppelEnCours();
    const bool record = fixe && octets == sizeof(MaitreHandle) && !(a && std::strcmp(a->Nom(), "NewPtr_x") == 0);
    if (record) return GlobalAlloc(drapeaux, octets);
    // The platform's calls are made under the lock: an object released by
    // one thread and made again by another keeps its pages apart.
    Pages& p = P();
    std::lock_guard<std::mutex> verrou(p.verrou);
    HGLOBAL objet = GlobalAlloc(drapeaux, octets);
    if (!objet) return objet;
    // A movable object of 0 bytes has no memory, nor pages.
    if (!fixe && octets == 0) {
        if (a) p.fabriques[objet] = {a->Nom(), a->Appelant()};
    } else if (Region* r = NouvelleRegion(p, octets, fixe)) {
        p.par_objet[objet] = r;
    } else {
        SansGarde(p, octets);
        if (a) p.fabriques[objet] = {a->Nom(), a->Appelant()};
    }
    return objet;
}

LPVOID GardeVerrouille(HGLOBAL objet) {
    {
        Pages& p = P();
        std::lock_guard<std::mutex> verrou(p.verrou);
        if (Region* r = Trouve(p, objet)) return reinterpret_cast<LPVOID>(r->debut);
    }
    return GlobalLock(objet);
}

BOOL GardeDeverrouille(HGLOBAL objet) {
    {
        Pages& p = P();
        std::lock_guard<std::mutex> verrou(p.verrou);
        // As the platform answers: a fixed object always 1, a movable one 0
        // at its last lock, the only one the library takes.
        if (Region* r = Trouve(p, objet)) return r->fixe ? TRUE : FALSE;
    }
    return GlobalUnlock(objet);
}

HGLOBAL GardeRealloue(HGLOBAL objet, SIZE_T octets, UINT drapeaux) {
    HGLOBAL nouvel = Realloue(objet, octets, drapeaux);
    SignaleMotif();
    return nouvel;
}

namespace {

HGLOBAL Realloue(HGLOBAL objet, SIZE_T octets, UINT drapeaux) {
    Pages& p = P();
    std::lock_guard<std::mutex> verrou(p.verrou);
    HGLOBAL nouvel = GlobalReAlloc(objet, octets, drapeaux);
    if (!nouvel) return nouvel;  // the pages stay as they were
    Region* ancienne = Trouve(p, objet);
    if (ancienne) p.par_objet.erase(objet);
    Region* nouvelle = NouvelleRegion(p, octets, !(drapeaux & GMEM_MOVEABLE));
    if (!nouvelle) SansGarde(p, octets);
    if (ancienne) {
        if (nouvelle) {
            Copie(nouvelle, reinterpret_cast<const void*>(ancienne->debut), ancienne->taille);
        } else {
            // No pages now: the bytes go to the platform's object.
            void* donnees = GlobalLock(nouvel);
            const size_t n = ancienne->taille < octets ? ancienne->taille : octets;
            if (donnees && n) std::memcpy(donnees, reinterpret_cast<const void*>(ancienne->debut), n);
            GlobalUnlock(nouvel);
        }
        if (nouvelle) {
            nouvelle->fabrique = ancienne->fabrique;
            nouvelle->fabrique_par = ancienne->fabrique_par;
        } else if (ancienne->fabrique) {
            p.fabriques[nouvel] = {ancienne->fabrique, ancienne->fabrique_par};
        }
        Enterre(p, ancienne, Etat::Deplacee);
    } else {
        // The platform's object held the bytes until now.
        auto f = p.fabriques.find(objet);
        std::pair<const char*, void*> fabrique{nullptr, nullptr};
        if (f != p.fabriques.end()) {
            fabrique = f->second;
            p.fabriques.erase(f);
        }
        if (nouvelle) {
            Copie(nouvelle, GlobalLock(nouvel), octets);
            GlobalUnlock(nouvel);
            nouvelle->fabrique = fabrique.first;
            nouvelle->fabrique_par = fabrique.second;
        } else if (fabrique.first) {
            p.fabriques[nouvel] = fabrique;
        }
    }
    if (nouvelle) p.par_objet[nouvel] = nouvelle;
    return nouvel;
}

}  // namespace

HGLOBAL GardeLibere(HGLOBAL objet) {
    HGLOBAL reste = Libere(objet);
    SignaleMotif();
    return reste;
}

namespace {

HGLOBAL Libere(HGLOBAL objet) {
    Pages& p = P();
    std::lock_guard<std::mutex> verrou(p.verrou);
    HGLOBAL reste = GlobalFree(objet);
    if (reste) return reste;
    Region* r = Trouve(p, objet);
    if (!r) {
        p.fabriques.erase(objet);
        return reste;
    }
    p.par_objet.erase(objet);
    if (r->etat == Etat::Fermee) {
        // It served its time in the registry's quarantine.
        Oublie(p, r);
    } else {
        Enterre(p, r, Etat::Liberee);
    }
    return reste;
}

void Ferme(HGLOBAL objet) {
    Pages& p = P();
    std::lock_guard<std::mutex> verrou(p.verrou);
    Region* r = Trouve(p, objet);
    if (!r || r->etat != Etat::Vivante) return;
    VerifieMotif(*r);
    r->etat = Etat::Fermee;
    if (const Appel* a = AppelEnCours()) {
        r->fin = a->Nom();
        r->fin_par = a->Appelant();
    }
    --p.vivantes;
    // Its bytes are never read again: the release that follows reads only
    // the platform's object.
    RendPages(reinterpret_cast<void*>(r->base + kPage), (r->pages - 2) * kPage);
}

}  // namespace

void GardeFerme(HGLOBAL objet) {
    Ferme(objet);
    SignaleMotif();
}

unsigned long BlocsSansGarde() {
    Pages& p = P();
    std::lock_guard<std::mutex> verrou(p.verrou);
    return p.sans_garde;
}

namespace {

// "a 16-byte pointer block made by NewPtr_x (called from m.dll+0x...)"
void DecritBloc(const Region& r, char* texte, size_t taille) {
    char par[320] = "?";
    if (r.fabrique_par) DecritAdresse(r.fabrique_par, par, sizeof par);
    const char* fabrique = r.fabrique ? r.fabrique : "a resize";
    const bool lecteur = r.fabrique && std::strncmp(r.fabrique, "CExtrait", 8) == 0;
    const bool liste = r.fabrique && std::strncmp(r.fabrique, "ListeI", 6) == 0;
    const unsigned long octets = static_cast<unsigned long>(r.fixe ? r.taille - sizeof(HGLOBAL) : r.taille);
    if (r.fixe && lecteur)
        std::snprintf(texte, taille, "the %lu-byte buffer of a text window reader made by %s (called from %s)", octets,
                      fabrique, par);
    else if (r.fixe)
        std::snprintf(texte, taille, "a %lu-byte pointer block made by %s (called from %s)", octets, fabrique, par);
    else
        std::snprintf(texte, taille, "the %lu-byte data of a %s made by %s (called from %s)", octets,
                      liste ? "list" : "handle", fabrique, par);
}

const char* Octets(unsigned long n) { return n == 1 ? "byte" : "bytes"; }

}  // namespace

bool DecritAcces(const void* adresse, bool ecriture, char* texte, size_t taille) {
    Pages& p = P();
    // A fault inside this file's own work must not wait for itself.
    std::unique_lock<std::mutex> verrou(p.verrou, std::try_to_lock);
    if (!verrou.owns_lock()) return false;
    const auto a = reinterpret_cast<uintptr_t>(adresse);
    auto it = p.par_adresse.upper_bound(a);
    if (it == p.par_adresse.begin()) return false;
    const Region& r = *(--it)->second;
    if (a >= r.base + r.pages * kPage) return false;
    // The caller's bytes: a pointer block's follow its hidden word.
    const uintptr_t debut = r.fixe ? r.debut + sizeof(HGLOBAL) : r.debut;
    const uintptr_t fin = r.debut + r.taille;
    const char* acces = ecriture ? "write" : "read";
    char bloc[480];
    DecritBloc(r, bloc, sizeof bloc);
    char ou[96];
    if (a >= fin) {
        const unsigned long n = static_cast<unsigned long>(a - fin) + 1;
        std::snprintf(ou, sizeof ou, "%s %lu %s past the end of", acces, n, Octets(n));
    } else if (a < debut) {
        const unsigned long n = static_cast<unsigned long>(debut - a);
        std::snprintf(ou, sizeof ou, "%s %lu %s before the start of", acces, n, Octets(n));
    } else {
        std::snprintf(ou, sizeof ou, "%s at byte %lu of", acces, static_cast<unsigned long>(a - debut));
    }
    if (r.etat == Etat::Vivante) {
        std::snprintf(texte, taille, "%s %s", ou, bloc);
        return true;
    }
    char par[320] = "?";
    if (r.fin_par) DecritAdresse(r.fin_par, par, sizeof par);
    std::snprintf(texte, taille, "%s %s, %s by %s (called from %s)", ou, bloc,
                  r.etat == Etat::Deplacee ? "moved at a resize" : "released", r.fin ? r.fin : "?", par);
    return true;
}

}  // namespace passerelle::verification
