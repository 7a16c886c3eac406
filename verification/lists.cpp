// The checking wrappers of the indexed lists, the sort and the ordered
// lookup. A sort or a lookup runs with the caller's comparison behind one of
// the wrapper's own, which watches what each call of it does.
#include "verification/interne.h"
#include "verification/registre.h"

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <cstring>

using passerelle::verification::Appel;
using passerelle::verification::BlocContenant;
using passerelle::verification::BlocDe;
using passerelle::verification::Etendue;
using passerelle::verification::Generation;
using passerelle::verification::Genre;
using passerelle::verification::HorsDonnees;
using passerelle::verification::ListeValide;
using passerelle::verification::NoteNouveau;
using passerelle::verification::Plage;
using passerelle::verification::Rafraichit;

namespace {

constexpr const char* kListe = "argument 1 (the list)";
constexpr const char* kComparaison3 = "argument 3 (the comparison)";
constexpr long kTailleEntete = sizeof(EnteteListeI);

char** Poignee(void* liste) { return static_cast<char**>(liste); }
const EnteteListeI& Entete(void* liste) { return *reinterpret_cast<const EnteteListeI*>(*Poignee(liste)); }

// The bytes of an element to add: readable, and outside the list's data.
bool ElementAjoutable(Appel& appel, const char* argument, void* liste, const void* element) {
    const long taille = Entete(liste).TailleElement;
    return Plage(appel, argument, element, taille) &&
           HorsDonnees(appel, argument, element, taille, Poignee(liste),
                       "the element to add lies inside the list's own data, which the addition may move");
}

// ---------------------------------------------------------------------------
// The watch over one sort or lookup.

// Every byte of each compared element is kept to see whether the comparison
// changed it: a copy up to this size, a checksum of the whole element above.
constexpr size_t kCopie = 256;

// Sorts running in the process: one at a time.
std::atomic<int> tris_en_cours{0};

int Signe(short v) { return (v > 0) - (v < 0); }

// Copies and compares n bytes; the usual element sizes with constant-size
// accesses, which the compiler inlines.
__attribute__((always_inline)) inline void Garde(unsigned char* vers, const void* depuis, size_t n) {
    switch (n) {
        case 2: std::memcpy(vers, depuis, 2); break;
        case 4: std::memcpy(vers, depuis, 4); break;
        case 8: std::memcpy(vers, depuis, 8); break;
        default: std::memcpy(vers, depuis, n);
    }
}
__attribute__((always_inline)) inline bool Pareil(const unsigned char* garde, const void* p, size_t n) {
    switch (n) {
        case 2: return std::memcmp(garde, p, 2) == 0;
        case 4: return std::memcmp(garde, p, 4) == 0;
        case 8: return std::memcmp(garde, p, 8) == 0;
        default: return std::memcmp(garde, p, n) == 0;
    }
}

// The checksum of a large element: each step is a bijection of the state,
// so a change within one 8-byte word or one byte of the tail always shows.
uint64_t Somme(const void* p, size_t n) {
    const auto* octets = static_cast<const unsigned char*>(p);
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t mot;
        std::memcpy(&mot, octets + k, 8);
        h = (h ^ mot) * 0xff51afd7ed558ccdull;
        h ^= h >> 29;
    }
    for (; k < n; ++k) h = (h ^ octets[k]) * 0x100000001b3ull;
    return h;
}

// Which comparisons are also made both ways and against themselves: the
// first eight of a call, then one in 64.
bool Echantillon(long k) { return k <= 8 || k % 64 == 0; }

// Which extra comparisons a call makes: a sort's arguments are both
// elements, so pairs are tried both ways and an element against itself, and
// the result is checked in order; a lookup promises the key first and an
// element of the list second, so the key is compared with the neighbours of
// the first and the last element probed, which must rank it the same way or
// further.
enum class Essais { Voisins, DeuxSens };

class Surveillance;
PASSERELLE_PAR_FIL Surveillance* courante = nullptr;

class Surveillance {
public:
    // The elements from `base`, `nombre` of `taille` bytes; `liste` is the
    // list that holds them, if any.
    Surveillance(Appel& appel, const char* argument, TComparaison comparaison, void* base, long nombre, long taille,
                 void* liste, Essais essais, const Etendue* bloc = nullptr)
        : appel_(appel),
          argument_(argument),
          comparaison_(comparaison),
          debut_(reinterpret_cast<uintptr_t>(base)),
          fin_(debut_ + static_cast<uintptr_t>(int64_t{nombre > 0 ? nombre : 0} * taille)),
          nombre_(nombre),
          taille_(taille),
          copie_(static_cast<size_t>(taille)),
          liste_(Poignee(liste)),
          essais_(essais) {
        // The block whose bytes hold the elements: the list's handle (as the
        // caller may have looked it up already), or a known block or handle
        // that holds the array.
        bloc_ = bloc ? *bloc : liste_ ? BlocDe(liste_) : BlocContenant(base);
        if (liste_) entete_ = Entete(liste_);
        generation_ = Generation();
    }
    Surveillance(const Surveillance&) = delete;
    Surveillance& operator=(const Surveillance&) = delete;

    // Runs the library's sort or lookup under this watch. False when it was
    // stopped because the comparison released, resized or moved the block.
    template <typename F>
    bool Lance(F&& travail) {
        precedente_ = courante;
        courante = this;
        if (setjmp(sortie_) == 0) {
            travail();
            courante = precedente_;
            return true;
        }
        courante = precedente_;
        return false;
    }

    // The comparison that the library calls.
    static short Compare(void* a, void* b) { return courante->Observe(a, b); }

    // After a sort, inside Lance: each element against the next, n - 1
    // more calls, and against the one half the array further on, n / 2
    // more: an order that is not transitive may leave every neighbour in
    // order, but not every pair. One after an element that follows it means
    // the comparison is not an order that a sort can follow.
    void VerifieOrdre() {
        const long moitie = (nombre_ + 1) / 2;
        for (long k = 0; k + 1 < nombre_; ++k) {
            if (Apres(k, k + 1)) return;
            if (k + moitie < nombre_ && moitie > 1 && Apres(k, k + moitie)) return;
        }
    }

private:
    bool Apres(long i, long j) {
        const short r = Appelle(Element(i), Element(j));
        if (r <= 0 || contradiction_) return false;
        contradiction_ = true;
        appel_.Signale(argument_,
                       "not a consistent order: after the sort, element %ld still compares after element %ld (%d), "
                       "so the comparison contradicts itself somewhere (a short difference of two longs, an order "
                       "that is not transitive)",
                       i, j, r);
        return true;
    }

    // Element k, from 0 to nombre_ - 1: inside the elements' extent, which
    // was checked at entry in a wider type, so the product fits an address.
    void* Element(long k) const {
        return reinterpret_cast<void*>(debut_ + static_cast<uintptr_t>(k) * static_cast<uintptr_t>(taille_));
    }

    short Observe(void* a, void* b) {
        const short r = Appelle(a, b);
        if (essais_ == Essais::DeuxSens && Echantillon(++comparaisons_)) {
            const short inverse = Appelle(b, a);
            const short soi = Appelle(b, b);
            if (!contradiction_ && (Signe(inverse) != -Signe(r) || soi != 0)) {
                contradiction_ = true;
                appel_.Signale(argument_, "it contradicts itself: (a, b) gives %d, (b, a) gives %d, (b, b) gives %d", r,
                               inverse, soi);
            }
        } else if (essais_ == Essais::Voisins && !desordre_ && Derniere(b, r)) {
            Voisins(a, b, r);
        }
        return r;
    }

    // Follows the bisection from outside (the range left after each probe):
    // true at its first probe, in the middle of the list, and at its last,
    // the one that finds the key or leaves the range empty, where the key's
    // neighbours are checked: at most four calls more per lookup rather than
    // two per probe. The last probe alone would miss a list whose disorder
    // lies away from where the key falls (10 30 20 40, key 25, falls between
    // 20 and 40); the first one sees it there (25 ranks after 20 but before
    // 30, the element before it).
    bool Derniere(const void* element, short r) {
        // The element that the bisection probes next, found without a
        // division: any other address is not one of its probes.
        if (bas_ >= haut_) return false;
        const long m = bas_ + (haut_ - bas_) / 2;
        if (element != Element(m)) return false;
        const bool premiere = bas_ == 0 && haut_ == nombre_;
        if (r < 0)
            haut_ = m;
        else
            bas_ = m + 1;
        return premiere || r == 0 || bas_ >= haut_;
    }

    // The key against the elements on either side of the one probed: in a
    // list in order, the key ranks no lower against the one before and no
    // higher against the one after.
    void Voisins(void* cle, void* element, short r) {
        const uintptr_t e = reinterpret_cast<uintptr_t>(element);
        if (!DansLeTableau(element) || (e - debut_) % static_cast<uintptr_t>(taille_) != 0) return;
        const long m = static_cast<long>((e - debut_) / static_cast<uintptr_t>(taille_));
        if (m > 0) {
            const short avant = Appelle(cle, Element(m - 1));
            if (Signe(avant) < Signe(r)) return Desordre(m - 1, avant, m, r);
        }
        if (m + 1 < nombre_) {
            const short apres = Appelle(cle, Element(m + 1));
            if (Signe(r) < Signe(apres)) return Desordre(m, r, m + 1, apres);
        }
    }

    void Desordre(long i, short ri, long j, short rj) {
        desordre_ = true;
        appel_.Signale("argument 1 (the list)",
                       "not in the comparison's order: the key compares %d against element %ld and %d against "
                       "element %ld; a lookup or an ordered insertion needs the list sorted by the same comparison",
                       ri, i, rj, j);
    }

    // What the comparison must not change of its first (0) or second (1)
    // element, kept before the call and compared after it.
    __attribute__((always_inline)) void Retient(size_t i, const void* p) {
        if (copie_ <= kCopie)
            Garde(avant_ + i * kCopie, p, copie_);
        else
            sommes_[i] = Somme(p, copie_);
    }
    __attribute__((always_inline)) bool Intact(size_t i, const void* p) const {
        return copie_ <= kCopie ? Pareil(avant_ + i * kCopie, p, copie_) : sommes_[i] == Somme(p, copie_);
    }

    bool DansLeTableau(const void* p) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return a >= debut_ && a < fin_;
    }

    // Inlined into Compare: it runs at every comparison of a sort or a lookup.
    __attribute__((always_inline)) short Appelle(void* a, void* b) {
        const bool voit_a = DansLeTableau(a), voit_b = DansLeTableau(b);
        if (voit_a) Retient(0, a);
        if (voit_b) Retient(1, b);
        const short r = comparaison_(a, b);
        VerifieBloc();
        if (!contenu_ && ((voit_a && !Intact(0, a)) || (voit_b && !Intact(1, b)))) {
            contenu_ = true;
            appel_.Signale(argument_, "it changed the elements that it was given");
        }
        if (liste_ && !entete_change_) {
            const EnteteListeI& maintenant = Entete(liste_);
            if (maintenant.NbElements != entete_.NbElements || maintenant.TailleElement != entete_.TailleElement) {
                entete_change_ = true;
                appel_.Signale(argument_, "it changed the list (NbElements %ld, now %ld)", entete_.NbElements,
                               maintenant.NbElements);
            }
        }
        return r;
    }

    // A block released, resized or moved by the comparison: the library
    // would go on in memory that is no longer the array's, so the call stops
    // here.
    void VerifieBloc() {
        if (!bloc_.connue || Generation() == generation_) return;
        generation_ = Generation();
        const Etendue maintenant = BlocDe(reinterpret_cast<const void*>(bloc_.cle));
        const char* quoi = liste_ ? "the list" : "the block that holds the array";
        if (!maintenant.connue) {
            appel_.Signale(argument_, "it released %s; the call stops", quoi);
        } else if (maintenant.debut != bloc_.debut || maintenant.fin != bloc_.fin) {
            appel_.Signale(argument_, "it resized or moved %s (%lu bytes, now %lu); the call stops", quoi,
                           static_cast<unsigned long>(bloc_.fin - bloc_.debut),
                           static_cast<unsigned long>(maintenant.fin - maintenant.debut));
        } else {
            return;
        }
        courante = precedente_;
        std::longjmp(sortie_, 1);
    }

    Appel& appel_;
    const char* argument_;
    TComparaison comparaison_;
    uintptr_t debut_, fin_;
    long nombre_, taille_;
    size_t copie_;
    char** liste_;
    Essais essais_;
    unsigned char avant_[2 * kCopie];
    uint64_t sommes_[2] = {};
    Etendue bloc_;
    EnteteListeI entete_{};
    unsigned generation_ = 0;
    long comparaisons_ = 0;
    long bas_ = 0, haut_ = nombre_;  // the bisection's range still to search
    bool contradiction_ = false, contenu_ = false, entete_change_ = false, desordre_ = false;
    std::jmp_buf sortie_;
    Surveillance* precedente_ = nullptr;
};

// Marks a sort as running for its span; reports one that starts while
// another runs.
class UnTri {
public:
    explicit UnTri(Appel& appel) {
        if (tris_en_cours.fetch_add(1) > 0)
            appel.Signale("the call",
                          "another sort is running: one sort at a time runs in a process, and a "
                          "comparison never starts one");
    }
    ~UnTri() { tris_en_cours.fetch_sub(1); }
    UnTri(const UnTri&) = delete;
    UnTri& operator=(const UnTri&) = delete;
};

bool ComparaisonPresente(Appel& appel, const char* argument, TComparaison comparaison, long nombre, long seuil) {
    if (comparaison || nombre < seuil) return true;
    appel.Signale(argument, "a null comparison");
    return false;
}

}  // namespace

void* ListeICreer(short taille_element, long capacite) {
    PASSERELLE_APPEL("ListeICreer");
    if (taille_element < 1) {
        appel.Signale("argument 1 (the element size)", "%d: TailleElement is at least 1", taille_element);
        return nullptr;
    }
    void* liste = passerelle_impl_ListeICreer(taille_element, capacite);
    if (liste) NoteNouveau(liste, Genre::Liste, passerelle_impl_GetHandleSize_x(Poignee(liste)));
    return liste;
}

void ListeIAjusteIncrement(void* liste, short increment) {
    PASSERELLE_APPEL("ListeIAjusteIncrement");
    if (!ListeValide(appel, kListe, liste)) return;
    if (increment < 0) {
        appel.Signale("argument 2 (the increment)", "%d: Increment is not negative", increment);
        return;
    }
    passerelle_impl_ListeIAjusteIncrement(liste, increment);
}

void ListeIAjouteElementNo(void* liste, void* element, long index) {
    PASSERELLE_APPEL("ListeIAjouteElementNo");
    if (!ListeValide(appel, kListe, liste)) return;
    const long nombre = Entete(liste).NbElements;
    if (index < 0 || index > nombre) {
        appel.Signale("argument 3 (the index)", "%ld: an insertion index lies from 0 to NbElements (%ld)", index,
                      nombre);
        return;
    }
    if (!ElementAjoutable(appel, "argument 2 (the element)", liste, element)) return;
    passerelle_impl_ListeIAjouteElementNo(liste, element, index);
    Rafraichit(Poignee(liste));
}

void ListeIAjouteElement(void* liste, void* element) {
    PASSERELLE_APPEL("ListeIAjouteElement");
    if (!ListeValide(appel, kListe, liste)) return;
    if (!ElementAjoutable(appel, "argument 2 (the element)", liste, element)) return;
    passerelle_impl_ListeIAjouteElement(liste, element);
    Rafraichit(Poignee(liste));
}

void ListeIRetireElement(void* liste, long index) {
    PASSERELLE_APPEL("ListeIRetireElement");
    if (!ListeValide(appel, kListe, liste)) return;
    const long nombre = Entete(liste).NbElements;
    if (nombre == 0) {
        appel.Signale("argument 2 (the index)", "%ld: a removal from an empty list", index);
        return;
    }
    if (index < 0 || index >= nombre) {
        appel.Signale("argument 2 (the index)", "%ld: a removal index lies from 0 to NbElements - 1 (%ld)", index,
                      nombre - 1);
        return;
    }
    passerelle_impl_ListeIRetireElement(liste, index);
    Rafraichit(Poignee(liste));
}

void ListeIAjuste(void* liste) {
    PASSERELLE_APPEL("ListeIAjuste");
    if (!ListeValide(appel, kListe, liste)) return;
    passerelle_impl_ListeIAjuste(liste);
    Rafraichit(Poignee(liste));
}

short TriRapide(void* base, long nombre, long taille, TComparaison comparaison) {
    PASSERELLE_APPEL("TriRapide");
    if (taille < 1) return passerelle_impl_TriRapide(base, nombre, taille, comparaison);  // -1, nothing done
    constexpr const char* kComparaison = "argument 4 (the comparison)";
    if (!ComparaisonPresente(appel, kComparaison, comparaison, nombre, 2)) return -1;
    if (nombre > 0 && !Plage(appel, "arguments 1 to 3 (the array)", base, int64_t{nombre} * taille)) return -1;
    UnTri tri(appel);
    Surveillance surveillance(appel, kComparaison, comparaison, base, nombre, taille, nullptr, Essais::DeuxSens);
    short resultat = -1;
    if (!surveillance.Lance([&] {
            resultat = passerelle_impl_TriRapide(base, nombre, taille, Surveillance::Compare);
            surveillance.VerifieOrdre();
        }))
        return -1;
    return resultat;
}

void ListeITrier(void* liste, TComparaison comparaison) {
    PASSERELLE_APPEL("ListeITrier");
    if (!ListeValide(appel, kListe, liste)) return;
    const EnteteListeI entete = Entete(liste);
    constexpr const char* kComparaison = "argument 2 (the comparison)";
    if (!ComparaisonPresente(appel, kComparaison, comparaison, entete.NbElements, 2)) return;
    UnTri tri(appel);
    Surveillance surveillance(appel, kComparaison, comparaison, *Poignee(liste) + kTailleEntete, entete.NbElements,
                              entete.TailleElement, liste, Essais::DeuxSens);
    surveillance.Lance([&] {
        passerelle_impl_ListeITrier(liste, Surveillance::Compare);
        surveillance.VerifieOrdre();
    });
    Rafraichit(Poignee(liste));
}

unsigned short ListeITrouveOrdonne(void* liste, void* cle, TComparaison comparaison, long* index) {
    PASSERELLE_APPEL("ListeITrouveOrdonne");
    if (!ListeValide(appel, kListe, liste)) return 0;
    const EnteteListeI entete = Entete(liste);
    if (!ComparaisonPresente(appel, kComparaison3, comparaison, entete.NbElements, 1)) return 0;
    // The list's block, looked up once for the index and the watch.
    const Etendue bloc = BlocDe(Poignee(liste));
    // The library writes the index after the lookup.
    if (index && (!Plage(appel, "argument 4 (the index variable)", index, sizeof(long)) ||
                  !HorsDonnees(appel, "argument 4 (the index variable)", index, sizeof(long), bloc,
                               "the index variable lies inside the list's own data")))
        return 0;
    Surveillance surveillance(appel, kComparaison3, comparaison, *Poignee(liste) + kTailleEntete, entete.NbElements,
                              entete.TailleElement, liste, Essais::Voisins, &bloc);
    unsigned short resultat = 0;
    if (!surveillance.Lance(
            [&] { resultat = passerelle_impl_ListeITrouveOrdonne(liste, cle, Surveillance::Compare, index); }))
        return 0;
    return resultat;
}

long ListeIAjouteOrdonne(void* liste, void* element, TComparaison comparaison) {
    PASSERELLE_APPEL("ListeIAjouteOrdonne");
    if (!ListeValide(appel, kListe, liste)) return -1;
    if (!ElementAjoutable(appel, "argument 2 (the element)", liste, element)) return -1;
    const EnteteListeI entete = Entete(liste);
    if (!ComparaisonPresente(appel, kComparaison3, comparaison, entete.NbElements, 1)) return -1;
    Surveillance surveillance(appel, kComparaison3, comparaison, *Poignee(liste) + kTailleEntete, entete.NbElements,
                              entete.TailleElement, liste, Essais::Voisins);
    long resultat = -1;
    const bool fini = surveillance.Lance(
        [&] { resultat = passerelle_impl_ListeIAjouteOrdonne(liste, element, Surveillance::Compare); });
    Rafraichit(Poignee(liste));
    return fini ? resultat : -1;
}
