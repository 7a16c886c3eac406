// The performance report's figures: every routine beside what a user would
// otherwise call, in one process, on whichever build this is compiled for
// (the host build, or the DLL under Wine).
//
// Each case is a pair of runs, the library's and the baseline's, each timing
// only its own work. The pair is run in rounds that alternate which goes
// first; a round gives one ratio (library / baseline), and the figure is the
// median of the rounds' ratios, so that a slow spell of the machine weighs on
// both sides of a round alike.
//
// Output, one line per case: id, library ns, baseline ns, ratio (medians),
// tab-separated; lines that start with '#' are remarks (comparison counts).
// Arguments: an optional number of rounds, then optional id prefixes.
#include "passerelle.h"
#include "plateforme.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Keeps a value alive and memory written, without costing an instruction.
template <typename T>
inline void Garde(const T& valeur) {
    asm volatile("" : : "r,m"(valeur) : "memory");
}

using Horloge = std::chrono::steady_clock;

double Secondes(Horloge::time_point debut) { return std::chrono::duration<double>(Horloge::now() - debut).count(); }

// A run gives the seconds of its timed part.
using Run = std::function<double()>;

struct Cas {
    std::string id;
    Run biblio;
    Run reference;
    int tours;  // rounds; 0 for the default
};

double Mediane(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Mesure(const Cas& c, int tours_defaut) {
    const int tours = c.tours ? std::min(c.tours, tours_defaut) : tours_defaut;
    c.biblio();  // one run each to warm caches and allocators
    c.reference();
    std::vector<double> tb, tr, ratios;
    for (int t = 0; t < tours; ++t) {
        double b, r;
        if (t % 2 == 0) {
            b = c.biblio();
            r = c.reference();
        } else {
            r = c.reference();
            b = c.biblio();
        }
        tb.push_back(b);
        tr.push_back(r);
        ratios.push_back(b / r);
    }
    std::printf("%s\t%.0f\t%.0f\t%.3f\n", c.id.c_str(), Mediane(tb) * 1e9, Mediane(tr) * 1e9, Mediane(ratios));
    std::fflush(stdout);
}

// Baselines reached through a call: the baseline's own work behind a
// function that a volatile pointer reaches, so that, like a routine exported
// by the library, it cannot be inlined into the caller's loop. These rows
// sit beside the inlined baselines and show what is left once both sides
// pay a call.
template <typename F>
F* Opaque(F* f) {
    F* volatile p = f;
    return p;
}

// ---------------------------------------------------------------------------
// Sorting

short CompareEntiers(void* a, void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return static_cast<short>((x > y) - (x < y));
}
int CompareEntiersQsort(const void* a, const void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return (x > y) - (x < y);
}

// Reached through a volatile so that no baseline inlines the comparison: every
// sort calls it through a pointer, as TriRapide does.
TComparaison volatile comparaison_opaque = CompareEntiers;
int (*volatile comparaison_qsort)(const void*, const void*) = CompareEntiersQsort;

long comparaisons = 0;
short CompareCompte(void* a, void* b) {
    ++comparaisons;
    return CompareEntiers(a, b);
}
int CompareCompteQsort(const void* a, const void* b) {
    ++comparaisons;
    return CompareEntiersQsort(a, b);
}

enum Forme { kAleatoire, kHuitCles, kTuyauxOrgue };

std::vector<int32_t> Donnees(Forme forme, long n) {
    std::vector<int32_t> t(static_cast<size_t>(n));
    std::mt19937 alea(42);
    for (long k = 0; k < n; ++k) {
        const auto i = static_cast<size_t>(k);
        switch (forme) {
            case kAleatoire: t[i] = static_cast<int32_t>(alea()); break;
            case kHuitCles: t[i] = static_cast<int32_t>(alea() % 8); break;
            case kTuyauxOrgue: t[i] = static_cast<int32_t>(k < n / 2 ? k : n - k); break;
        }
    }
    return t;
}

double ParTriRapide(const std::vector<int32_t>& source, std::vector<int32_t>& t) {
    t = source;
    const auto debut = Horloge::now();
    TriRapide(t.data(), static_cast<long>(t.size()), 4, comparaison_opaque);
    const double s = Secondes(debut);
    Garde(t.data());
    return s;
}
double ParStdSort(const std::vector<int32_t>& source, std::vector<int32_t>& t) {
    t = source;
    TComparaison f = comparaison_opaque;
    const auto debut = Horloge::now();
    std::sort(t.begin(), t.end(), [f](int32_t& a, int32_t& b) { return f(&a, &b) < 0; });
    const double s = Secondes(debut);
    Garde(t.data());
    return s;
}
double ParQsort(const std::vector<int32_t>& source, std::vector<int32_t>& t) {
    t = source;
    const auto debut = Horloge::now();
    std::qsort(t.data(), t.size(), 4, comparaison_qsort);
    const double s = Secondes(debut);
    Garde(t.data());
    return s;
}

// Comparisons per n log2 n, for the remarks.
void CompteComparaisons(const char* id, const std::vector<int32_t>& source) {
    std::vector<int32_t> t = source;
    const double nlogn = static_cast<double>(t.size()) * std::log2(static_cast<double>(t.size()));
    comparaisons = 0;
    TriRapide(t.data(), static_cast<long>(t.size()), 4, CompareCompte);
    const long tri_rapide = comparaisons;
    t = source;
    comparaisons = 0;
    std::sort(t.begin(), t.end(), [](int32_t& a, int32_t& b) { return CompareCompte(&a, &b) < 0; });
    const long std_sort = comparaisons;
    t = source;
    comparaisons = 0;
    std::qsort(t.data(), t.size(), 4, CompareCompteQsort);
    std::printf("# %s comparisons per n log2 n: TriRapide %.2f, std::sort %.2f, qsort %.2f\n", id, tri_rapide / nlogn,
                static_cast<double>(std_sort) / nlogn, static_cast<double>(comparaisons) / nlogn);
}

void CasTri(std::vector<Cas>& cas, const char* id, Forme forme, long n, int tours) {
    auto source = std::make_shared<std::vector<int32_t>>(Donnees(forme, n));
    auto travail = std::make_shared<std::vector<int32_t>>();
    CompteComparaisons(id, *source);
    cas.push_back(
        {id, [=] { return ParTriRapide(*source, *travail); }, [=] { return ParStdSort(*source, *travail); }, tours});
    cas.push_back({std::string(id) + "_qsort", [=] { return ParTriRapide(*source, *travail); },
                   [=] { return ParQsort(*source, *travail); }, tours});
}

// ---------------------------------------------------------------------------
// The text window reader, against a host that serves 1 MB of text.

constexpr long kTexte = 1L << 20;

struct Hote {
    std::vector<unsigned char> texte;
    TParametres bloc{};
    TParametres* adresse = &bloc;
};
Hote* hote = nullptr;

long PASSERELLE_CDECL Rappel(long, long selecteur, TParametres* b) {
    if (selecteur != PASSERELLE_SELECTEUR_DONNE_TEXTE) return 0;
    const long position = b->Emplacement[1];
    const long capacite = b->Emplacement[3];
    long n = 0;
    if (position >= 0 && position < kTexte) n = std::min(capacite, kTexte - position);
    if (n > 0)
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<unsigned long>(b->Emplacement[2]))),
                    hote->texte.data() + position, static_cast<size_t>(n));
    b->Emplacement[0] = n;
    return 0;
}

void PrepareHote() {
    hote = new Hote;
    hote->texte.resize(kTexte);
    std::mt19937 alea(7);
    for (auto& c : hote->texte) c = static_cast<unsigned char>(alea());
    hote->bloc.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = 0;
    hote->bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<uintptr_t>(&Rappel));
}

// The refills that the reader's contract fixes, without the reader: the text
// copied into a 4096-byte window once per 4096 bytes, as the host does at each
// refill. A baseline that pays them shows the reader's own cost.
constexpr long kFenetre = 4096;
const unsigned char* Fenetre(unsigned char* fenetre, long p) {
    if (p % kFenetre == 0) std::memcpy(fenetre, hote->texte.data() + p, static_cast<size_t>(kFenetre));
    return fenetre + p % kFenetre;
}
__attribute__((noinline)) const unsigned char* FenetreAppel(unsigned char* fenetre, long p) {
    return Fenetre(fenetre, p);
}

void CasExtrait(std::vector<Cas>& cas) {
    PrepareHote();
    // The reader's side of every case below: every byte in turn, hashed so
    // that neither loop becomes a vector sum, or 64-byte reads, each copied
    // out, the text read four times over.
    const Run donnecar = [] {
        CExtrait lecteur(&hote->adresse);
        const auto debut = Horloge::now();
        uint32_t h = 0;
        for (long p = 0; p < kTexte; ++p) h = h * 31u + lecteur.DonneCar(p);
        const double s = Secondes(debut);
        Garde(h);
        return s;
    };
    const Run donne64 = [] {
        CExtrait lecteur(&hote->adresse);
        unsigned char copie[64];
        const auto debut = Horloge::now();
        for (int passe = 0; passe < 4; ++passe)
            for (long p = 0; p < kTexte; p += 64) {
                std::memcpy(copie, lecteur.Donne(p, 64), 64);
                Garde(copie);
            }
        return Secondes(debut);
    };
    cas.push_back({"donnecar", donnecar,
                   [] {
                       const unsigned char* t = hote->texte.data();
                       Garde(t);
                       const auto debut = Horloge::now();
                       uint32_t h = 0;
                       for (long p = 0; p < kTexte; ++p) h = h * 31u + t[p];
                       const double s = Secondes(debut);
                       Garde(h);
                       return s;
                   },
                   0});
    cas.push_back({"donne64", donne64,
                   [] {
                       const unsigned char* t = hote->texte.data();
                       Garde(t);
                       unsigned char copie[64];
                       const auto debut = Horloge::now();
                       for (int passe = 0; passe < 4; ++passe)
                           for (long p = 0; p < kTexte; p += 64) {
                               std::memcpy(copie, t + p, 64);
                               Garde(copie);
                           }
                       return Secondes(debut);
                   },
                   0});
    cas.push_back({"donne64_appel", donne64,
                   [] {
                       static unsigned char fenetre[kFenetre];
                       const auto fenetre_appel = Opaque(FenetreAppel);
                       unsigned char copie[64];
                       const auto debut = Horloge::now();
                       for (int passe = 0; passe < 4; ++passe)
                           for (long p = 0; p < kTexte; p += 64) {
                               std::memcpy(copie, fenetre_appel(fenetre, p), 64);
                               Garde(copie);
                           }
                       return Secondes(debut);
                   },
                   0});
    cas.push_back({"donnecar_fenetre", donnecar,
                   [] {
                       static unsigned char fenetre[kFenetre];
                       const auto debut = Horloge::now();
                       uint32_t h = 0;
                       for (long p = 0; p < kTexte; ++p) h = h * 31u + *Fenetre(fenetre, p);
                       const double s = Secondes(debut);
                       Garde(h);
                       return s;
                   },
                   0});
    cas.push_back({"donne64_fenetre", donne64,
                   [] {
                       static unsigned char fenetre[kFenetre];
                       unsigned char copie[64];
                       const auto debut = Horloge::now();
                       for (int passe = 0; passe < 4; ++passe)
                           for (long p = 0; p < kTexte; p += 64) {
                               std::memcpy(copie, Fenetre(fenetre, p), 64);
                               Garde(copie);
                           }
                       return Secondes(debut);
                   },
                   0});
}

// ---------------------------------------------------------------------------
// Indexed lists

constexpr long kElements = 1000000;

double Ajouts(long capacite) {
    const auto debut = Horloge::now();
    void* liste = ListeICreer(4, capacite);
    for (long k = 0; k < kElements; ++k) ListeIAjouteElement(liste, &k);
    Garde(**static_cast<char**>(liste));
    DisposHandle_x(static_cast<char**>(liste));
    return Secondes(debut);
}
double PushBack(bool reserve) {
    const auto debut = Horloge::now();
    {
        std::vector<int32_t> v;
        if (reserve) v.reserve(kElements);
        for (long k = 0; k < kElements; ++k) v.push_back(static_cast<int32_t>(k));
        Garde(v.data());
    }
    return Secondes(debut);
}
__attribute__((noinline)) void PushBackAppel(std::vector<int32_t>& v, const int32_t* x) { v.push_back(*x); }
double PushBackParAppel() {
    const auto ajoute = Opaque(PushBackAppel);
    const auto debut = Horloge::now();
    {
        std::vector<int32_t> v;
        v.reserve(kElements);
        for (int32_t k = 0; k < kElements; ++k) ajoute(v, &k);
        Garde(v.data());
    }
    return Secondes(debut);
}
__attribute__((noinline)) void EraseAppel(std::vector<int32_t>& v, long k) { v.erase(v.begin() + k); }

void CasListe(std::vector<Cas>& cas) {
    cas.push_back({"liste_reserve", [] { return Ajouts(kElements); }, [] { return PushBack(true); }, 0});
    cas.push_back({"liste_reserve_appel", [] { return Ajouts(kElements); }, [] { return PushBackParAppel(); }, 0});
    cas.push_back({"liste_vide", [] { return Ajouts(0); }, [] { return PushBack(false); }, 0});
    // A removal and an addition in turn at the end of a list of 1e6: the
    // shrink's margin keeps the handle's size, so this is the calls' own cost.
    cas.push_back({"liste_alterne",
                   [] {
                       void* liste = ListeICreer(4, kElements);
                       for (long k = 0; k < kElements; ++k) ListeIAjouteElement(liste, &k);
                       const auto debut = Horloge::now();
                       for (long k = 0; k < kElements; ++k) {
                           ListeIRetireElement(liste, kElements - 1);
                           ListeIAjouteElement(liste, &k);
                       }
                       const double s = Secondes(debut);
                       DisposHandle_x(static_cast<char**>(liste));
                       return s;
                   },
                   [] {
                       std::vector<int32_t> v(static_cast<size_t>(kElements));
                       const auto debut = Horloge::now();
                       for (long k = 0; k < kElements; ++k) {
                           v.erase(v.end() - 1);
                           Garde(v);
                           v.push_back(static_cast<int32_t>(k));
                           Garde(v);
                       }
                       const double s = Secondes(debut);
                       return s;
                   },
                   0});
    const Run retraits = [] {
        void* liste = ListeICreer(4, kElements);
        for (long k = 0; k < kElements; ++k) ListeIAjouteElement(liste, &k);
        const auto debut = Horloge::now();
        for (long k = kElements - 1; k >= 0; --k) ListeIRetireElement(liste, k);
        const double s = Secondes(debut);
        DisposHandle_x(static_cast<char**>(liste));
        return s;
    };
    cas.push_back({"liste_retire_appel", retraits,
                   [] {
                       std::vector<int32_t> v(static_cast<size_t>(kElements));
                       const auto retire = Opaque(EraseAppel);
                       const auto debut = Horloge::now();
                       for (long k = kElements - 1; k >= 0; --k) retire(v, k);
                       const double s = Secondes(debut);
                       Garde(v.data());
                       return s;
                   },
                   0});
    cas.push_back({"liste_retire", retraits,
                   [] {
                       std::vector<int32_t> v(static_cast<size_t>(kElements));
                       const auto debut = Horloge::now();
                       for (long k = kElements - 1; k >= 0; --k) {
                           v.erase(v.begin() + k);
                           Garde(v);
                       }
                       const double s = Secondes(debut);
                       Garde(v.data());
                       return s;
                   },
                   0});
}

// ---------------------------------------------------------------------------
// Memory blocks

constexpr long kMo = 1L << 20;

// A 16-byte needle 1000 bytes before the end of 1 MB whose first byte starts
// every eighth byte of the data.
struct Recherche {
    std::string donnees;
    char** h;
    char motif[17] = "nXYZ0123456789ab";
    Recherche() : donnees(static_cast<size_t>(kMo), 'a') {
        std::mt19937 alea(3);
        for (auto& c : donnees) c = static_cast<char>('a' + alea() % 26);
        for (size_t i = 0; i < donnees.size(); i += 8) donnees[i] = 'n';
        donnees.replace(donnees.size() - 1000, 16, motif);
        h = NewHandle_x(kMo);
        std::memcpy(*h, donnees.data(), donnees.size());
    }
};

__attribute__((noinline)) void MemmoveAppel(void* source, void* destination, long nombre) {
    std::memmove(destination, source, static_cast<size_t>(nombre));
}

char** HandleMo() {
    char** h = NewHandle_x(kMo);
    std::memset(*h, 'q', static_cast<size_t>(kMo));
    return h;
}

void CasMemoire(std::vector<Cas>& cas) {
    auto r = std::make_shared<Recherche>();
    cas.push_back({"munger_cherche",
                   [r] {
                       long total = 0;
                       const auto debut = Horloge::now();
                       for (int k = 0; k < 8; ++k) total += Munger(r->h, 0, r->motif, 16, nullptr, 0);
                       const double s = Secondes(debut);
                       Garde(total);
                       return s;
                   },
                   [r] {
                       const std::string_view d(r->donnees), m(r->motif, 16);
                       Garde(d);
                       size_t total = 0;
                       const auto debut = Horloge::now();
                       for (int k = 0; k < 8; ++k) total += d.find(m);
                       const double s = Secondes(debut);
                       Garde(total);
                       return s;
                   },
                   0});

    // Deleting 600 bytes at 1000; the handle is put back to 1 MB untimed.
    auto h = std::make_shared<char**>(HandleMo());
    cas.push_back({"munger_retire",
                   [h] {
                       double s = 0;
                       char r = 0;
                       for (int k = 0; k < 20; ++k) {
                           const auto debut = Horloge::now();
                           Munger(*h, 1000, nullptr, 600, &r, 0);
                           s += Secondes(debut);
                           SetHandleSize_x(*h, kMo);
                       }
                       return s;
                   },
                   [h] {
                       double s = 0;
                       for (int k = 0; k < 20; ++k) {
                           const auto debut = Horloge::now();
                           BlockMove(**h + 1600, **h + 1000, kMo - 1600);
                           SetHandleSize_x(*h, kMo - 600);
                           s += Secondes(debut);
                           SetHandleSize_x(*h, kMo);
                       }
                       return s;
                   },
                   0});

    // BlockMove against memmove. The count goes through a volatile so that
    // memmove stays a call, as inside BlockMove.
    struct Zone {
        std::vector<char> brut;
        char* base;
        explicit Zone(long taille) : brut(static_cast<size_t>(2 * taille + 4 * 65536), 'x') {
            const auto a = (reinterpret_cast<uintptr_t>(brut.data()) + 65535) & ~uintptr_t{65535};
            base = reinterpret_cast<char*>(a);
        }
    };
    struct Deplacement {
        const char* id;
        long taille;
        long source, destination;  // offsets from a 64 KB boundary
        int fois;
    };
    static const Deplacement deplacements[] = {
        {"blockmove_64_apart", 64, 24, 4096 + 40, 100000},         {"blockmove_64_overlap", 64, 24, 40, 100000},
        {"blockmove_64_odd", 64, 25, 4096 + 43, 100000},           {"blockmove_4k", 4096, 24, 8192 + 24, 10000},
        {"blockmove_32k", 32768, 24, 32768 + 24 + 16, 1000},       {"blockmove_1m", kMo, 24, kMo + 65536 + 24, 20},
        {"blockmove_16m", 16 * kMo, 24, 16 * kMo + 65536 + 24, 2},
    };
    for (const Deplacement& d : deplacements) {
        auto z = std::make_shared<Zone>(d.taille + d.destination);
        static volatile long compte;
        const Run blockmove = [z, d] {
            char* s = z->base + d.source;
            char* t = z->base + d.destination;
            const auto debut = Horloge::now();
            for (int k = 0; k < d.fois; ++k) {
                BlockMove(s, t, d.taille);
                Garde(t);
            }
            return Secondes(debut);
        };
        if (d.taille == 64)
            cas.push_back({std::string(d.id) + "_appel", blockmove,
                           [z, d] {
                               char* s = z->base + d.source;
                               char* t = z->base + d.destination;
                               const auto deplace = Opaque(MemmoveAppel);
                               const auto debut = Horloge::now();
                               for (int k = 0; k < d.fois; ++k) {
                                   deplace(s, t, d.taille);
                                   Garde(t);
                               }
                               return Secondes(debut);
                           },
                           0});
        cas.push_back({d.id, blockmove,
                       [z, d] {
                           compte = d.taille;
                           char* s = z->base + d.source;
                           char* t = z->base + d.destination;
                           const auto debut = Horloge::now();
                           for (int k = 0; k < d.fois; ++k) {
                               std::memmove(t, s, static_cast<size_t>(compte));
                               Garde(t);
                           }
                           return Secondes(debut);
                       },
                       0});
    }

    // 1 MB grown by 16 bytes and back, 200 times.
    auto g = std::make_shared<char**>(HandleMo());
    cas.push_back({"sethandlesize",
                   [g] {
                       const auto debut = Horloge::now();
                       for (int k = 0; k < 200; ++k) {
                           SetHandleSize_x(*g, kMo + 16);
                           SetHandleSize_x(*g, kMo);
                       }
                       return Secondes(debut);
                   },
                   [] {
                       void* p = std::malloc(static_cast<size_t>(kMo));
                       std::memset(p, 'q', static_cast<size_t>(kMo));
                       const auto debut = Horloge::now();
                       for (int k = 0; k < 200; ++k) {
                           void* q = std::realloc(p, static_cast<size_t>(kMo + 16));
                           if (q) p = q;
                           Garde(p);
                           q = std::realloc(p, static_cast<size_t>(kMo));
                           if (q) p = q;
                           Garde(p);
                       }
                       const double s = Secondes(debut);
                       std::free(p);
                       return s;
                   },
                   0});

    // 200 appends of 16 bytes to a handle of 1 MB, put back untimed.
    auto a = std::make_shared<char**>(HandleMo());
    cas.push_back({"ptrandhand",
                   [a] {
                       char octets[16] = "0123456789abcde";
                       const auto debut = Horloge::now();
                       for (int k = 0; k < 200; ++k) PtrAndHand(octets, *a, 16);
                       const double s = Secondes(debut);
                       SetHandleSize_x(*a, kMo);
                       return s;
                   },
                   [] {
                       char octets[16] = "0123456789abcde";
                       std::vector<char> v(static_cast<size_t>(kMo), 'q');
                       const auto debut = Horloge::now();
                       for (int k = 0; k < 200; ++k) v.insert(v.end(), octets, octets + 16);
                       const double s = Secondes(debut);
                       Garde(v.data());
                       return s;
                   },
                   0});
}

// ---------------------------------------------------------------------------
// Decimal conversion

__attribute__((noinline)) char* ToCharsAppel(long v, char* tampon) {
    char* fin = std::to_chars(tampon, tampon + 11, v).ptr;
    *fin = '\0';
    return fin;
}

void CasConversion(std::vector<Cas>& cas) {
    struct Jeu {
        const char* id;
        uint32_t masque;
    };
    static const Jeu jeux[] = {{"nombre_aleatoire", 0xFFFFFFFFu}, {"nombre_petits", 0x3FFu}};
    for (const Jeu& j : jeux) {
        auto valeurs = std::make_shared<std::vector<long>>(1000000);
        std::mt19937 alea(11);
        for (long& v : *valeurs) v = static_cast<long>(static_cast<int32_t>(alea() & j.masque));
        const Run biblio = [valeurs] {
            char tampon[12];
            const auto debut = Horloge::now();
            for (long v : *valeurs) {
                Garde(NombreVersChaine(v, tampon));
                Garde(tampon);
            }
            return Secondes(debut);
        };
        cas.push_back({std::string(j.id) + "_appel", biblio,
                       [valeurs] {
                           char tampon[12];
                           const auto convertit = Opaque(ToCharsAppel);
                           const auto debut = Horloge::now();
                           for (long v : *valeurs) {
                               Garde(convertit(v, tampon));
                               Garde(tampon);
                           }
                           return Secondes(debut);
                       },
                       0});
        cas.push_back({j.id, biblio,
                       [valeurs] {
                           char tampon[12];
                           const auto debut = Horloge::now();
                           for (long v : *valeurs) {
                               char* fin = std::to_chars(tampon, tampon + 11, v).ptr;
                               *fin = '\0';
                               Garde(fin);
                               Garde(tampon);
                           }
                           return Secondes(debut);
                       },
                       0});
    }
}

// ---------------------------------------------------------------------------
// File copy: 1 MB, on tmpfs where there is one.

std::string Dossier() {
#if defined(_WIN32)
    // Under Wine, Z: is the host's root and /dev/shm a tmpfs.
    if (GetFileAttributesA("Z:\\dev\\shm") != INVALID_FILE_ATTRIBUTES) return "Z:\\dev\\shm\\";
    char t[MAX_PATH];
    GetTempPathA(MAX_PATH, t);
    return t;
#else
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
#endif
}

struct Fichiers {
    std::string source, destination;
    HANDLE s, d;
    Fichiers() {
        const std::string dossier = Dossier();
        const std::string suffixe = std::to_string(static_cast<long>(std::random_device{}() % 1000000));
        source = dossier + "passerelle_bench_source_" + suffixe;
        destination = dossier + "passerelle_bench_destination_" + suffixe;
        s = CreateFileA(source.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        d = CreateFileA(destination.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        std::vector<char> octets(static_cast<size_t>(kMo), 'f');
        DWORD ecrits = 0;
        WriteFile(s, octets.data(), static_cast<DWORD>(kMo), &ecrits, nullptr);
    }
    ~Fichiers() {
        CloseHandle(s);
        CloseHandle(d);
        DeleteFileA(source.c_str());
        DeleteFileA(destination.c_str());
    }
    int Source() const { return static_cast<int>(reinterpret_cast<intptr_t>(s)); }
    int Destination() const { return static_cast<int>(reinterpret_cast<intptr_t>(d)); }
};

void CasCopie(std::vector<Cas>& cas) {
    auto f = std::make_shared<Fichiers>();
    cas.push_back({"copie",
                   [f] {
                       SetFilePointer(f->d, 0, nullptr, FILE_BEGIN);
                       const auto debut = Horloge::now();
                       CopieEntreFichier_x(f->Destination(), 0, kMo, f->Source());
                       return Secondes(debut);
                   },
                   [f] {
#if defined(_WIN32)
                       // The same passes with the system's own calls.
                       SetFilePointer(f->d, 0, nullptr, FILE_BEGIN);
                       char tampon[256];
                       const auto debut = Horloge::now();
                       SetFilePointer(f->s, 0, nullptr, FILE_BEGIN);
                       for (long reste = kMo; reste > 0; reste -= 256) {
                           DWORD n = 0;
                           ReadFile(f->s, tampon, 256, &n, nullptr);
                           WriteFile(f->d, tampon, 256, &n, nullptr);
                       }
                       return Secondes(debut);
#else
                       // A bare loop of read and write on descriptors of the
                       // same files.
                       const int s = open(f->source.c_str(), O_RDONLY);
                       const int d = open(f->destination.c_str(), O_WRONLY);
                       char tampon[256];
                       const auto debut = Horloge::now();
                       lseek(s, 0, SEEK_SET);
                       for (long reste = kMo; reste > 0; reste -= 256) {
                           if (read(s, tampon, 256) < 0) break;
                           if (write(d, tampon, 256) < 0) break;
                       }
                       const double t = Secondes(debut);
                       close(s);
                       close(d);
                       return t;
#endif
                   },
                   0});
}

}  // namespace

int main(int argc, char** argv) {
    int tours = 11;
    int premier = 1;
    if (argc > 1 && std::atoi(argv[1]) > 0) {
        tours = std::atoi(argv[1]);
        premier = 2;
    }
    std::vector<std::string> filtres(argv + premier, argv + argc);

    // Only the groups that a filter names are prepared.
    auto veut = [&filtres](std::initializer_list<const char*> groupes) {
        if (filtres.empty()) return true;
        for (const std::string& f : filtres)
            for (const char* g : groupes) {
                const std::string groupe(g);
                if (f.compare(0, groupe.size(), groupe) == 0 || groupe.compare(0, f.size(), f) == 0) return true;
            }
        return false;
    };
    std::vector<Cas> cas;
    if (veut({"tri_1e5"})) CasTri(cas, "tri_1e5", kAleatoire, 100000, 0);
    if (veut({"tri_1e6"})) CasTri(cas, "tri_1e6", kAleatoire, 1000000, 5);
    if (veut({"tri_orgue_1e5"})) CasTri(cas, "tri_orgue_1e5", kTuyauxOrgue, 100000, 5);
    if (veut({"tri_8cles_2e4"})) CasTri(cas, "tri_8cles_2e4", kHuitCles, 20000, 5);
    if (veut({"donne"})) CasExtrait(cas);
    if (veut({"liste"})) CasListe(cas);
    if (veut({"munger", "blockmove", "sethandlesize", "ptrandhand"})) CasMemoire(cas);
    if (veut({"nombre"})) CasConversion(cas);
    if (veut({"copie"})) CasCopie(cas);

    for (const Cas& c : cas) {
        bool choisi = filtres.empty();
        for (const std::string& f : filtres) choisi = choisi || c.id.compare(0, f.size(), f) == 0;
        if (choisi) Mesure(c, tours);
    }
    return 0;
}
