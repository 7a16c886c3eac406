// A removal's growth step comes from the count before it, and its shrink test
// is taken in 64 bits: rows where the step before and after the removal
// differ, and one where a 32-bit sum would wrap.
#include "outils_listes.h"

#include <gtest/gtest.h>

namespace {

class RetraitPas : public test::TestSurveille {};

using test::ListeTest;

struct Cas {
    const char* nom;
    short taille_element;
    long capacite;
    short increment;
    long elements;
    long retire;        // the index removed
    long taille_apres;  // the handle's size afterwards
};

const Cas kCas[] = {
    // G = max(96 / 16, 5) = 6, before the removal: 440 > 388 + 48, to 388 + 24.
    // From the count after (95 / 16 = 5) it would be 408.
    {"96 four-byte elements in 440 bytes", 4, 108, 5, 96, 50, 412},
    // Increment 0: G = 32 / 16 = 2 before, 1 after; 208 > 132 + 16, to 140.
    {"32 elements, increment 0", 4, 50, 0, 32, 0, 140},
    // The same margin, not exceeded: 148 is not above 132 + 16.
    {"32 elements, increment 0, at the margin", 4, 35, 0, 32, 31, 148},
    // U + 2 G s = 131076 + 2 147 352 578 exceeds 32 bits: no handle is that
    // large, so no resize.
    {"the 64-bit shrink guard", 32767, 5, 32767, 5, 4, 163843},
    {"11 elements in 128 bytes", 4, 30, 5, 11, 3, 68},
    // The last element, where nothing moves: G = 6 before, 440 > 388 + 48.
    {"the last of 96 four-byte elements", 4, 108, 5, 96, 95, 412},
    // One element less of room: 436 is not above 388 + 48.
    {"the last of 96, at the margin", 4, 107, 5, 96, 95, 436},
    // A negative increment leaves G = 32 / 16 = 2.
    {"the last of 32, increment -3", 4, 50, -3, 32, 31, 140},
    // G = max(3 / 16, -3) = 0: the handle goes to the used size.
    {"the last of 3, increment -3", 4, 10, -3, 3, 2, 16},
    // Two-byte elements take the general way: G = 5; 208 > 70 + 20, to 80.
    {"the last of 32 two-byte elements", 2, 100, 5, 32, 31, 80},
};

TEST_F(RetraitPas, TheStepOfARemovalComesFromTheCountBeforeIt) {
    for (const Cas& c : kCas) {
        SCOPED_TRACE(c.nom);
        ListeTest l(c.taille_element, c.capacite);
        ASSERT_NE(l.Liste(), nullptr);
        ListeIAjusteIncrement(l.Liste(), c.increment);
        std::string element(static_cast<size_t>(c.taille_element), 'e');
        for (long k = 0; k < c.elements; ++k) {
            element[0] = static_cast<char>(k);
            l.Ajoute(element);
        }
        ASSERT_EQ(l.Nombre(), c.elements);
        ASSERT_EQ(l.Taille(), 8 + c.taille_element * c.capacite) << "the additions must not grow the handle";
        const long appels = test::AppelsMemoireDe([&] { ListeIRetireElement(l.Liste(), c.retire); });
        EXPECT_EQ(l.Nombre(), c.elements - 1);
        EXPECT_EQ(l.Taille(), c.taille_apres);
        if (test::kAvecControles) {
            EXPECT_EQ(appels, l.Taille() == 8 + c.taille_element * c.capacite ? 0 : 1);
        }
    }
}

}  // namespace
