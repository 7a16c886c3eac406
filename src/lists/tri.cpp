// The quicksort: median-of-three pivot, ranges of two and three finished by
// their comparisons alone, nested on the part that is not larger and looping
// on the other, so that the nesting stays within log2 n.
//
// Each call keeps its working record (the comparison, the base, the element
// size) in its own frame and hands it down to the nested ranges: sorts in
// several threads, or a comparison that itself sorts, never share one.
#include "lists/liste.h"

#include <cstdint>
#include <cstring>

using passerelle::Entete;
using passerelle::kTailleEntete;
using passerelle::Poignee;

namespace {

// The exchanges, on the two elements' addresses; memcpy gives single word
// accesses without assuming an alignment that the caller's array may not have.
template <typename Mot>
struct EchangeMot {
    static constexpr long kTaille = sizeof(Mot);
    static void Echange(unsigned char* a, unsigned char* b, long) {
        Mot x, y;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        std::memcpy(a, &y, sizeof y);
        std::memcpy(b, &x, sizeof x);
    }
};

// Ten bytes through a temporary, each copy as two 32-bit words and one 16-bit
// word.
struct Echange10 {
    static constexpr long kTaille = 10;
    static void Copie(unsigned char* vers, const unsigned char* depuis) {
        uint32_t a, b;
        uint16_t c;
        std::memcpy(&a, depuis, 4);
        std::memcpy(&b, depuis + 4, 4);
        std::memcpy(&c, depuis + 8, 2);
        std::memcpy(vers, &a, 4);
        std::memcpy(vers + 4, &b, 4);
        std::memcpy(vers + 8, &c, 2);
    }
    static void Echange(unsigned char* a, unsigned char* b, long) {
        unsigned char temporaire[10];
        Copie(temporaire, a);
        Copie(a, b);
        Copie(b, temporaire);
    }
};

// Byte by byte, from the first byte up; nothing when the two are one.
struct EchangeOctets {
    static constexpr long kTaille = 0;  // the call's own size
    static void Echange(unsigned char* a, unsigned char* b, long taille) {
        if (a == b) return;
        for (long k = 0; k < taille; ++k) {
            const unsigned char t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
};

// The sort, instantiated once per exchange so that the exchange is inlined and,
// for the whole-width ones, the element size is a constant. The comparison,
// base and size travel as arguments, so they stay in registers across the
// comparison's calls; each index goes with its element's address, so that a
// step of a scan is an addition, not a product.
template <typename E>
class Tri {
public:
    Tri(TComparaison comparaison, unsigned char* base, long taille)
        : comparaison_(comparaison), base_(base), taille_(taille) {}

    void Intervalle(long bas, long haut) const {
        const TComparaison compare = comparaison_;
        const long taille = Taille();
        while (haut - bas >= 2) {
            unsigned char* const pbas = Adresse(bas);
            unsigned char* const pdernier = Adresse(haut - 1);
            if (compare(pbas, pdernier) > 0) E::Echange(pbas, pdernier, taille);
            if (haut - bas == 2) return;

            // The median of three goes to the middle: the pivot.
            const long m = bas + (haut - bas) / 2;
            unsigned char* const pm = Adresse(m);
            if (compare(pbas, pm) > 0) {
                E::Echange(pbas, pm, taille);
            } else if (compare(pm, pdernier) > 0) {
                E::Echange(pm, pdernier, taille);
            }
            if (haut - bas == 3) return;

            const Partition p = Partage(bas, haut, m, pbas, pdernier, pm);
            long i = p.i, j = p.j;
            unsigned char *const pi = p.pi, *const pj = p.pj;

            if (j <= bas) {
                // At most one element left of the partition.
                if (i < m) {
                    E::Echange(pi, pm, taille);
                    ++i;
                }
                bas = i;
            } else if (i >= haut - 1) {
                // At most one element right of it.
                if (m < j) {
                    E::Echange(pj, pm, taille);
                    --j;
                }
                haut = j + 1;
            } else if (haut - i > j - bas) {
                Intervalle(bas, j + 1);
                bas = i;
            } else {
                Intervalle(i, haut);
                haut = j + 1;
            }
        }
    }

private:
    // Where the two scans stopped: their indices and addresses.
    struct Partition {
        long i, j;
        unsigned char *pi, *pj;
    };

    // Partition around the pivot, which stays at m; both scans pass over
    // elements equal to it. An address moves only while its index stays
    // within the range.
    Partition Partage(long bas, long haut, long m, unsigned char* pbas, unsigned char* pdernier,
                      unsigned char* pm) const {
        if constexpr (E::kTaille != 0) {
            return PartageAdresses(bas, pbas, pdernier, pm);
        } else {
            return PartageIndices(bas, haut, m, pbas, pdernier, pm);
        }
    }

    // With a constant element size, the scans go by addresses alone, each
    // step testing one bound (the pivot while it lies ahead, which a scan
    // passes over, then the range's end); the indices come from the
    // addresses at the end of each scan, a shift or a product.
    Partition PartageAdresses(long bas, unsigned char* pbas, unsigned char* pdernier, unsigned char* pm) const {
        const TComparaison compare = comparaison_;
        constexpr long taille = E::kTaille;
        unsigned char* const pfin = pdernier + taille;  // one past the range
        unsigned char *pi = pbas, *pj = pdernier;
        bool sous = false;  // the right scan fell below the range
        for (;;) {
            if (pi < pm) {
                for (;;) {
                    pi += taille;
                    if (pi == pm) break;
                    if (compare(pi, pm) > 0) goto gauche_arretee;
                }
            }
            for (;;) {
                pi += taille;
                if (pi == pfin) break;
                if (compare(pi, pm) > 0) break;
            }
        gauche_arretee:
            if (pj > pm) {
                for (;;) {
                    pj -= taille;
                    if (pj == pm) break;
                    if (compare(pj, pm) < 0) goto droite_arretee;
                }
            }
            for (;;) {
                if (pj == pbas) {
                    sous = true;
                    break;
                }
                pj -= taille;
                if (compare(pj, pm) < 0) break;
            }
        droite_arretee:
            if (sous || pi > pj) break;
            E::Echange(pi, pj, taille);
        }
        const long i = bas + static_cast<long>(static_cast<uint32_t>(pi - pbas) / static_cast<uint32_t>(taille));
        const long j =
            sous ? bas - 1 : bas + static_cast<long>(static_cast<uint32_t>(pj - pbas) / static_cast<uint32_t>(taille));
        return {i, j, pi, pj};
    }

    // With a size known only at run time, indices go beside the addresses so
    // that no division is needed.
    Partition PartageIndices(long bas, long haut, long m, unsigned char* pbas, unsigned char* pdernier,
                             unsigned char* pm) const {
        const TComparaison compare = comparaison_;
        const long taille = Taille();
        long i = bas, j = haut - 1;
        unsigned char *pi = pbas, *pj = pdernier;
        for (;;) {
            // Each scan tests one bound per step: the pivot's index while it
            // lies ahead, which it passes over, then the range's end.
            for (long borne = i < m ? m : haut;;) {
                pi += taille;
                if (++i == borne) {
                    if (borne == haut) break;
                    borne = haut;
                    continue;
                }
                if (compare(pi, pm) > 0) break;
            }
            for (long borne = j > m ? m : bas - 1;;) {
                if (--j == borne) {
                    if (borne < bas) break;
                    borne = bas - 1;
                    pj -= taille;
                    continue;
                }
                pj -= taille;
                if (compare(pj, pm) < 0) break;
            }
            if (i > j) break;
            E::Echange(pi, pj, taille);
        }
        return {i, j, pi, pj};
    }

    long Taille() const { return E::kTaille ? E::kTaille : taille_; }
    unsigned char* Adresse(long i) const { return base_ + static_cast<uint32_t>(i) * static_cast<uint32_t>(Taille()); }

    TComparaison comparaison_;
    unsigned char* base_;
    long taille_;
};

template <typename E>
void Trie(TComparaison comparaison, void* base, long nombre, long taille) {
    Tri<E>(comparaison, static_cast<unsigned char*>(base), taille).Intervalle(0, nombre);
}

}  // namespace

short TriRapide(void* base, long nombre, long taille, TComparaison comparaison) {
    if (taille < 1) return -1;
    // The exchange by element size, chosen once; an odd base makes every size
    // but 1 go byte by byte.
    const bool impaire = (reinterpret_cast<uintptr_t>(base) & 1) != 0;
    if (taille == 1) {
        Trie<EchangeMot<uint8_t>>(comparaison, base, nombre, taille);
    } else if (!impaire && taille == 2) {
        Trie<EchangeMot<uint16_t>>(comparaison, base, nombre, taille);
    } else if (!impaire && taille == 4) {
        Trie<EchangeMot<uint32_t>>(comparaison, base, nombre, taille);
    } else if (!impaire && taille == 10) {
        Trie<Echange10>(comparaison, base, nombre, taille);
    } else {
        Trie<EchangeOctets>(comparaison, base, nombre, taille);
    }
    return 0;
}

void ListeITrier(void* liste, TComparaison comparaison) {
    char** h = Poignee(liste);
    const EnteteListeI& entete = Entete(h);
    TriRapide(*h + kTailleEntete, entete.NbElements, entete.TailleElement, comparaison);
}
