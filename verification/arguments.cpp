// The tests that the wrappers make of their arguments: blocks, handles and
// lists against the registry, ranges against the known blocks, host handles
// against what every request needs.
#include "verification/registre.h"

#include <atomic>
#include <cinttypes>
#include <cstring>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace passerelle::verification {

namespace {

// Decides whether an address that a caller passed may be used, and reports through the Appel when
// it may not. The tests of handles, pointer blocks and lists start from what Constate says of the
// address; ranges and texts start from the live block around it, then turn to released blocks when
// there is none. Memory that the registry does not know is not refused for that alone. PasUneListe
// only reports; the other public tests return whether the wrapper may go on. The host test is the
// one that keeps state: the last handle and block that passed.
uintptr_t Cle(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// An address as reports write it: eight hex digits, the same on every build.
unsigned long Adresse(const void* p) { return static_cast<unsigned long>(Cle(p)); }

const char* NomGenre(Genre g) {
    switch (g) {
        case Genre::Pointeur: return "a pointer block from NewPtr_x";
        case Genre::Handle: return "a handle from NewHandle_x";
        case Genre::Liste: return "a list from ListeICreer";
        case Genre::Lecteur: return "a text window reader (CExtrait)";
        case Genre::Tampon: return "the buffer of a text window reader, which only the reader releases";
    }
    // Reached only by a value outside the listed kinds, so the report still has a text to print.
    return "?";
}

const char* NomRelache(Genre g) {
    switch (g) {
        case Genre::Pointeur: return "the pointer block";
        case Genre::Handle: return "the data of the handle";
        case Genre::Liste: return "the data of the list";
        case Genre::Tampon: return "the text window reader's former buffer (replaced as it grew, or destroyed with it)";
        // A reader has no wording of its own here and takes the general one below.
        case Genre::Lecteur: break;
    }
    return "the block";
}

// A list is a handle with a header in its data, so it passes wherever a handle is asked for and is
// released the same way.
bool EstHandle(Genre g) { return g == Genre::Handle || g == Genre::Liste; }

// The live handle whose data starts exactly at p: an address read through a
// handle (*h) where the handle, or a pointer block, was expected.
Etendue DonneesDeHandle(const void* p) {
    // Only the first byte of the data counts: an address further inside the same block gives an
    // empty Etendue. The block's key is looked up again because pointer blocks also have an
    // extent, and only a handle's key is worth naming in the report.
    Etendue e = BlocContenant(p);
    if (!e.connue || e.debut != Cle(p) || !EstHandle(Constate(reinterpret_cast<const void*>(e.cle)).genre))
        return Etendue{};
    return e;
}

// The handle found live last on this thread, its entry and the registry's
// change count then: calls on one handle with nothing made, released,
// resized or moved in between find its entry without a search.
struct DernierHandle {
    const void* cle = nullptr;
    const Entree* entree = nullptr;
    unsigned generation = 0;
};
PASSERELLE_PAR_FIL DernierHandle dernier_handle;

Constat ConstateHandle(char** h) {
    DernierHandle& d = dernier_handle;
    const unsigned generation = Generation();
    if (d.cle == h && d.generation == generation) {
        Constat c;
        c.verdict = Verdict::Vivant;
        c.genre = d.entree->genre;
        c.entree = d.entree;
        return c;
    }
    const Constat c = Constate(h);
    if (c.verdict == Verdict::Vivant) d = {h, c.entree, generation};
    return c;
}

bool HandleVivant(Appel& appel, const char* argument, char** h, bool liste, Constat& c) {
    c = ConstateHandle(h);
    if (c.verdict == Verdict::Libere && EstHandle(c.genre)) {
        appel.Signale(argument, "the handle 0x%08lx was already released (a dead handle)", Adresse(h));
    } else if (c.verdict == Verdict::Vivant && !EstHandle(c.genre)) {
        appel.Signale(argument, "0x%08lx is %s, not a handle", Adresse(h), NomGenre(c.genre));
    } else if (c.verdict != Verdict::Vivant) {
        const Etendue donnees = DonneesDeHandle(h);
        if (donnees.connue)
            appel.Signale(argument,
                          "0x%08lx is the data (*h) of the live handle 0x%08lx, not a handle: pass the handle",
                          Adresse(h), static_cast<unsigned long>(donnees.cle));
        else
            appel.Signale(argument, "0x%08lx is not a live handle that NewHandle_x or ListeICreer made", Adresse(h));
    } else if (liste && c.genre != Genre::Liste) {
        appel.Signale(argument, "0x%08lx is %s, not a list that ListeICreer made", Adresse(h), NomGenre(c.genre));
    } else if (std::memcmp(h, &c.entree->maitre, sizeof(MaitreHandle)) != 0) {
        if (*h != c.entree->maitre.Donnees) {
            appel.Signale(argument,
                          "the handle's data address (*h) was changed outside the library: 0x%08lx, not 0x%08lx",
                          Adresse(*h), Adresse(c.entree->maitre.Donnees));
        } else {
            appel.Signale(argument, "the handle's record behind *h was overwritten outside the library");
        }
    } else {
        return true;
    }
    return false;
}

}  // namespace

bool PointeurVivant(Appel& appel, const char* argument, const void* p) {
    const Constat c = Constate(p);
    // What the address holds now comes first: a released block's address
    // may since hold a live handle's data.
    const Etendue donnees = c.verdict != Verdict::Vivant ? DonneesDeHandle(p) : Etendue{};
    if (c.verdict == Verdict::Libere && c.genre == Genre::Pointeur && !donnees.connue) {
        appel.Signale(argument, "the pointer block 0x%08lx was already released (released twice)", Adresse(p));
    } else if (c.verdict == Verdict::Vivant && EstHandle(c.genre)) {
        appel.Signale(argument, "0x%08lx is %s, not a pointer block: it is released with DisposHandle_x", Adresse(p),
                      NomGenre(c.genre));
    } else if (c.verdict == Verdict::Vivant && c.genre != Genre::Pointeur) {
        appel.Signale(argument, "0x%08lx is %s, not a pointer block", Adresse(p), NomGenre(c.genre));
    } else if (donnees.connue) {
        appel.Signale(argument,
                      "0x%08lx is the data (*h) of the live handle 0x%08lx, not a pointer block: a handle is "
                      "released with DisposHandle_x",
                      Adresse(p), static_cast<unsigned long>(donnees.cle));
    } else if (c.verdict != Verdict::Vivant) {
        appel.Signale(argument, "0x%08lx is not a live pointer block that NewPtr_x returned", Adresse(p));
    } else {
        return true;
    }
    return false;
}

bool HandleVivant(Appel& appel, const char* argument, char** h, bool liste) {
    Constat c;
    return HandleVivant(appel, argument, h, liste, c);
}

bool ListeValide(Appel& appel, const char* argument, void* liste) {
    char** h = static_cast<char**>(liste);
    Constat c;
    if (!HandleVivant(appel, argument, h, true, c)) return false;
    const long taille = c.entree->maitre.Taille;
    if (taille < static_cast<long>(sizeof(EnteteListeI)) || !*h) {
        appel.Signale(argument, "the list's handle holds %ld bytes, less than its 8-byte header", taille);
        return false;
    }
    const EnteteListeI& entete = *reinterpret_cast<const EnteteListeI*>(*h);
    if (entete.TailleElement != c.entree->taille_element) {
        appel.Signale(argument, "TailleElement was changed outside the list functions: %d, made as %d",
                      entete.TailleElement, c.entree->taille_element);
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
    if (entete.NbElements != c.entree->nb_elements) {
        // The header still fits: the call goes on with the count as it is.
        appel.Signale(argument, "NbElements was changed outside the list functions: %ld, left as %ld",
                      entete.NbElements, c.entree->nb_elements);
    }
    return true;
}

// Reports nothing for a dead or unknown address, which is left to HandleVivant. It returns no
// verdict, so the caller decides what to do with a list.
void PasUneListe(Appel& appel, const char* argument, char** h) {
    const Constat c = Constate(h);
    if (c.verdict == Verdict::Vivant && c.genre == Genre::Liste)
        appel.Signale(argument, "0x%08lx is a list: a list's handle is resized only through the list functions",
                      Adresse(h));
}

namespace {

// An address that no memory can hold, or in the memory of a block already
// released: reported, false.
bool Morte(Appel& appel, const char* argument, const void* p, int64_t n, const Relache& r) {
    if (Cle(p) < kBasInterdit) {
        appel.Signale(argument,
                      "%" PRId64 " bytes at 0x%08lx: an address in the first 64 KB, where no memory is ever valid", n,
                      Adresse(p));
        return true;
    }
    if (!r.connu) return false;
    appel.Signale(argument, "%" PRId64 " bytes at 0x%08lx lie in %s 0x%08lx, already released", n, Adresse(p),
                  NomRelache(r.genre), static_cast<unsigned long>(r.cle));
    return true;
}

#if !defined(_WIN32)
// The top of this thread's stack, asked of the system once per thread (1
// when it cannot say).
PASSERELLE_PAR_FIL uint64_t haut_de_pile = 0;

uint64_t HautDePile() {
    if (haut_de_pile == 0) {
        haut_de_pile = 1;
        pthread_attr_t attributs;
        if (pthread_getattr_np(pthread_self(), &attributs) == 0) {
            void* base = nullptr;
            size_t taille = 0;
            if (pthread_attr_getstack(&attributs, &base, &taille) == 0 && base)
                haut_de_pile = uint64_t{Cle(base)} + taille;
            pthread_attr_destroy(&attributs);
        }
    }
    return haut_de_pile;
}

// Bytes between the caller's frame and the top of the thread's stack: its
// live part, one mapping of the system's where no block of the library's,
// live or released, lies (a module's variable passed by address).
__attribute__((always_inline)) inline bool DansLaPile(const void* p, int64_t n) {
    const uint64_t bas = Cle(__builtin_frame_address(0));
    const uint64_t a = Cle(p);
    return a >= bas && a + static_cast<uint64_t>(n) <= HautDePile();
}
#else
// The Windows build asks the registry.
constexpr bool DansLaPile(const void*, int64_t) { return false; }
#endif

}  // namespace

bool Plage(Appel& appel, const char* argument, const void* p, int64_t n) {
    if (n <= 0) return true;  // no bytes: no address is wrong, null included
    if (!p) {
        appel.Signale(argument, "a null address for %" PRId64 " bytes", n);
        return false;
    }
    if (DansLaPile(p, n)) return true;
    // Most ranges lie in a known block: that question alone first.
    const Etendue e = BlocContenant(p);
    if (!e.connue) {
        const Voisinage v = Entoure(p);
        if (Morte(appel, argument, p, n, v.relache)) return false;
        // Blocks are apart: bytes that run from elsewhere into one are not one
        // object.
        const Etendue& suivant = v.suivant;
        if (suivant.connue && static_cast<uint64_t>(Cle(p)) + static_cast<uint64_t>(n) > suivant.debut) {
            appel.Signale(argument,
                          "%" PRId64 " bytes from 0x%08lx start %lu bytes before a block of %lu bytes and end in it", n,
                          Adresse(p), static_cast<unsigned long>(suivant.debut - Cle(p)),
                          static_cast<unsigned long>(suivant.fin - suivant.debut));
            return false;
        }
        return true;
    }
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
    return n <= 0 || HorsDonnees(appel, argument, p, n, BlocDe(h), limite);
}

bool HorsDonnees(Appel& appel, const char* argument, const void* p, int64_t n, const Etendue& bloc,
                 const char* limite) {
    if (n <= 0) return true;
    if (!bloc.connue || bloc.fin == bloc.debut) return true;
    const uint64_t a = Cle(p);
    if (a < bloc.fin && a + static_cast<uint64_t>(n) > bloc.debut) {
        appel.Signale(argument, "%s", limite);
        return false;
    }
    return true;
}

namespace {

// The last host handle found good, and its block: a host keeps both, so a
// request through them again asks the system nothing.
std::atomic<TParametres**> hote_connu{nullptr};
// The two are stored separately, so a thread may see a handle from one request and a block from
// another. Each is compared on its own, and both were found readable before being stored, so no
// order between them is needed.
std::atomic<TParametres*> bloc_connu{nullptr};

// A host handle is one address wide.
constexpr size_t kTailleAdresse = sizeof(uintptr_t);

// The low range is settled by a comparison, which spares the question to the system.
bool Illisible(const void* p, size_t n) { return Cle(p) < kBasInterdit || !Lisible(p, n); }

}  // namespace

bool Hote(Appel& appel, TParametres** hote, const char* argument) {
    if (!hote) {
        appel.Signale(argument, "a null host handle");
        return false;
    }
    // Never true before the first success, since the stored value is then null and a null handle
    // has already been refused.
    const bool connu = hote == hote_connu.load(std::memory_order_relaxed);
    if (!connu && Illisible(hote, kTailleAdresse)) {
        appel.Signale(argument, "0x%08lx is not readable memory: not a host handle", Adresse(hote));
        return false;
    }
    TParametres* bloc = *hote;
    if (!bloc) {
        appel.Signale(argument, "the host handle leads to no block (*handle is null)");
        return false;
    }
    // A known handle that now leads to another block has that block tested again; the block is
    // skipped only when both addresses match.
    if (!(connu && bloc == bloc_connu.load(std::memory_order_relaxed)) && Illisible(bloc, sizeof(TParametres))) {
        appel.Signale(argument, "the host handle leads to 0x%08lx, which is not readable memory: not a host's block",
                      Adresse(bloc));
        return false;
    }
    // Read on every call, even for a known pair, because the host may have cleared the slot since.
    if (bloc->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] == 0) {
        appel.Signale(argument, "the host's block has no callback in slot 9");
        return false;
    }
    // Stored only after all the tests, so a refused host is examined afresh next time.
    bloc_connu.store(bloc, std::memory_order_relaxed);
    hote_connu.store(hote, std::memory_order_relaxed);
    return true;
}

bool Texte(Appel& appel, const char* argument, const char* texte) {
    if (!texte) {
        appel.Signale(argument, "a null text");
        return false;
    }
    const Voisinage v = Entoure(texte);
    const Etendue& e = v.contenant;
    if (!e.connue) return !Morte(appel, argument, texte, 1, v.relache);
    const size_t reste = static_cast<size_t>(e.fin - Cle(texte));
    if (std::memchr(texte, 0, reste)) return true;
    appel.Signale(argument, "no NUL in the %lu bytes from the text to the end of its block",
                  static_cast<unsigned long>(reste));
    return false;
}

}  // namespace passerelle::verification
