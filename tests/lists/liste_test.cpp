// Indexed lists: creation, growth in steps, insertion and removal, shrinking
// with its margin, trimming, and additions that the memory refuses.
#include "outils_listes.h"
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

using test::ElementDeLettre;
using test::ListeTest;

std::vector<std::string> Lettres(const char* lettres, short taille) {
    std::vector<std::string> v;
    for (const char* c = lettres; *c; ++c) v.push_back(ElementDeLettre(*c, taille));
    return v;
}

// ---------------------------------------------------------------------------
// Creation

TEST(ListeICreer, HeaderAndZeroedRoomForTheCapacity) {
    struct Cas {
        short taille;
        long capacite;
    };
    const Cas cas[] = {{1, 0}, {4, 0}, {4, 10}, {6, 3}, {10, 7}, {3, 1}, {100, 50}, {32767, 2}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "size " << c.taille << ", capacity " << c.capacite);
        ListeTest l(c.taille, c.capacite);
        ASSERT_NE(l.Liste(), nullptr);
        EXPECT_EQ(l.Nombre(), 0);
        EXPECT_EQ(l.Entete().TailleElement, c.taille);
        EXPECT_EQ(l.Entete().Increment, 5);
        EXPECT_EQ(l.Taille(), 8 + c.taille * c.capacite);
        EXPECT_EQ(l.Reserve(), std::string(static_cast<size_t>(c.taille * c.capacite), '\0'));
    }
}

// The size is 8 + s × c in 32 bits. One below 8 (negative included) could
// not hold the header: refused before any memory is asked for.
TEST(ListeICreer, ASizeBelowTheHeaderIsRefusedWithoutAllocation) {
    struct Cas {
        short taille;
        long capacite;
    };
    const Cas cas[] = {{32767, LONG_MAX / 32767 + 1},
                       {2, LONG_MAX / 2 + 1},
                       {1, LONG_MAX},
                       {1, LONG_MAX - 7},
                       {4, -1},
                       {4, -2},
                       {1, -8},
                       {32767, -1},
                       {-8, 1}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "size " << c.taille << ", capacity " << c.capacite);
        const long appels = test::AppelsMemoire();
        const long vivants = test::ObjetsMemoireVivants();
        EXPECT_EQ(ListeICreer(c.taille, c.capacite), nullptr);
        if (test::kAvecControles) {
            EXPECT_EQ(test::AppelsMemoire(), appels);
            EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
        }
    }
}

// A product that wraps to a size of 8 or more gives the list of that size.
TEST(ListeICreer, AProductThatWrapsGivesTheListOfTheWrappedSize) {
    struct Cas {
        short taille;
        long capacite;
        long octets;  // the handle's size
    };
    const Cas cas[] = {{16, 0x10000000, 8}, {4, 0x40000000, 8},  {2, LONG_MIN, 8}, {256, 0x01000000, 8},
                       {8, 0x20000001, 16}, {3, 0x55555556, 10}, {-1, -2, 10},     {4, -(LONG_MAX / 2), 12}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "size " << c.taille << ", capacity " << c.capacite);
        ListeTest l(c.taille, c.capacite);
        ASSERT_NE(l.Liste(), nullptr);
        EXPECT_EQ(l.Taille(), c.octets);
        EXPECT_EQ(l.Nombre(), 0);
        EXPECT_EQ(l.Entete().TailleElement, c.taille);
        EXPECT_EQ(l.Entete().Increment, 5);
    }
}

// A size that the platform cannot give is refused, and leaves nothing.
TEST(ListeICreer, ASizeThatThePlatformRefusesGivesNull) {
    const long vivants = test::ObjetsMemoireVivants();
    EXPECT_EQ(ListeICreer(32767, LONG_MAX), nullptr);  // 2147450889 bytes
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
}

// ---------------------------------------------------------------------------
// Growth

TEST(ListeIAjouteElement, AdditionIntoSpareRoomKeepsTheHandleSize) {
    ListeTest l(6, 4);
    for (char c : std::string("ABCD")) {
        l.Ajoute(ElementDeLettre(c, 6));
        EXPECT_EQ(l.Taille(), 8 + 6 * 4);
    }
    EXPECT_EQ(l.Elements(), Lettres("ABCD", 6));
}

// A full list of n elements grows by the step given for n and its increment.
TEST(ListeIAjouteElement, FullListGrowsByItsStep) {
    struct Cas {
        short taille;
        short increment;
        long n;
        long pas;
    };
    const Cas cas[] = {
        {4, 5, 0, 5},  {6, 5, 0, 5},    {4, 5, 15, 5},   {4, 5, 79, 5},   {4, 5, 80, 5},    {4, 5, 95, 5},
        {4, 5, 96, 6}, {4, 5, 160, 10}, {4, 5, 175, 10}, {4, 5, 176, 11}, {3, 20, 160, 20}, {7, 20, 400, 25},
        {4, 0, 0, 1},  {4, 0, 1, 1},    {4, 0, 15, 1},   {4, 0, 16, 1},   {4, 0, 32, 2},    {5, 0, 100, 6},
        {1, 1, 2, 1},  {10, 3, 48, 3},  {10, 3, 64, 4},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "size " << c.taille << ", increment " << c.increment << ", " << c.n
                                        << " elements");
        ListeTest l(c.taille, c.n);
        ASSERT_NE(l.Liste(), nullptr);
        ListeIAjusteIncrement(l.Liste(), c.increment);
        EXPECT_EQ(l.Entete().Increment, c.increment);
        std::vector<std::string> attendus;
        for (long k = 0; k < c.n; ++k) {
            attendus.push_back(ElementDeLettre(static_cast<char>('A' + k % 50), c.taille));
            l.Ajoute(attendus.back());
        }
        ASSERT_EQ(l.Taille(), 8 + c.n * c.taille);
        attendus.push_back(ElementDeLettre('z', c.taille));
        const long appels = test::AppelsMemoire();
        l.Ajoute(attendus.back());
        EXPECT_EQ(l.Taille(), 8 + (c.n + c.pas) * c.taille);
        EXPECT_EQ(l.Elements(), attendus);
        // The bytes that the growth added behind the new element are zero.
        EXPECT_EQ(l.Reserve(), std::string(static_cast<size_t>((c.pas - 1) * c.taille), '\0'));
        if (test::kAvecControles) {
            // With a step of 0 the first resize asks for the size that the handle
            // already has, and the second for one element more.
            const long redimensionnements = (c.increment == 0 && c.n < 16) ? 2 : 1;
            EXPECT_EQ(test::AppelsMemoire() - appels, redimensionnements);
        }
    }
}

// Appending from empty: every addition either fits the spare room, or grows
// the handle by the step of the count before it.
TEST(ListeIAjouteElement, LongRunOfAppendsFollowsTheSteps) {
    const short increments[] = {5, 0, 1, 40};
    for (short increment : increments) {
        SCOPED_TRACE(testing::Message() << "increment " << increment);
        ListeTest l(4, 0);
        ListeIAjusteIncrement(l.Liste(), increment);
        ASSERT_EQ(l.Taille(), 8);
        long croissances = 0;
        for (long n = 0; n < 3000; ++n) {
            const long avant = l.Taille();
            const long utilisee = 8 + 4 * n;
            l.AjouteLong(n * 7 + 1);
            ASSERT_EQ(l.Nombre(), n + 1);
            if (avant > utilisee) {
                ASSERT_EQ(l.Taille(), avant) << n;
            } else {
                long pas = std::max<long>(n / 16, increment);
                if (pas == 0) pas = 1;
                ASSERT_EQ(l.Taille(), utilisee + 4 * pas) << n;
                ++croissances;
            }
        }
        for (long k = 0; k < 3000; ++k) ASSERT_EQ(l.Long(k), k * 7 + 1) << k;
        // Proportional growth: far fewer resizes than additions.
        EXPECT_LT(croissances, 3000 / 8);
    }
}

// Every element size from 1 to 17, the sizes copied whole-width among them:
// an element added at the end, or inserted before the others, growing the
// list or into its room, holds exactly the bytes given, and the room behind
// it stays zero.
TEST(ListeIAjouteElement, EverySizeCopiesTheWholeElement) {
    const std::string lettres = "ABCDEFGHIJKLMNOPQ";
    for (short taille = 1; taille <= 17; ++taille) {
        for (long capacite : {0L, 3L}) {
            SCOPED_TRACE(testing::Message() << "size " << taille << ", capacity " << capacite);
            ListeTest l(taille, capacite);
            ASSERT_NE(l.Liste(), nullptr);
            const std::string premier = lettres.substr(0, static_cast<size_t>(taille));
            const std::string second = ElementDeLettre('a', taille);
            l.Ajoute(premier);
            EXPECT_EQ(l.Elements(), (std::vector<std::string>{premier}));
            ListeIAjouteElementNo(l.Liste(), const_cast<char*>(second.data()), 0);
            EXPECT_EQ(l.Elements(), (std::vector<std::string>{second, premier}));
            EXPECT_EQ(l.Reserve(), std::string(l.Reserve().size(), '\0'));
        }
    }
}

// ---------------------------------------------------------------------------
// Insertion and removal

TEST(ListeIAjouteElementNo, InsertsAtEveryPlace) {
    struct Cas {
        long index;
        const char* resultat;
    };
    const Cas cas[] = {{0, "XABC"}, {1, "AXBC"}, {2, "ABXC"}, {3, "ABCX"}};
    const short tailles[] = {1, 3, 4, 10};
    for (short taille : tailles) {
        for (long capacite : {3L, 8L}) {  // growing first, or not
            for (const Cas& c : cas) {
                SCOPED_TRACE(testing::Message()
                             << "size " << taille << ", capacity " << capacite << ", index " << c.index);
                ListeTest l(taille, capacite);
                for (char lettre : std::string("ABC")) l.Ajoute(ElementDeLettre(lettre, taille));
                std::string x = ElementDeLettre('X', taille);
                ListeIAjouteElementNo(l.Liste(), &x[0], c.index);
                EXPECT_EQ(l.Nombre(), 4);
                EXPECT_EQ(l.Elements(), Lettres(c.resultat, taille));
            }
        }
    }
}

TEST(ListeIAjouteElementNo, InsertionsIntoAnEmptyListBuildTheExpectedOrder) {
    ListeTest l(4, 0);
    // Each value goes in at the index given beside it.
    const long valeurs[][2] = {{5, 0}, {1, 0}, {9, 2}, {3, 1}, {7, 3}, {0, 0}, {11, 6}};
    for (const auto& v : valeurs) {
        long element = v[0];
        ListeIAjouteElementNo(l.Liste(), &element, v[1]);
    }
    EXPECT_EQ(l.Longs(), (std::vector<long>{0, 1, 3, 5, 7, 9, 11}));
}

// The removal closes the gap; the slot that it vacates keeps its old bytes,
// which are those of the former last element.
TEST(ListeIRetireElement, RemovesAtEveryPlaceAndLeavesTheVacatedSlot) {
    struct Cas {
        long index;
        const char* resultat;
    };
    const Cas cas[] = {{0, "BC"}, {1, "AC"}, {2, "AB"}};
    const short tailles[] = {1, 4, 6};
    for (short taille : tailles) {
        for (const Cas& c : cas) {
            SCOPED_TRACE(testing::Message() << "size " << taille << ", index " << c.index);
            ListeTest l(taille, 3);
            for (char lettre : std::string("ABC")) l.Ajoute(ElementDeLettre(lettre, taille));
            ListeIRetireElement(l.Liste(), c.index);
            EXPECT_EQ(l.Nombre(), 2);
            EXPECT_EQ(l.Elements(), Lettres(c.resultat, taille));
            EXPECT_EQ(l.Taille(), 8 + 3 * taille);
            EXPECT_EQ(l.Octets(2), ElementDeLettre('C', taille));
        }
    }
}

// Memory goes back only when the spare room exceeds two steps, and one step
// stays.
TEST(ListeIRetireElement, ShrinksOnlyPastTwoSteps) {
    struct Cas {
        short taille;
        short increment;
        long capacite;
        long n;
        long index;
        long taille_apres;
    };
    const Cas cas[] = {
        {4, 5, 30, 11, 0, 68},                              // 128 > 48 + 40
        {4, 5, 30, 11, 10, 68},                             // the last element
        {4, 5, 30, 11, 4, 68},      {4, 5, 20, 11, 5, 88},  // 88 is not above 48 + 40
        {4, 5, 21, 11, 5, 68},                              // 92 is
        {4, 5, 300, 200, 0, 852},                           // step 12: 804 + 48
        {4, 5, 300, 200, 199, 852}, {4, 0, 10, 5, 2, 24},   // step 0: no spare room stays
        {6, 5, 100, 1, 0, 38},                              // down to empty, one step of room
        {6, 5, 10, 1, 0, 68},                               // 68 is not above 8 + 60
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "size " << c.taille << ", increment " << c.increment << ", capacity "
                                        << c.capacite << ", " << c.n << " elements, index " << c.index);
        ListeTest l(c.taille, c.capacite);
        ListeIAjusteIncrement(l.Liste(), c.increment);
        std::vector<std::string> attendus;
        for (long k = 0; k < c.n; ++k) {
            attendus.push_back(ElementDeLettre(static_cast<char>('A' + k % 50), c.taille));
            l.Ajoute(attendus.back());
        }
        ASSERT_EQ(l.Taille(), 8 + c.capacite * c.taille);
        ListeIRetireElement(l.Liste(), c.index);
        attendus.erase(attendus.begin() + c.index);
        EXPECT_EQ(l.Nombre(), c.n - 1);
        EXPECT_EQ(l.Taille(), c.taille_apres);
        EXPECT_EQ(l.Elements(), attendus);
    }
}

// Alternating additions and removals at a growth boundary resize once.
TEST(ListeIRetireElement, AlternationAtABoundaryDoesNotResize) {
    ListeTest l(4, 10);
    for (long k = 0; k < 10; ++k) l.AjouteLong(k);
    l.AjouteLong(10);  // grows to 15 elements
    const long taille = l.Taille();
    ASSERT_EQ(taille, 8 + 15 * 4);
    for (int tour = 0; tour < 20; ++tour) {
        ListeIRetireElement(l.Liste(), l.Nombre() - 1);
        EXPECT_EQ(l.Taille(), taille);
        l.AjouteLong(10);
        EXPECT_EQ(l.Taille(), taille);
    }
    EXPECT_EQ(l.Nombre(), 11);
}

TEST(ListeIAjuste, LeavesNoSpareRoom) {
    struct Cas {
        short taille;
        long capacite;
        long n;
        long taille_apres;
    };
    const Cas cas[] = {{6, 10, 3, 26}, {6, 10, 0, 8}, {4, 0, 0, 8}, {1, 100, 50, 58}, {6, 3, 3, 26}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << "size " << c.taille << ", capacity " << c.capacite << ", " << c.n
                                        << " elements");
        ListeTest l(c.taille, c.capacite);
        for (long k = 0; k < c.n; ++k) l.Ajoute(ElementDeLettre(static_cast<char>('a' + k % 20), c.taille));
        const std::vector<std::string> avant = l.Elements();
        ListeIAjuste(l.Liste());
        EXPECT_EQ(l.Taille(), c.taille_apres);
        EXPECT_EQ(l.Elements(), avant);
        // The next addition grows again, by one step.
        l.Ajoute(ElementDeLettre('Z', c.taille));
        EXPECT_EQ(l.Taille(), c.taille_apres + 5 * c.taille);
        EXPECT_EQ(l.Octets(c.n), ElementDeLettre('Z', c.taille));
    }
}

// ---------------------------------------------------------------------------
// Refused memory

#if PASSERELLE_AVEC_CONTROLES

class ListeMemoireRefusee : public test::TestSurveille {};

TEST_F(ListeMemoireRefusee, CreationRefusedLeavesNothingAllocated) {
    for (long rang : {1L, 2L}) {  // the handle's record, then its data
        SCOPED_TRACE(testing::Message() << "allocation " << rang << " refused");
        const long vivants = test::ObjetsMemoireVivants();
        test::RefuseMemoire(rang, 1);
        EXPECT_EQ(ListeICreer(4, 10), nullptr);
        test::DesarmeFautes();
        EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
    }
}

// The step is refused, one element is granted: the addition takes place.
TEST_F(ListeMemoireRefusee, RefusedStepFallsBackToOneElement) {
    for (long index : {0L, 4L, 10L}) {
        SCOPED_TRACE(testing::Message() << "index " << index);
        ListeTest l(6, 10);
        std::vector<std::string> attendus;
        for (long k = 0; k < 10; ++k) {
            attendus.push_back(ElementDeLettre(static_cast<char>('A' + k), 6));
            l.Ajoute(attendus.back());
        }
        std::string x = ElementDeLettre('x', 6);
        attendus.insert(attendus.begin() + index, x);
        const long appels = test::AppelsMemoire();
        test::RefuseMemoire(1, 1);
        ListeIAjouteElementNo(l.Liste(), &x[0], index);
        EXPECT_EQ(test::AppelsMemoire() - appels, 2);
        EXPECT_EQ(l.Nombre(), 11);
        EXPECT_EQ(l.Taille(), 8 + 11 * 6);
        EXPECT_EQ(l.Elements(), attendus);
    }
}

// Both resizes refused: nothing changes, and nothing is reported.
TEST_F(ListeMemoireRefusee, BothResizesRefusedLeaveTheListUnchanged) {
    struct Cas {
        long capacite;
        long n;
        long index;
    };
    const Cas cas[] = {{0, 0, 0}, {10, 10, 0}, {10, 10, 5}, {10, 10, 10}, {3, 3, 1}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.n << " elements, index " << c.index);
        ListeTest l(4, c.capacite);
        for (long k = 0; k < c.n; ++k) l.AjouteLong(100 + k);
        const std::vector<long> avant = l.Longs();
        const long taille = l.Taille();
        const long appels = test::AppelsMemoire();
        ChangeErreur_x(1234);
        test::RefuseMemoire(1, 2);
        long x = -1;
        ListeIAjouteElementNo(l.Liste(), &x, c.index);
        EXPECT_EQ(test::AppelsMemoire() - appels, 2);
        EXPECT_EQ(l.Nombre(), c.n);
        EXPECT_EQ(l.Longs(), avant);
        EXPECT_EQ(l.Taille(), taille);
        EXPECT_EQ(DonneErreur_x(0), 1234);  // the file error register is not touched
        ChangeErreur_x(0);
        // Once memory is back, the same addition works.
        test::DesarmeFautes();
        ListeIAjouteElementNo(l.Liste(), &x, c.index);
        EXPECT_EQ(l.Nombre(), c.n + 1);
        EXPECT_EQ(l.Long(c.index), -1);
    }
}

TEST_F(ListeMemoireRefusee, RefusedShrinkStillRemoves) {
    ListeTest l(4, 30);
    for (long k = 0; k < 11; ++k) l.AjouteLong(k);
    test::RefuseMemoire(1, 1);
    ListeIRetireElement(l.Liste(), 3);
    EXPECT_EQ(l.Nombre(), 10);
    EXPECT_EQ(l.Taille(), 128);
    EXPECT_EQ(l.Longs(), (std::vector<long>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(ListeMemoireRefusee, RefusedTrimKeepsTheSize) {
    ListeTest l(4, 30);
    for (long k = 0; k < 11; ++k) l.AjouteLong(k);
    test::RefuseMemoire(1, 1);
    ListeIAjuste(l.Liste());
    EXPECT_EQ(l.Taille(), 128);
    EXPECT_EQ(l.Nombre(), 11);
    for (long k = 0; k < 11; ++k) EXPECT_EQ(l.Long(k), k);
}

#endif  // PASSERELLE_AVEC_CONTROLES

}  // namespace
