// ChaineVersNombre reads at most one sign: a second one ends the number
// before any digit.
#include "passerelle.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

class ChaineVersNombreSigne : public test::TestSurveille {};

TEST_F(ChaineVersNombreSigne, AtMostOneSignIsRead) {
    struct Cas {
        const char* texte;
        long valeur;
    };
    const Cas cas[] = {{"-+5", 0}, {"+-5", 0}, {"--5", 0}, {"++5", 0}, {"-5", -5}, {"+5", 5},
                       {"-", 0},   {"+", 0},   {"5-3", 5}, {"5+3", 5}, {"-0", 0},  {"+007", 7}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.texte);
        char texte[8];
        std::snprintf(texte, sizeof texte, "%s", c.texte);
        EXPECT_EQ(c.valeur, ChaineVersNombre(texte));
    }
}

}  // namespace
