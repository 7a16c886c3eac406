// Decimal conversion of long values, both ways, modulo 2^32.
#include "passerelle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Lecture {
    const char* texte;
    long valeur;
};

TEST(ChaineVersNombre, ReadsAnOptionalSignThenDigits) {
    const Lecture cas[] = {
        {"007", 7},
        {"+7", 7},
        {"-12abc", -12},
        {"12 34", 12},
        {" 5", 0},
        {"\t5", 0},
        {"+-5", 0},
        {"--5", 0},
        {"++5", 0},
        {"-", 0},
        {"+", 0},
        {"", 0},
        {"-0", 0},
        {"0", 0},
        {"1-2", 1},
        {"5\xB9", 5},  // a superscript one in Latin-1 is not a digit
        {"\xB5", 0},
        {"9/", 9},  // the bytes around the digits
        {"9:", 9},
        {"2147483647", LONG_MAX},
        {"+2147483647", LONG_MAX},
        {"-2147483647", -LONG_MAX},
        {"2147483648", LONG_MIN},
        {"-2147483648", LONG_MIN},
        {"4294967295", -1},
        {"4294967296", 0},
        {"4294967297", 1},
        {"-2147483649", LONG_MAX},
        {"-4294967295", 1},
        {"12345678901", -539222987},
        {"-12345678901", 539222987},
        {"99999999999999999999", 1661992959},
        {"00000000000000000042", 42},
    };
    for (const Lecture& c : cas) {
        SCOPED_TRACE(c.texte);
        std::string texte = c.texte;
        EXPECT_EQ(c.valeur, ChaineVersNombre(&texte[0]));
        EXPECT_EQ(std::string(c.texte), texte);  // the text is only read
    }
}

struct Ecriture {
    long valeur;
    const char* texte;
};

// Written into the middle of a guarded buffer: nothing before the text and
// nothing past its NUL may change, and the result is the NUL's address.
TEST(NombreVersChaine, WritesTheDigitsAndGivesTheEnd) {
    const Ecriture cas[] = {
        {0, "0"},
        {10, "10"},
        {-5, "-5"},
        {LONG_MAX, "2147483647"},
        {LONG_MIN, "-2147483648"},
        {-LONG_MAX, "-2147483647"},
        {1, "1"},
        {-1, "-1"},
        {9, "9"},
        {99, "99"},
        {100, "100"},
        {1000000000, "1000000000"},
        {-1000000000, "-1000000000"},
        {2147483640, "2147483640"},
    };
    for (const Ecriture& c : cas) {
        SCOPED_TRACE(c.texte);
        char tampon[32];
        std::memset(tampon, '#', sizeof tampon);
        char* debut = tampon + 8;
        char* fin = NombreVersChaine(c.valeur, debut);
        const size_t longueur = std::strlen(c.texte);
        EXPECT_EQ(debut + longueur, fin);
        std::string attendu = std::string(8, '#') + c.texte + '\0';
        attendu.append(sizeof tampon - attendu.size(), '#');
        EXPECT_EQ(attendu, std::string(tampon, sizeof tampon));
    }
}

TEST(NombreVersChaine, AtMostTwelveBytesAreWritten) {
    char tampon[13];
    std::memset(tampon, '#', sizeof tampon);
    char* fin = NombreVersChaine(LONG_MIN, tampon);
    EXPECT_EQ(tampon + 11, fin);
    EXPECT_EQ('#', tampon[12]);
}

// Every value of up to four digits, either sign, in a guarded buffer: the
// text is what the C library writes and nothing past its NUL changes.
TEST(NombreVersChaine, EveryValueOfUpToFourDigits) {
    for (long v = -9999; v <= 9999; ++v) {
        char tampon[16];
        std::memset(tampon, '#', sizeof tampon);
        char* fin = NombreVersChaine(v, tampon);
        char attendu[16];
        const int n = std::snprintf(attendu, sizeof attendu, "%ld", v);
        ASSERT_EQ(std::string(attendu), std::string(tampon)) << v;
        ASSERT_EQ(tampon + n, fin) << v;
        for (size_t k = static_cast<size_t>(n) + 1; k < sizeof tampon; ++k) ASSERT_EQ('#', tampon[k]) << v;
    }
}

// Where the count of digits changes: every power of ten up to 10^9 and its
// two neighbours, of both signs, each written into the middle of a guarded
// buffer. The text is what the C library writes, the result the address of
// its NUL, and neither the byte before the buffer nor any past the NUL moves.
TEST(NombreVersChaine, EveryPowerOfTenAndItsNeighbours) {
    std::vector<long> valeurs;
    // 10^9 is the last power a 32-bit long holds: the loop stops there.
    for (long p = 1;; p *= 10) {
        for (long v : {p - 1, p, p + 1}) {
            valeurs.push_back(v);
            valeurs.push_back(-v);
        }
        if (p == 1000000000L) break;
    }
    for (long v : valeurs) {
        SCOPED_TRACE(v);
        char tampon[32];
        std::memset(tampon, '#', sizeof tampon);
        char* debut = tampon + 8;
        char* fin = NombreVersChaine(v, debut);
        char attendu[16];
        const int n = std::snprintf(attendu, sizeof attendu, "%ld", v);
        EXPECT_EQ(std::string(attendu), std::string(debut));
        EXPECT_EQ(debut + n, fin);
        for (char* p = tampon; p < debut; ++p) EXPECT_EQ('#', *p) << "byte " << p - debut << " changed";
        for (char* p = debut + n + 1; p < tampon + sizeof tampon; ++p) EXPECT_EQ('#', *p) << "byte " << p - debut;
    }
}

// Random values, spread over every magnitude: the text is what the C
// library writes for the value, and reading it back gives the value.
TEST(Conversions, RoundTripsForRandomValues) {
    std::mt19937 hasard(20240611u);
    for (int i = 0; i < 100000; ++i) {
        const int chiffres = static_cast<int>(hasard() % 32u);
        const long valeur = static_cast<long>(static_cast<int32_t>(hasard() >> chiffres));
        const bool oppose = (hasard() & 1u) != 0 && valeur != LONG_MIN;
        const long v = oppose ? -valeur : valeur;
        char tampon[12];
        char* fin = NombreVersChaine(v, tampon);
        char attendu[16];
        std::snprintf(attendu, sizeof attendu, "%ld", v);
        ASSERT_EQ(std::string(attendu), std::string(tampon)) << v;
        ASSERT_EQ(tampon + std::strlen(attendu), fin) << v;
        ASSERT_EQ(v, ChaineVersNombre(tampon)) << v;
    }
}

// The conversions keep away from the file error register.
TEST(Conversions, LeaveTheErrorRegisterAlone) {
    ChangeErreur_x(1234);
    char tampon[12];
    NombreVersChaine(-77, tampon);
    EXPECT_EQ(-77, ChaineVersNombre(tampon));
    EXPECT_EQ(1234, DonneErreur_x(0));
}

}  // namespace
