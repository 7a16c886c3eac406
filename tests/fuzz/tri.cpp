// TriRapide with a comparison that the input drives: the sort ends, hands
// the comparison only element addresses, writes nothing outside the array,
// and leaves a permutation of the elements; with a consistent comparison the
// result is in order; whatever the comparison answers, the comparisons asked
// and the bytes left are those of the quicksort's model
// (tests/support/modeles.h). Every element size from 1 to 24, even and odd
// bases, sizes below 1 refused with no call.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flux.h"
#include "modeles.h"
#include "passerelle.h"

namespace {

// What the comparison sees: the array, and the signs it is to answer.
struct Contexte {
    const unsigned char* base;
    long nombre;
    long taille;
    int mode;  // 0: by the bytes, 1: by the first byte, 2: signs from the input
    const uint8_t* signes;
    size_t nb_signes;
    size_t suivant;
    uint64_t appels;
    uint64_t plafond;
    std::vector<modeles::Evenement> comparaisons;  // as element indices
};
Contexte contexte;

long Index(const void* p) {
    const auto* a = static_cast<const unsigned char*>(p);
    FUZZ_VERIFIE(a >= contexte.base);
    const auto decalage = static_cast<size_t>(a - contexte.base);
    FUZZ_VERIFIE(decalage % static_cast<size_t>(contexte.taille) == 0);
    FUZZ_VERIFIE(decalage / static_cast<size_t>(contexte.taille) < static_cast<size_t>(contexte.nombre));
    return static_cast<long>(decalage / static_cast<size_t>(contexte.taille));
}

// The mode's answer for two elements' bytes; `suivant` counts the signs
// taken from the input, so that the library and the model, each with its
// own count, get the same answers in the same order.
int Reponse(const void* a, const void* b, size_t& suivant) {
    switch (contexte.mode) {
        case 0: {
            const int r = std::memcmp(a, b, static_cast<size_t>(contexte.taille));
            return r > 0 ? 1 : r < 0 ? -1 : 0;
        }
        case 1: return *static_cast<const unsigned char*>(a) - *static_cast<const unsigned char*>(b);
        default: {
            if (contexte.nb_signes == 0) return 1;
            const uint8_t o = contexte.signes[suivant++ % contexte.nb_signes];
            // Any short: only the sign counts.
            return o % 3 == 0 ? -(o + 1) * 97 : o % 3 == 1 ? 0 : (o + 1) * 101;
        }
    }
}

short Comparaison(void* a, void* b) {
    contexte.comparaisons.push_back({'C', Index(a), Index(b)});
    // A sort that ends makes a bounded number of comparisons.
    FUZZ_VERIFIE(++contexte.appels <= contexte.plafond);
    return static_cast<short>(Reponse(a, b, contexte.suivant));
}

std::vector<std::string> Elements(const unsigned char* base, long n, long s) {
    std::vector<std::string> e;
    for (long k = 0; k < n; ++k) e.emplace_back(reinterpret_cast<const char*>(base + k * s), static_cast<size_t>(s));
    return e;
}

constexpr unsigned char kGarde = 0xA5;
constexpr size_t kGardes = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    fuzz::Flux flux(octets, taille);
    const uint8_t choix = flux.Octet();
    const long s = flux.Entre(-2, 24);
    const long n = flux.Entre(0, 300);
    const bool impaire = (choix & 4) != 0;
    contexte = Contexte{};
    contexte.mode = choix & 3;
    if (contexte.mode == 3) contexte.mode = 2;

    if (s < 1) {
        std::vector<unsigned char> t(16, 7);
        FUZZ_VERIFIE(TriRapide(t.data(), n, s, Comparaison) == -1);
        FUZZ_VERIFIE(contexte.appels == 0);
        return 0;
    }

    // The array between guard bytes, in a block of its own so that the
    // address sanitizer sees any access outside it; the base is odd or even
    // as asked (the block's start is aligned).
    const size_t octets_tableau = static_cast<size_t>(n * s);
    const size_t avant = kGardes + (impaire ? 1 : 0);
    std::vector<unsigned char> bloc(avant + octets_tableau + kGardes, kGarde);
    unsigned char* base = bloc.data() + avant;
    size_t pris;
    const uint8_t* valeurs = flux.Prend(octets_tableau, pris);
    for (size_t i = 0; i < octets_tableau; ++i)
        base[i] = i < pris ? valeurs[i] : static_cast<unsigned char>(i * 131 >> 3);
    contexte.signes = flux.Prend(flux.Reste(), contexte.nb_signes);
    contexte.base = base;
    contexte.nombre = n;
    contexte.taille = s;
    // Far above what any run of the sort's steps costs (at most about n²).
    contexte.plafond = 4ull * static_cast<uint64_t>(n) * static_cast<uint64_t>(n) + 16;

    std::vector<std::string> avant_tri = Elements(base, n, s);
    const std::string initial(reinterpret_cast<const char*>(base), octets_tableau);
    FUZZ_VERIFIE(TriRapide(base, n, s, Comparaison) == 0);
    if (n < 2) FUZZ_VERIFIE(contexte.appels == 0);

    for (size_t i = 0; i < avant; ++i) FUZZ_VERIFIE(bloc[i] == kGarde);
    for (size_t i = avant + octets_tableau; i < bloc.size(); ++i) FUZZ_VERIFIE(bloc[i] == kGarde);

    // The model, given the same answers, asks the same comparisons and
    // leaves the same bytes.
    size_t suivant_modele = 0;
    modeles::Tri modele(initial, s, [&suivant_modele](const std::string& a, const std::string& b) {
        return Reponse(a.data(), b.data(), suivant_modele);
    });
    modele.Trie(n);
    std::vector<modeles::Evenement> comparaisons_modele;
    for (const modeles::Evenement& e : modele.Evenements())
        if (e.genre == 'C') comparaisons_modele.push_back(e);
    FUZZ_VERIFIE(comparaisons_modele == contexte.comparaisons);
    FUZZ_VERIFIE(modele.Octets() == std::string(reinterpret_cast<const char*>(base), octets_tableau));

    std::vector<std::string> apres = Elements(base, n, s);
    if (contexte.mode == 0) {
        // A total order on the bytes: the result is the sorted array itself.
        std::sort(avant_tri.begin(), avant_tri.end());
        FUZZ_VERIFIE(apres == avant_tri);
        return 0;
    }
    if (contexte.mode == 1) {
        for (long k = 0; k + 1 < n; ++k)
            FUZZ_VERIFIE(static_cast<unsigned char>(apres[k][0]) <= static_cast<unsigned char>(apres[k + 1][0]));
    }
    std::sort(avant_tri.begin(), avant_tri.end());
    std::sort(apres.begin(), apres.end());
    FUZZ_VERIFIE(apres == avant_tri);
    return 0;
}
