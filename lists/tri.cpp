// The quicksort: median-of-three pivot, ranges of two and three finished by
// their comparisons alone, nested on the part that is not larger and looping
// on the other, so that the nesting stays within log2 n.
//
// Each call keeps its working record, EtatTri, on its own stack and hands it
// down to the nested ranges: sorts in several threads, or a comparison that
// itself sorts, never share one.
#include "lists/liste.h"

#include <cstdint>
#include <cstring>

using passerelle::Entete;
using passerelle::kTailleEntete;
using passerelle::Poignee;

namespace {

struct EtatTri {
    TComparaison comparaison;
    unsigned char* base;
    long taille;
};

unsigned char* Adresse(const EtatTri& e, long i) {
    return e.base + static_cast<uint32_t>(i) * static_cast<uint32_t>(e.taille);
}

short Compare(const EtatTri& e, long i, long j) { return e.comparaison(Adresse(e, i), Adresse(e, j)); }

// Whole-width exchanges; memcpy gives single word accesses without assuming
// an alignment that the caller's array may not have.
template <typename Mot>
void EchangeMot(const EtatTri& e, long i, long j) {
    unsigned char* a = Adresse(e, i);
    unsigned char* b = Adresse(e, j);
    Mot x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    std::memcpy(a, &y, sizeof y);
    std::memcpy(b, &x, sizeof x);
}

// Ten bytes through a temporary, as two 32-bit words and one 16-bit word.
struct Dix {
    uint32_t a, b;
    uint16_t c;
};
void Copie10(unsigned char* vers, const unsigned char* depuis) {
    Dix t;
    std::memcpy(&t.a, depuis, 4);
    std::memcpy(&t.b, depuis + 4, 4);
    std::memcpy(&t.c, depuis + 8, 2);
    std::memcpy(vers, &t.a, 4);
    std::memcpy(vers + 4, &t.b, 4);
    std::memcpy(vers + 8, &t.c, 2);
}
void Echange10(const EtatTri& e, long i, long j) {
    unsigned char temporaire[10];
    Copie10(temporaire, Adresse(e, i));
    Copie10(Adresse(e, i), Adresse(e, j));
    Copie10(Adresse(e, j), temporaire);
}

void EchangeOctets(const EtatTri& e, long i, long j) {
    if (i == j) return;
    unsigned char* a = Adresse(e, i);
    unsigned char* b = Adresse(e, j);
    for (long k = 0; k < e.taille; ++k) {
        unsigned char t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
}

// The sort, instantiated once per exchange routine so that the exchange is
// inlined; the routine is chosen once per call.
template <void (*Echange)(const EtatTri&, long, long)>
void TriIntervalle(const EtatTri& e, long bas, long haut) {
    while (haut - bas >= 2) {
        if (Compare(e, bas, haut - 1) > 0) Echange(e, bas, haut - 1);
        if (haut - bas == 2) return;

        // The median of three goes to the middle: the pivot.
        const long m = bas + (haut - bas) / 2;
        if (Compare(e, bas, m) > 0) {
            Echange(e, bas, m);
        } else if (Compare(e, m, haut - 1) > 0) {
            Echange(e, m, haut - 1);
        }
        if (haut - bas == 3) return;

        // Partition around the pivot, which stays at m; both scans pass over
        // elements equal to it.
        long i = bas, j = haut - 1;
        for (;;) {
            while (++i < haut && (i == m || Compare(e, i, m) <= 0)) {}
            while (--j >= bas && (j == m || Compare(e, j, m) >= 0)) {}
            if (i > j) break;
            Echange(e, i, j);
        }

        if (j <= bas) {
            // At most one element left of the partition.
            if (i < m) Echange(e, i++, m);
            bas = i;
        } else if (i >= haut - 1) {
            // At most one element right of it.
            if (m < j) Echange(e, j--, m);
            haut = j + 1;
        } else if (haut - i > j - bas) {
            TriIntervalle<Echange>(e, bas, j + 1);
            bas = i;
        } else {
            TriIntervalle<Echange>(e, i, haut);
            haut = j + 1;
        }
    }
}

}  // namespace

short TriRapide(void* base, long nombre, long taille, TComparaison comparaison) {
    if (taille < 1) return -1;
    const EtatTri etat{comparaison, static_cast<unsigned char*>(base), taille};
    // The exchange by element size; an odd base makes every size but 1 go
    // byte by byte.
    const bool impaire = (reinterpret_cast<uintptr_t>(base) & 1) != 0;
    if (taille == 1) {
        TriIntervalle<EchangeMot<uint8_t>>(etat, 0, nombre);
    } else if (!impaire && taille == 2) {
        TriIntervalle<EchangeMot<uint16_t>>(etat, 0, nombre);
    } else if (!impaire && taille == 4) {
        TriIntervalle<EchangeMot<uint32_t>>(etat, 0, nombre);
    } else if (!impaire && taille == 10) {
        TriIntervalle<Echange10>(etat, 0, nombre);
    } else {
        TriIntervalle<EchangeOctets>(etat, 0, nombre);
    }
    return 0;
}

void ListeITrier(void* liste, TComparaison comparaison) {
    char** h = Poignee(liste);
    const EnteteListeI& entete = Entete(h);
    TriRapide(*h + kTailleEntete, entete.NbElements, entete.TailleElement, comparaison);
}
