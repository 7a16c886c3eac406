// The tests that the wrappers make of their arguments: blocks, handles and
// lists against the registry, ranges against the known blocks, host handles
// against what every request needs.
#include "verification/registre.h"

#include <cinttypes>
#include <cstring>

namespace passerelle::verification {

namespace {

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

bool Plage(Appel& appel, const char* argument, const void* p, int64_t n) {
    if (n <= 0) return true;  // no bytes: no address is wrong, null included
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
