// The quicksort against a model written from its steps: the exact sequence
// of comparisons, and the bytes afterwards, for every element size from 1 to
// 17 at even and odd base addresses, with guard bytes around the array.
#include "modeles.h"
#include "passerelle.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

class TriModele : public test::TestSurveille {};
class TriRapideSequence : public test::TestSurveille {};
class TriRapideModele : public test::TestSurveille {};

using modeles::Evenement;

// The array the library sorts, and the comparisons it asks for.
const unsigned char* g_base = nullptr;
long g_taille = 1;
long g_nombre = 0;
std::vector<Evenement> g_comparaisons;
bool g_adresse_hors_tableau = false;

long Index(const void* p) {
    const auto d = static_cast<const unsigned char*>(p) - g_base;
    if (d < 0 || d % g_taille != 0 || d / g_taille >= g_nombre) g_adresse_hors_tableau = true;
    return static_cast<long>(d / g_taille);
}

// Elements compare by their first byte.
int Cle(const std::string& a, const std::string& b) {
    return static_cast<int>(static_cast<unsigned char>(a[0])) - static_cast<int>(static_cast<unsigned char>(b[0]));
}

short Compare(void* a, void* b) {
    g_comparaisons.push_back({'C', Index(a), Index(b)});
    const int r = static_cast<int>(*static_cast<unsigned char*>(a)) - static_cast<int>(*static_cast<unsigned char*>(b));
    return static_cast<short>(r);
}

std::vector<Evenement> Comparaisons(const std::vector<Evenement>& evenements) {
    std::vector<Evenement> c;
    for (const Evenement& e : evenements)
        if (e.genre == 'C') c.push_back(e);
    return c;
}

long Echanges(const std::vector<Evenement>& evenements) {
    long n = 0;
    for (const Evenement& e : evenements) n += e.genre == 'X';
    return n;
}

constexpr size_t kGarde = 16;
constexpr unsigned char kOctetGarde = 0xA5;

struct Bilan {
    long comparaisons = 0;
};

// Sorts `octets` (n elements of s bytes) at a base of the given parity with
// the library and with the model; both must agree on every comparison and
// every byte, and the guards must hold.
void Compare(const std::string& octets, long s, long n, int parite, Bilan* bilan = nullptr) {
    SCOPED_TRACE(testing::Message() << n << " elements of " << s << " bytes, base " << (parite ? "odd" : "even"));
    std::vector<unsigned char> memoire(octets.size() + 2 * kGarde + 8, kOctetGarde);
    // An 8-aligned start, then the parity asked for.
    const uintptr_t debut = reinterpret_cast<uintptr_t>(memoire.data()) + kGarde;
    unsigned char* base = reinterpret_cast<unsigned char*>((debut + 7) / 8 * 8 + static_cast<uintptr_t>(parite));
    std::memcpy(base, octets.data(), octets.size());
    g_base = base;
    g_taille = s;
    g_nombre = n;
    g_comparaisons.clear();
    g_adresse_hors_tableau = false;
    EXPECT_EQ(0, TriRapide(base, n, s, Compare));

    modeles::Tri modele(octets, s, Cle);
    modele.Trie(n);
    EXPECT_FALSE(g_adresse_hors_tableau);
    EXPECT_EQ(Comparaisons(modele.Evenements()), g_comparaisons);
    EXPECT_EQ(modele.Octets(), std::string(reinterpret_cast<char*>(base), octets.size()));
    for (unsigned char* p = memoire.data(); p < base; ++p) ASSERT_EQ(kOctetGarde, *p) << "guard below";
    for (unsigned char* p = base + octets.size(); p < memoire.data() + memoire.size(); ++p)
        ASSERT_EQ(kOctetGarde, *p) << "guard above";
    if (bilan) bilan->comparaisons += static_cast<long>(g_comparaisons.size());
}

// n elements of s bytes whose first bytes come from `cles`; every other byte
// distinct, so that a partial or misplaced exchange shows.
std::string Tableau(const std::vector<unsigned char>& cles, long s) {
    std::string t;
    for (size_t i = 0; i < cles.size(); ++i) {
        t += static_cast<char>(cles[i]);
        for (long k = 1; k < s; ++k) t += static_cast<char>(i * 37 + static_cast<size_t>(k) * 11 + 1);
    }
    return t;
}

// ---------------------------------------------------------------------------
// The model itself, against the sequences given for it.

TEST_F(TriModele, GivesTheKnownSequences) {
    auto trace = [](std::vector<unsigned char> v) {
        modeles::Tri t(Tableau(v, 1), 1, Cle);
        t.Trie(static_cast<long>(v.size()));
        return t.Evenements();
    };
    using E = Evenement;
    EXPECT_EQ(trace({2, 1}), (std::vector<E>{{'C', 0, 1}, {'X', 0, 1}}));
    EXPECT_EQ(trace({3, 1, 2}), (std::vector<E>{{'C', 0, 2}, {'X', 0, 2}, {'C', 0, 1}, {'X', 0, 1}}));
    EXPECT_EQ(trace({2, 3, 1}), (std::vector<E>{{'C', 0, 2}, {'X', 0, 2}, {'C', 0, 1}, {'C', 1, 2}, {'X', 1, 2}}));
    EXPECT_EQ(trace({5, 3, 8, 1, 9, 2, 7}), (std::vector<E>{{'C', 0, 6},
                                                            {'C', 0, 3},
                                                            {'X', 0, 3},
                                                            {'C', 1, 3},
                                                            {'C', 2, 3},
                                                            {'C', 5, 3},
                                                            {'X', 2, 5},
                                                            {'C', 4, 3},
                                                            {'C', 4, 3},
                                                            {'C', 2, 3},
                                                            {'C', 0, 2},
                                                            {'C', 0, 1},
                                                            {'C', 1, 2},
                                                            {'X', 1, 2},
                                                            {'C', 4, 6},
                                                            {'X', 4, 6},
                                                            {'C', 4, 5},
                                                            {'C', 5, 6}}));
    const auto egaux = trace(std::vector<unsigned char>(10, 4));
    EXPECT_EQ(19u, egaux.size());
    EXPECT_EQ(0, Echanges(egaux));
}

// ---------------------------------------------------------------------------
// The library

// Six elements in order: the equal-sized parts of step 6c send the left one
// to the nested sort, so C(4, 5) comes before the left part's comparisons.
TEST_F(TriRapideSequence, SixElementsInOrderFollowTheTieRule) {
    const std::string t = Tableau({1, 2, 3, 4, 5, 6}, 4);
    std::string tableau = t;
    g_base = reinterpret_cast<unsigned char*>(&tableau[0]);
    g_taille = 4;
    g_nombre = 6;
    g_comparaisons.clear();
    TriRapide(&tableau[0], 6, 4, Compare);
    using E = Evenement;
    EXPECT_EQ(g_comparaisons, (std::vector<E>{{'C', 0, 5},
                                              {'C', 0, 3},
                                              {'C', 3, 5},
                                              {'C', 1, 3},
                                              {'C', 2, 3},
                                              {'C', 4, 3},
                                              {'C', 4, 3},
                                              {'C', 2, 3},
                                              {'C', 4, 5},
                                              {'C', 0, 2},
                                              {'C', 0, 1},
                                              {'C', 1, 2}}));
    EXPECT_EQ(t, tableau) << "no exchange";
}

// Every element size from 1 to 17, even and odd bases, on arrays that need
// exchanges of every kind: the exchange routine chosen by the size must move
// exactly the element's bytes.
TEST_F(TriRapideSequence, EveryElementSizeAtEvenAndOddBases) {
    const std::vector<unsigned char> cles = {9, 2, 7, 7, 1, 8, 3, 3, 6, 0, 5};
    for (long s = 1; s <= 17; ++s)
        for (int parite : {0, 1}) Compare(Tableau(cles, s), s, static_cast<long>(cles.size()), parite);
}

// Random arrays from fixed seeds: every count from 0 to 40 and a few larger
// ones, keys with many ties and with few, sizes that take each exchange.
TEST_F(TriRapideModele, MatchesTheModelOnRandomArrays) {
    Bilan bilan;
    long tris = 0;
    std::mt19937 aleas(20261222);
    std::vector<long> nombres;
    for (long n = 0; n <= 40; ++n) nombres.push_back(n);
    for (long n : {63L, 64L, 65L, 100L, 257L, 1000L}) nombres.push_back(n);
    for (long s : {1L, 2L, 3L, 4L, 8L, 10L, 17L}) {
        for (int parite : {0, 1}) {
            for (long n : nombres) {
                for (int etendue : {3, 256}) {
                    std::vector<unsigned char> cles(static_cast<size_t>(n));
                    for (auto& c : cles) c = static_cast<unsigned char>(aleas() % static_cast<unsigned>(etendue));
                    Compare(Tableau(cles, s), s, n, parite, &bilan);
                    ++tris;
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    RecordProperty("sorts", static_cast<int>(tris));
    RecordProperty("comparisons", static_cast<int>(bilan.comparaisons));
}

}  // namespace
