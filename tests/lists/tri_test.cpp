// The quicksort: the exact comparisons and exchanges of small arrays, every
// element size and alignment, inconsistent comparisons, random arrays against
// std::sort, sorts in two threads and inside a comparison, the nesting depth
// on adversarial inputs, and no allocation.
#include "outils_listes.h"
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// A recording comparison. Exchanges are not calls that can be seen, so the
// recorder keeps a copy of the array at every comparison: what changed since
// the previous call (or, at the end, since the last one) tells which two
// elements were exchanged in between.

struct Enregistreur {
    const unsigned char* base = nullptr;
    long nombre = 0;
    long taille = 0;
    long octet_cle = 0;            // the key is the byte at this offset of each element
    bool copies = true;            // keep copies of the array (off for long sorts)
    bool signe_aleatoire = false;  // answer with a random sign instead
    std::mt19937 alea{12345};
    long comparaisons = 0;
    long hors_tableau = 0;  // addresses that are not those of elements
    std::vector<std::string> evenements;
    std::vector<unsigned char> precedent;

    void Commence(const unsigned char* b, long n, long s) {
        base = b;
        nombre = n;
        taille = s;
        precedent.assign(b, b + n * s);
    }

    std::vector<unsigned char> Tableau() const { return std::vector<unsigned char>(base, base + nombre * taille); }

    // The exchange that turned `precedent` into the current array.
    void NoteEchanges() {
        if (!copies) return;
        const std::vector<unsigned char> actuel = Tableau();
        std::vector<long> changes;
        for (long k = 0; k < nombre; ++k) {
            if (std::memcmp(&actuel[k * taille], &precedent[k * taille], taille) != 0) changes.push_back(k);
        }
        if (changes.size() == 2 &&
            std::memcmp(&actuel[changes[0] * taille], &precedent[changes[1] * taille], taille) == 0 &&
            std::memcmp(&actuel[changes[1] * taille], &precedent[changes[0] * taille], taille) == 0) {
            evenements.push_back("X(" + std::to_string(changes[0]) + "," + std::to_string(changes[1]) + ")");
        } else if (!changes.empty()) {
            std::string e = "?(";
            for (long k : changes) e += std::to_string(k) + " ";
            evenements.push_back(e + ")");
        }
        precedent = actuel;
    }

    long Index(const void* p) {
        const auto* o = static_cast<const unsigned char*>(p);
        if (o < base || o >= base + nombre * taille || (o - base) % taille != 0) {
            ++hors_tableau;
            return -1;
        }
        return static_cast<long>((o - base) / taille);
    }

    short Compare(void* a, void* b) {
        ++comparaisons;
        NoteEchanges();
        const long i = Index(a), j = Index(b);
        if (copies) evenements.push_back("C(" + std::to_string(i) + "," + std::to_string(j) + ")");
        if (signe_aleatoire) return static_cast<short>(static_cast<int>(alea() % 3) - 1);
        if (i < 0 || j < 0) return 0;
        const int x = static_cast<const unsigned char*>(a)[octet_cle];
        const int y = static_cast<const unsigned char*>(b)[octet_cle];
        return static_cast<short>(x - y);
    }

    std::string Sequence() {
        NoteEchanges();
        std::string s;
        for (const std::string& e : evenements) s += (s.empty() ? "" : " ") + e;
        return s;
    }

    long Echanges() const {
        return static_cast<long>(
            std::count_if(evenements.begin(), evenements.end(), [](const std::string& e) { return e[0] != 'C'; }));
    }
};

Enregistreur* enregistreur = nullptr;
short CompareEnregistre(void* a, void* b) { return enregistreur->Compare(a, b); }

// The fixture of the sort tests: Enregistre installs a fresh recorder of the
// array given for CompareEnregistre, and the end of the test removes it.
class AvecEnregistreur : public test::TestSurveille {
protected:
    Enregistreur& Enregistre(const unsigned char* base, long nombre, long taille) {
        enregistreur_ = Enregistreur{};
        enregistreur_.Commence(base, nombre, taille);
        enregistreur = &enregistreur_;
        return enregistreur_;
    }
    void TearDown() override {
        enregistreur = nullptr;
        test::TestSurveille::TearDown();
    }

private:
    Enregistreur enregistreur_;
};

// The suites carry the names of the functions they test, which this file
// therefore calls as ::TriRapide and ::ListeITrier.
class TriRapide : public AvecEnregistreur {};
class ListeITrier : public AvecEnregistreur {};

// 4-byte integers by the sign of their difference.
short CompareLong(void* a, void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return static_cast<short>((x > y) - (x < y));
}

// A buffer that holds an array at a chosen distance from a 16-byte boundary.
struct Tampon {
    std::vector<unsigned char> octets;
    unsigned char* base;
    Tampon(size_t taille, size_t decalage) : octets(taille + 32) {
        const auto adresse = reinterpret_cast<uintptr_t>(octets.data());
        base = octets.data() + ((16 - adresse % 16) % 16) + decalage;
    }
};

// The bytes of an element of size s with the key k: k first, then bytes that
// derive from k, so that an element is known by all its bytes.
void EcritElement(unsigned char* p, long s, unsigned char k) {
    for (long b = 0; b < s; ++b) p[b] = static_cast<unsigned char>(b == 0 ? k : k * 37 + b * 11);
}

// ---------------------------------------------------------------------------
// Exact sequences

struct CasSequence {
    const char* nom;
    std::vector<unsigned char> cles;
    const char* sequence;
};

const CasSequence kSequences[] = {
    {"2 1", {2, 1}, "C(0,1) X(0,1)"},
    {"1 2", {1, 2}, "C(0,1)"},
    {"3 1 2", {3, 1, 2}, "C(0,2) X(0,2) C(0,1) X(0,1)"},
    {"2 3 1", {2, 3, 1}, "C(0,2) X(0,2) C(0,1) C(1,2) X(1,2)"},
    {"1 2 3", {1, 2, 3}, "C(0,2) C(0,1) C(1,2)"},
    {"seven",
     {5, 3, 8, 1, 9, 2, 7},
     "C(0,6) C(0,3) X(0,3) C(1,3) C(2,3) C(5,3) X(2,5) C(4,3) C(4,3) C(2,3) C(0,2) C(0,1) C(1,2) X(1,2) C(4,6) "
     "X(4,6) C(4,5) C(5,6)"},
};

// The 4-byte integers of the examples, compared by the sign of their
// difference.
TEST_F(TriRapide, ExactSequencesOfTheSmallExamples) {
    for (const CasSequence& c : kSequences) {
        SCOPED_TRACE(c.nom);
        std::vector<int32_t> t(c.cles.begin(), c.cles.end());
        std::vector<int32_t> trie = t;
        std::sort(trie.begin(), trie.end());
        Enregistreur& e = Enregistre(reinterpret_cast<unsigned char*>(t.data()), static_cast<long>(t.size()), 4);
        e.octet_cle = 0;  // small non-negative values: the low byte is the key
        EXPECT_EQ(::TriRapide(t.data(), static_cast<long>(t.size()), 4, CompareEnregistre), 0);
        EXPECT_EQ(e.Sequence(), c.sequence);
        EXPECT_EQ(e.hors_tableau, 0);
        EXPECT_EQ(t, trie);
    }
}

// Every element size, at even and odd addresses, goes through the same calls
// to the same result.
TEST_F(TriRapide, EveryElementSizeAndAlignmentGivesTheSameSequence) {
    const long tailles[] = {1, 2, 3, 4, 7, 10, 16, 100};
    for (const CasSequence& c : kSequences) {
        for (long s : tailles) {
            for (size_t decalage : {0u, 1u, 2u, 3u}) {
                SCOPED_TRACE(testing::Message() << c.nom << ", size " << s << ", offset " << decalage);
                const long n = static_cast<long>(c.cles.size());
                Tampon tampon(static_cast<size_t>(n * s), decalage);
                for (long k = 0; k < n; ++k) EcritElement(tampon.base + k * s, s, c.cles[k]);
                std::vector<unsigned char> cles_triees = c.cles;
                std::sort(cles_triees.begin(), cles_triees.end());
                std::vector<unsigned char> attendu(static_cast<size_t>(n * s));
                for (long k = 0; k < n; ++k) EcritElement(&attendu[k * s], s, cles_triees[k]);
                const std::vector<unsigned char> garde_avant(
                    tampon.octets.begin(), tampon.octets.begin() + (tampon.base - tampon.octets.data()));
                Enregistreur& e = Enregistre(tampon.base, n, s);
                EXPECT_EQ(::TriRapide(tampon.base, n, s, CompareEnregistre), 0);
                EXPECT_EQ(e.Sequence(), c.sequence);
                EXPECT_EQ(std::vector<unsigned char>(tampon.base, tampon.base + n * s), attendu);
                // Nothing outside the array was written.
                EXPECT_EQ(std::vector<unsigned char>(tampon.octets.begin(),
                                                     tampon.octets.begin() + (tampon.base - tampon.octets.data())),
                          garde_avant);
                EXPECT_TRUE(std::all_of(tampon.base + n * s, tampon.octets.data() + tampon.octets.size(),
                                        [](unsigned char o) { return o == 0; }));
            }
        }
    }
}

// Equal elements are passed over without an exchange: one partition pass,
// 2n - 1 comparisons. Each element carries a tag beside its key so that an
// exchange of two equal elements would show.
TEST_F(TriRapide, EqualElementsCostOnePassAndNoExchange) {
    for (long n : {4L, 5L, 10L, 11L, 100L}) {
        SCOPED_TRACE(testing::Message() << n << " equal elements");
        std::vector<unsigned char> t(static_cast<size_t>(n * 2));
        for (long k = 0; k < n; ++k) {
            t[k * 2] = static_cast<unsigned char>(k);  // the tag
            t[k * 2 + 1] = 7;                          // the key
        }
        const std::vector<unsigned char> avant = t;
        Enregistreur& e = Enregistre(t.data(), n, 2);
        e.octet_cle = 1;
        EXPECT_EQ(::TriRapide(t.data(), n, 2, CompareEnregistre), 0);
        e.Sequence();
        EXPECT_EQ(e.comparaisons, 2 * n - 1);
        EXPECT_EQ(e.Echanges(), 0);
        EXPECT_EQ(t, avant);
    }
}

TEST_F(TriRapide, OrderedArrayNeedsNoExchange) {
    for (long n : {2L, 3L, 4L, 10L, 33L, 200L}) {
        SCOPED_TRACE(testing::Message() << n << " elements in order");
        std::vector<int32_t> t(static_cast<size_t>(n));
        for (long k = 0; k < n; ++k) t[k] = static_cast<int32_t>(k);
        Enregistreur& e = Enregistre(reinterpret_cast<unsigned char*>(t.data()), n, 4);
        EXPECT_EQ(::TriRapide(t.data(), n, 4, CompareEnregistre), 0);
        e.Sequence();
        EXPECT_GT(e.comparaisons, 0);
        EXPECT_EQ(e.Echanges(), 0);
        EXPECT_EQ(e.hors_tableau, 0);
    }
}

// ---------------------------------------------------------------------------
// Sizes and counts that sort nothing

long comptees = 0;
short CompteComparaisons(void* a, void* b) {
    ++comptees;
    return CompareLong(a, b);
}

TEST_F(TriRapide, SizeBelowOneIsRefusedWithoutAComparison) {
    for (long s : {0L, -5L, -1L, LONG_MIN}) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        int32_t t[] = {3, 2, 1};
        comptees = 0;
        EXPECT_EQ(::TriRapide(t, 3, s, CompteComparaisons), -1);
        EXPECT_EQ(comptees, 0);
        EXPECT_EQ(t[0], 3);
        EXPECT_EQ(t[2], 1);
    }
}

TEST_F(TriRapide, CountBelowTwoSortsNothing) {
    for (long n : {0L, 1L, -1L, -7L}) {
        SCOPED_TRACE(testing::Message() << "count " << n);
        int32_t t[] = {3, 2, 1};
        comptees = 0;
        EXPECT_EQ(::TriRapide(t, n, 4, CompteComparaisons), 0);
        EXPECT_EQ(comptees, 0);
        EXPECT_EQ(t[0], 3);
    }
}

// ---------------------------------------------------------------------------
// Inconsistent comparisons and random arrays

TEST_F(TriRapide, RandomSignComparisonEndsAndSeesOnlyElements) {
    const long tailles[] = {1, 4, 7, 10};
    const long nombres[] = {2, 3, 4, 5, 6, 9, 17, 100, 1000, 5000};
    for (long s : tailles) {
        for (long n : nombres) {
            for (size_t decalage : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << n << " elements of size " << s << ", offset " << decalage);
                Tampon tampon(static_cast<size_t>(n * s), decalage);
                for (long k = 0; k < n; ++k) EcritElement(tampon.base + k * s, s, static_cast<unsigned char>(k));
                std::vector<std::string> avant;
                for (long k = 0; k < n; ++k) avant.emplace_back(reinterpret_cast<char*>(tampon.base + k * s), s);
                Enregistreur& e = Enregistre(tampon.base, n, s);
                e.copies = false;
                e.signe_aleatoire = true;
                e.alea.seed(static_cast<unsigned>(n * 31 + s));
                EXPECT_EQ(::TriRapide(tampon.base, n, s, CompareEnregistre), 0);
                EXPECT_EQ(e.hors_tableau, 0);
                // Only exchanges happened: the same elements, in some order.
                std::vector<std::string> apres;
                for (long k = 0; k < n; ++k) apres.emplace_back(reinterpret_cast<char*>(tampon.base + k * s), s);
                std::sort(avant.begin(), avant.end());
                std::sort(apres.begin(), apres.end());
                EXPECT_EQ(apres, avant);
            }
        }
    }
}

TEST_F(TriRapide, RandomArraysComeOutSorted) {
    std::mt19937 alea(2024);
    std::vector<long> nombres;
    for (long n = 0; n <= 70; ++n) nombres.push_back(n);
    for (long n : {100L, 255L, 256L, 1000L, 4097L, 30000L}) nombres.push_back(n);
    for (long n : nombres) {
        for (uint32_t plage : {2u, 10u, 1000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << n << " elements in 0.." << plage);
            if (n > 5000 && plage < 1000) continue;  // few keys on long arrays: many passes
            std::vector<int32_t> t(static_cast<size_t>(n));
            for (int32_t& v : t) v = static_cast<int32_t>(alea() % plage);
            std::vector<int32_t> attendu = t;
            std::sort(attendu.begin(), attendu.end());
            ASSERT_EQ(::TriRapide(t.data(), n, 4, CompareLong), 0);
            ASSERT_EQ(t, attendu);
        }
    }
}

// Wide elements: the whole element travels with its key.
TEST_F(TriRapide, RandomArraysOfWideElementsKeepTheirBytes) {
    std::mt19937 alea(77);
    for (long s : {3L, 10L, 16L, 100L}) {
        for (long n : {50L, 777L}) {
            for (size_t decalage : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << n << " elements of size " << s << ", offset " << decalage);
                Tampon tampon(static_cast<size_t>(n * s), decalage);
                std::vector<std::string> attendu;
                for (long k = 0; k < n; ++k) {
                    EcritElement(tampon.base + k * s, s, static_cast<unsigned char>(alea()));
                    attendu.emplace_back(reinterpret_cast<char*>(tampon.base + k * s), s);
                }
                std::stable_sort(attendu.begin(), attendu.end(), [](const std::string& a, const std::string& b) {
                    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
                });
                Enregistreur& e = Enregistre(tampon.base, n, s);
                e.copies = false;
                ASSERT_EQ(::TriRapide(tampon.base, n, s, CompareEnregistre), 0);
                // Keys determine the bytes, so equal keys are equal elements.
                for (long k = 0; k < n; ++k)
                    ASSERT_EQ(std::string(reinterpret_cast<char*>(tampon.base + k * s), s), attendu[k]) << k;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Lists

TEST_F(ListeITrier, ShortListsCallNothing) {
    for (long n : {0L, 1L}) {
        SCOPED_TRACE(testing::Message() << n << " elements");
        test::ListeTest l(4, 5);
        for (long k = 0; k < n; ++k) l.AjouteLong(9);
        comptees = 0;
        ::ListeITrier(l.Liste(), CompteComparaisons);
        EXPECT_EQ(comptees, 0);
        EXPECT_EQ(l.Nombre(), n);
    }
}

// Only the NbElements elements are sorted; the spare room, which holds the
// old bytes of removed elements, stays as it was.
TEST_F(ListeITrier, SortsTheElementsAndLeavesTheSpareRoom) {
    for (short s : {1, 4, 6}) {
        SCOPED_TRACE(testing::Message() << "size " << s);
        test::ListeTest l(s, 20);
        const unsigned char cles[] = {50, 3, 80, 1, 99, 2, 7, 40, 0, 60, 10, 20, 5};
        for (unsigned char k : cles) {
            std::string el(static_cast<size_t>(s), '\0');
            EcritElement(reinterpret_cast<unsigned char*>(&el[0]), s, k);
            l.Ajoute(el);
        }
        for (int k = 0; k < 4; ++k) ListeIRetireElement(l.Liste(), 0);  // 4 removed: 9 remain
        const std::string reserve = l.Reserve();
        std::vector<std::string> attendu = l.Elements();
        std::sort(attendu.begin(), attendu.end(), [](const std::string& a, const std::string& b) {
            return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
        });
        Enregistreur& e = Enregistre(reinterpret_cast<unsigned char*>(l.Element(0)), l.Nombre(), s);
        e.copies = false;
        ::ListeITrier(l.Liste(), CompareEnregistre);
        EXPECT_GT(e.comparaisons, 0);
        EXPECT_EQ(e.hors_tableau, 0);
        EXPECT_EQ(l.Nombre(), 9);
        EXPECT_EQ(l.Elements(), attendu);
        EXPECT_EQ(l.Reserve(), reserve);
    }
}

// ---------------------------------------------------------------------------
// Each sort keeps its own working state.

TEST_F(TriRapide, TwoThreadsSortAtOnce) {
    std::atomic<long> fautes{0};
    auto travail = [&fautes](long s, unsigned graine) {
        std::mt19937 alea(graine);
        for (int tour = 0; tour < 150; ++tour) {
            const long n = 200 + static_cast<long>(alea() % 800);
            // Elements of s bytes with a 4-byte key first.
            std::vector<unsigned char> t(static_cast<size_t>(n * s));
            std::vector<std::pair<int32_t, long>> attendu;
            for (long k = 0; k < n; ++k) {
                const int32_t cle = static_cast<int32_t>(alea() % 100000);
                std::memcpy(&t[k * s], &cle, 4);
                for (long b = 4; b < s; ++b) t[k * s + b] = static_cast<unsigned char>(cle + b);
                attendu.emplace_back(cle, k);
            }
            ::TriRapide(t.data(), n, s, CompareLong);
            std::sort(attendu.begin(), attendu.end());
            for (long k = 0; k < n; ++k) {
                int32_t cle;
                std::memcpy(&cle, &t[k * s], 4);
                bool bon = cle == attendu[k].first;
                for (long b = 4; b < s; ++b) bon = bon && t[k * s + b] == static_cast<unsigned char>(cle + b);
                if (!bon) {
                    ++fautes;
                    break;
                }
            }
        }
    };
    std::thread a(travail, 4L, 1u);
    std::thread b(travail, 10L, 2u);
    a.join();
    b.join();
    EXPECT_EQ(fautes.load(), 0);
}

// A comparison that itself sorts another array, of another element size.
long tris_internes_faux = 0;
short CompareEnTriant(void* a, void* b) {
    int16_t interne[] = {9, -3, 7, 1, 0, 5, -8, 2, 4};
    ::TriRapide(interne, 9, 2, [](void* x, void* y) -> short {
        int16_t u, v;
        std::memcpy(&u, x, 2);
        std::memcpy(&v, y, 2);
        return static_cast<short>(u - v);
    });
    if (!std::is_sorted(std::begin(interne), std::end(interne))) ++tris_internes_faux;
    return CompareLong(a, b);
}

TEST_F(TriRapide, ComparisonThatSortsGivesCorrectResults) {
    std::mt19937 alea(5);
    for (long n : {2L, 3L, 7L, 100L, 2000L}) {
        SCOPED_TRACE(testing::Message() << n << " elements");
        std::vector<int32_t> t(static_cast<size_t>(n));
        for (int32_t& v : t) v = static_cast<int32_t>(alea() % 500);
        std::vector<int32_t> attendu = t;
        std::sort(attendu.begin(), attendu.end());
        tris_internes_faux = 0;
        EXPECT_EQ(::TriRapide(t.data(), n, 4, CompareEnTriant), 0);
        EXPECT_EQ(t, attendu);
        EXPECT_EQ(tris_internes_faux, 0);
    }
}

// ---------------------------------------------------------------------------
// Nesting depth and memory

// The stack seen by the comparison over a whole sort: the spread between the
// highest and the lowest frame of the comparison.
uintptr_t pile_basse = 0, pile_haute = 0;
__attribute__((noinline)) short CompareEtMesure(void* a, void* b) {
    const auto cadre = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    pile_basse = std::min(pile_basse, cadre);
    pile_haute = std::max(pile_haute, cadre);
    return CompareLong(a, b);
}

// n values of the named shape: random, sorted, reverse, organ pipe, ...
std::vector<int32_t> EntiersDeForme(const std::string& nom, long n) {
    std::vector<int32_t> t(static_cast<size_t>(n));
    std::mt19937 alea(99);
    for (long k = 0; k < n; ++k) {
        int32_t& v = t[k];
        if (nom == "random")
            v = static_cast<int32_t>(alea());
        else if (nom == "sorted")
            v = static_cast<int32_t>(k);
        else if (nom == "reverse")
            v = static_cast<int32_t>(n - k);
        else if (nom == "organ pipe")
            v = static_cast<int32_t>(k < n / 2 ? k : n - k);
        else if (nom == "sawtooth 64")
            v = static_cast<int32_t>(k % 64);
        else if (nom == "sawtooth 1000")
            v = static_cast<int32_t>(k % 1000);
        else if (nom == "all equal")
            v = 42;
        else if (nom == "three keys")
            v = static_cast<int32_t>(k % 3);
        else if (nom == "few random keys")
            v = static_cast<int32_t>(alea() % 4);
        else if (nom == "sorted then one")
            v = k == n - 1 ? 0 : static_cast<int32_t>(k + 1);
    }
    return t;
}

long Log2(long n) {
    long l = 0;
    while ((1L << (l + 1)) <= n) ++l;
    return l;
}

uintptr_t EtendueDuTri(std::vector<int32_t>& t) {
    pile_basse = UINTPTR_MAX;
    pile_haute = 0;
    EXPECT_EQ(::TriRapide(t.data(), static_cast<long>(t.size()), 4, CompareEtMesure), 0);
    EXPECT_GE(pile_haute, pile_basse);
    return pile_haute - pile_basse;
}

// The bound is (floor(log2 n) + 4) frames, with a frame both under a generous
// fixed bound and as measured: the seven-element example nests exactly once,
// so the spread of its comparisons is one level of nesting.
TEST_F(TriRapide, NestingStaysWithinLog2OnAdversarialInputs) {
#if defined(__SANITIZE_ADDRESS__)
    const uintptr_t cadre_max = 1024;  // the sanitizers widen each frame
#else
    const uintptr_t cadre_max = 512;
#endif
    std::vector<int32_t> sept = {5, 3, 8, 1, 9, 2, 7};
    const uintptr_t cadre = EtendueDuTri(sept);
    ASSERT_GT(cadre, 0u);
    ASSERT_LE(cadre, cadre_max);
    RecordProperty("frame", static_cast<int>(cadre));

    struct Cas {
        const char* nom;
        long n;
    };
    // Few distinct keys cost many passes (each removes the keys equal to a
    // pivot at the low end), so those arrays are shorter.
    const Cas cas[] = {{"random", 1L << 16},         {"sorted", 1L << 16},      {"reverse", 1L << 16},
                       {"organ pipe", 1L << 16},     {"sawtooth 64", 1L << 16}, {"sawtooth 1000", 1L << 16},
                       {"all equal", 1L << 16},      {"three keys", 1L << 13},  {"few random keys", 1L << 13},
                       {"sorted then one", 1L << 16}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.nom << ", " << c.n << " elements");
        std::vector<int32_t> t = EntiersDeForme(c.nom, c.n);
        std::vector<int32_t> attendu = t;
        std::sort(attendu.begin(), attendu.end());
        const uintptr_t etendue = EtendueDuTri(t);
        EXPECT_EQ(t, attendu);
        RecordProperty(std::string("stack_") + c.nom, static_cast<int>(etendue));
        const uintptr_t niveaux = static_cast<uintptr_t>(Log2(c.n) + 4);
        EXPECT_LE(etendue, niveaux * cadre_max) << "stack spread " << etendue;
        EXPECT_LE(etendue, niveaux * cadre) << "stack spread " << etendue << ", frame " << cadre;
    }
}

#if PASSERELLE_AVEC_CONTROLES
TEST_F(TriRapide, SortAllocatesNothing) {
    std::vector<int32_t> t = EntiersDeForme("random", 20000);
    test::ListeTest l(10, 3000);
    for (long k = 0; k < 3000; ++k) {
        std::string el(10, '\0');
        const int32_t v = t[k];
        std::memcpy(&el[0], &v, 4);
        l.Ajoute(el);
    }
    const long appels = test::AppelsMemoire();
    const long vivants = test::ObjetsMemoireVivants();
    EXPECT_EQ(::TriRapide(t.data(), 20000, 4, CompareLong), 0);
    ::ListeITrier(l.Liste(), CompareLong);
    EXPECT_EQ(test::AppelsMemoire(), appels);
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
    EXPECT_TRUE(std::is_sorted(t.begin(), t.end()));
    for (long k = 1; k < 3000; ++k) ASSERT_LE(CompareLong(l.Element(k - 1), l.Element(k)), 0) << k;
}
#endif

}  // namespace
