// Sorting: TriRapide against std::sort and the C library's qsort, the same
// comparison reached through a pointer by all three; and the comparisons
// each makes, as remarks.
#include "harnais.h"
#include "passerelle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using rapport::Cas;
using rapport::FormeTri;
using rapport::Garde;
using rapport::Horloge;
using rapport::Secondes;

namespace {

// Every sort here spends much of its time in these calls: each starts on a
// cache line of its own, so that the figures do not move with where the
// linker happens to put it.
__attribute__((aligned(64))) short CompareEntiers(void* a, void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return static_cast<short>((x > y) - (x < y));
}
__attribute__((aligned(64))) int CompareEntiersQsort(const void* a, const void* b) {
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

std::vector<int32_t> Donnees(FormeTri forme, long n) {
    std::vector<int32_t> t(static_cast<size_t>(n));
    std::mt19937 alea(42);
    for (long k = 0; k < n; ++k) {
        const auto i = static_cast<size_t>(k);
        switch (forme) {
            case rapport::kAleatoire: t[i] = static_cast<int32_t>(alea()); break;
            case rapport::kHuitCles: t[i] = static_cast<int32_t>(alea() % 8); break;
            case rapport::kTuyauxOrgue: t[i] = static_cast<int32_t>(k < n / 2 ? k : n - k); break;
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

}  // namespace

namespace rapport {

void CasTri(std::vector<Cas>& cas, const char* id, FormeTri forme, long n, int tours) {
    auto source = std::make_shared<std::vector<int32_t>>(Donnees(forme, n));
    auto travail = std::make_shared<std::vector<int32_t>>();
    CompteComparaisons(id, *source);
    cas.push_back(
        {id, [=] { return ParTriRapide(*source, *travail); }, [=] { return ParStdSort(*source, *travail); }, tours});
    cas.push_back({std::string(id) + "_qsort", [=] { return ParTriRapide(*source, *travail); },
                   [=] { return ParQsort(*source, *travail); }, tours});
}

}  // namespace rapport
