// Ordered lookup by bisection and ordered insertion without equal elements.
#include "outils_listes.h"
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

using test::ListeTest;

// A recording comparison: the key is a long, each element starts with one.
// It notes the index of every element that it is given, from its address.
struct Appels {
    const void* cle = nullptr;
    const ListeTest* liste = nullptr;
    std::vector<long> elements;
    long cles_fausses = 0;  // calls whose first argument was not the key
    long hors_liste = 0;    // calls whose second argument was not an element
};
Appels* appels = nullptr;

// The fixture of the lookup tests: Enregistre installs a fresh record of the
// calls that CompareCle gets on the list given, and the end of the test
// removes it.
class AvecAppels : public test::TestSurveille {
protected:
    Appels& Enregistre(const ListeTest& liste, const void* cle = nullptr) {
        appels_ = Appels{};
        appels_.cle = cle;
        appels_.liste = &liste;
        appels = &appels_;
        return appels_;
    }
    void TearDown() override {
        appels = nullptr;
        test::TestSurveille::TearDown();
    }

private:
    Appels appels_;
};

// The suites carry the names of the functions they test, which this file
// therefore calls as ::ListeITrouveOrdonne and ::ListeIAjouteOrdonne.
class ListeITrouveOrdonne : public AvecAppels {};
class ListeIAjouteOrdonne : public AvecAppels {};

short CompareCle(void* cle, void* element) {
    if (cle != appels->cle) ++appels->cles_fausses;
    const long s = appels->liste->Entete().TailleElement;
    const char* premier = appels->liste->Element(0);
    const char* e = static_cast<const char*>(element);
    const long n = appels->liste->Nombre();
    if (e < premier || e >= premier + n * s || (e - premier) % s != 0) {
        ++appels->hors_liste;
        return 0;
    }
    appels->elements.push_back(static_cast<long>((e - premier) / s));
    long k, v;
    std::memcpy(&k, cle, sizeof k);
    std::memcpy(&v, element, sizeof v);
    return static_cast<short>((k > v) - (k < v));
}

// A list of elements of s bytes, each a long followed by filler.
void Remplit(ListeTest& l, const std::vector<long>& valeurs) {
    const short s = l.Entete().TailleElement;
    for (long v : valeurs) {
        std::string el(static_cast<size_t>(s), '\x5A');
        std::memcpy(&el[0], &v, sizeof v);
        l.Ajoute(el);
    }
}

std::vector<long> Valeurs(const ListeTest& l) { return l.Longs(); }

struct CasRecherche {
    std::vector<long> liste;
    long cle;
    unsigned short resultat;
    long index;
    std::vector<long> elements;  // compared, in order
};

const CasRecherche kRecherches[] = {
    {{}, 7, 0, 0, {}},
    {{10, 20, 30}, 20, 1, 1, {1}},
    {{10, 20, 30}, 5, 0, 0, {1, 0}},
    {{10, 20, 30}, 25, 0, 2, {1, 2}},
    {{10, 20, 30}, 35, 0, 3, {1, 2}},
    {{10, 20, 30}, 10, 1, 0, {1, 0}},
    {{10, 20, 30}, 30, 1, 2, {1, 2}},
    {{10}, 11, 0, 1, {0}},
    {{10}, 9, 0, 0, {0}},
    {{10}, 10, 1, 0, {0}},
    {{1, 2, 2, 2, 2, 2, 3, 4}, 2, 1, 4, {4}},
    {{1, 2, 2, 2, 2, 2, 3, 4}, 3, 1, 6, {4, 6}},
    {{1, 2, 3, 4, 5, 6, 7, 8}, 0, 0, 0, {4, 2, 1, 0}},
    {{1, 2, 3, 4, 5, 6, 7, 8}, 9, 0, 8, {4, 6, 7}},
};

class ListeITrouveOrdonneTest : public AvecAppels, public testing::WithParamInterface<short> {};

TEST_P(ListeITrouveOrdonneTest, CallsAndResults) {
    const short s = GetParam();
    for (const CasRecherche& c : kRecherches) {
        SCOPED_TRACE(testing::Message() << c.liste.size() << " elements, key " << c.cle);
        ListeTest l(s, 0);
        Remplit(l, c.liste);
        long cle = c.cle;
        Appels& a = Enregistre(l, &cle);
        long index = -99;
        EXPECT_EQ(::ListeITrouveOrdonne(l.Liste(), &cle, CompareCle, &index), c.resultat);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(a.elements, c.elements);
        EXPECT_EQ(a.cles_fausses, 0);
        EXPECT_EQ(a.hors_liste, 0);
        // Without an index address: the same calls and the same result.
        a.elements.clear();
        EXPECT_EQ(::ListeITrouveOrdonne(l.Liste(), &cle, CompareCle, nullptr), c.resultat);
        EXPECT_EQ(a.elements, c.elements);
        EXPECT_EQ(Valeurs(l), c.liste);
    }
}

// Every key against lists of every length up to 40: the index is the number
// of elements below the key, and the calls stay within floor(log2 n) + 1.
TEST_P(ListeITrouveOrdonneTest, EveryKeyOfEveryLength) {
    const short s = GetParam();
    for (long n = 0; n <= 40; ++n) {
        ListeTest l(s, n);
        std::vector<long> valeurs;
        for (long k = 0; k < n; ++k) valeurs.push_back(10 * (k + 1));
        Remplit(l, valeurs);
        long limite = 1;
        while ((2L << (limite - 1)) <= n) ++limite;  // floor(log2 n) + 1 for n >= 1
        for (long cle = 5; cle <= 10 * n + 15; cle += 5) {
            SCOPED_TRACE(testing::Message() << n << " elements, key " << cle);
            long k = cle;
            Appels& a = Enregistre(l, &k);
            long index = -1;
            const unsigned short r = ::ListeITrouveOrdonne(l.Liste(), &k, CompareCle, &index);
            EXPECT_EQ(r, (cle % 10 == 0 && cle <= 10 * n) ? 1 : 0);
            const long dessous =
                static_cast<long>(std::lower_bound(valeurs.begin(), valeurs.end(), cle) - valeurs.begin());
            EXPECT_EQ(index, dessous);
            EXPECT_LE(static_cast<long>(a.elements.size()), n == 0 ? 0 : limite);
            EXPECT_EQ(a.hors_liste, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TaillesElement, ListeITrouveOrdonneTest, testing::Values<short>(4, 7, 12));

// A list out of order, and a comparison that answers at random: the lookup
// ends, gives 0 or 1 and an index within the list, and sees only elements.
short SigneAleatoire(void*, void* element) {
    static std::mt19937 alea(3);
    if (appels) {
        const char* premier = appels->liste->Element(0);
        const char* e = static_cast<const char*>(element);
        if (e < premier || e >= premier + appels->liste->Nombre() * 4 || (e - premier) % 4 != 0) ++appels->hors_liste;
    }
    return static_cast<short>(static_cast<int>(alea() % 3) - 1);
}

TEST_F(ListeITrouveOrdonne, InconsistentComparisonStaysInTheList) {
    for (long n : {1L, 2L, 5L, 100L, 1000L}) {
        ListeTest l(4, n);
        for (long k = 0; k < n; ++k) l.AjouteLong((k * 7919) % 101);
        Appels& a = Enregistre(l);
        for (int essai = 0; essai < 50; ++essai) {
            long cle = essai;
            long index = -1;
            const unsigned short r = ::ListeITrouveOrdonne(l.Liste(), &cle, SigneAleatoire, &index);
            EXPECT_LE(r, 1);
            EXPECT_GE(index, 0);
            EXPECT_LE(index, n);
        }
        EXPECT_EQ(a.hors_liste, 0);
        appels = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Ordered insertion

TEST_F(ListeIAjouteOrdonne, InsertsAtItsPlaceUnlessPresent) {
    struct Cas {
        std::vector<long> liste;
        long element;
        long resultat;
        std::vector<long> apres;
    };
    const Cas cas[] = {
        {{10, 20, 30}, 25, 2, {10, 20, 25, 30}},
        {{10, 20, 30}, 20, 1, {10, 20, 30}},
        {{}, 7, 0, {7}},
        {{10, 20, 30}, 5, 0, {5, 10, 20, 30}},
        {{10, 20, 30}, 35, 3, {10, 20, 30, 35}},
        {{10, 20, 30}, 10, 0, {10, 20, 30}},
        {{10, 20, 30}, 30, 2, {10, 20, 30}},
    };
    for (short s : {4, 9}) {
        for (const Cas& c : cas) {
            SCOPED_TRACE(testing::Message()
                         << "size " << s << ", " << c.liste.size() << " elements, adding " << c.element);
            ListeTest l(s, 0);
            Remplit(l, c.liste);
            std::string el(static_cast<size_t>(s), '\x33');
            std::memcpy(&el[0], &c.element, sizeof c.element);
            Appels& a = Enregistre(l, el.data());
            EXPECT_EQ(::ListeIAjouteOrdonne(l.Liste(), &el[0], CompareCle), c.resultat);
            EXPECT_EQ(Valeurs(l), c.apres);
            EXPECT_EQ(a.cles_fausses, 0);
            // An added element went in whole, filler included; one present
            // kept its own bytes.
            const bool ajoute = c.apres.size() > c.liste.size();
            EXPECT_EQ(l.Octets(c.resultat).substr(sizeof(long)),
                      ajoute ? el.substr(sizeof(long)) : std::string(static_cast<size_t>(s) - sizeof(long), '\x5A'));
        }
    }
}

// Built from empty with duplicates: the list is the ordered set of the
// values, and each result is the index of the value in the list.
TEST_F(ListeIAjouteOrdonne, BuildsAnOrderedListWithoutDuplicates) {
    std::mt19937 alea(8);
    ListeTest l(4, 0);
    Appels& a = Enregistre(l);
    std::set<long> attendu;
    for (int k = 0; k < 3000; ++k) {
        long v = static_cast<long>(alea() % 700) - 350;
        a.cle = &v;
        const long index = ::ListeIAjouteOrdonne(l.Liste(), &v, CompareCle);
        attendu.insert(v);
        ASSERT_EQ(l.Nombre(), static_cast<long>(attendu.size()));
        ASSERT_GE(index, 0);
        ASSERT_LT(index, l.Nombre());
        ASSERT_EQ(l.Long(index), v);
    }
    EXPECT_EQ(Valeurs(l), std::vector<long>(attendu.begin(), attendu.end()));
    EXPECT_EQ(a.cles_fausses, 0);
    EXPECT_EQ(a.hors_liste, 0);
}

#if PASSERELLE_AVEC_CONTROLES

class ListeIAjouteOrdonneMemoire : public AvecAppels {};

// The list cannot grow: the index is returned all the same, and the list
// stays as it was.
TEST_F(ListeIAjouteOrdonneMemoire, ListThatCannotGrowIsUnchanged) {
    struct Cas {
        long element;
        long resultat;
        long essais;  // resizes attempted
    };
    const Cas cas[] = {{25, 2, 2}, {5, 0, 2}, {35, 3, 2}, {20, 1, 0}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "adding " << c.element);
        ListeTest l(4, 3);
        Remplit(l, {10, 20, 30});
        const long taille = l.Taille();
        long v = c.element;
        Enregistre(l, &v);
        const long avant = test::AppelsMemoire();
        test::RefuseMemoire(1, 2);
        EXPECT_EQ(::ListeIAjouteOrdonne(l.Liste(), &v, CompareCle), c.resultat);
        EXPECT_EQ(test::AppelsMemoire() - avant, c.essais);
        test::DesarmeFautes();
        EXPECT_EQ(l.Nombre(), 3);
        EXPECT_EQ(Valeurs(l), (std::vector<long>{10, 20, 30}));
        EXPECT_EQ(l.Taille(), taille);
    }
}

#endif  // PASSERELLE_AVEC_CONTROLES

}  // namespace
