// Decimal conversion of long values, in modulo 2^32 arithmetic.
#include "passerelle.h"

#include <cstdint>

long ChaineVersNombre(char* texte) {
    const unsigned char* c = reinterpret_cast<const unsigned char*>(texte);
    bool negatif = false;
    if (*c == '-') {
        negatif = true;
        ++c;
    } else if (*c == '+') {
        ++c;
    }
    uint32_t valeur = 0;
    for (; *c >= '0' && *c <= '9'; ++c) valeur = valeur * 10u + static_cast<uint32_t>(*c - '0');
    if (negatif) valeur = 0u - valeur;
    return static_cast<long>(valeur);
}

namespace {

// The two digits of every number from 0 to 99.
constexpr char kPaires[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of v, from 1 to 10.
inline int Chiffres(uint32_t v) {
    int n = 1;
    for (;;) {
        if (v < 10u) return n;
        if (v < 100u) return n + 1;
        if (v < 1000u) return n + 2;
        if (v < 10000u) return n + 3;
        v /= 10000u;
        n += 4;
    }
}

// Up to three digits, by multiplications alone: v * 41 >> 12 is v / 100
// below 1000 and v * 205 >> 11 is v / 10 below 1000, so no table (and, in
// position-independent code, no reach for it) and no division.
inline char* Petit(char* c, uint32_t v) {
    if (v < 10u) {
        c[0] = static_cast<char>('0' + v);
        c[1] = '\0';
        return c + 1;
    }
    if (v < 100u) {
        const uint32_t d = (v * 205u) >> 11;
        c[0] = static_cast<char>('0' + d);
        c[1] = static_cast<char>('0' + (v - d * 10u));
        c[2] = '\0';
        return c + 2;
    }
    const uint32_t q = (v * 41u) >> 12;
    const uint32_t r = v - q * 100u;
    const uint32_t d = (r * 205u) >> 11;
    c[0] = static_cast<char>('0' + q);
    c[1] = static_cast<char>('0' + d);
    c[2] = static_cast<char>('0' + (r - d * 10u));
    c[3] = '\0';
    return c + 3;
}

// Four digits or more: counted first, then written in place from the last
// one back, two at a time. Out of line, so that short numbers build no frame.
__attribute__((noinline)) char* Grand(char* c, uint32_t grandeur) {
    char* const fin = c + Chiffres(grandeur);
    *fin = '\0';
    char* p = fin;
    while (grandeur >= 100u) {
        const uint32_t paire = (grandeur % 100u) * 2u;
        grandeur /= 100u;
        p -= 2;
        p[0] = kPaires[paire];
        p[1] = kPaires[paire + 1];
    }
    if (grandeur >= 10u) {
        p[-2] = kPaires[grandeur * 2u];
        p[-1] = kPaires[grandeur * 2u + 1];
    } else {
        p[-1] = static_cast<char>('0' + grandeur);
    }
    return fin;
}

}  // namespace

char* NombreVersChaine(long valeur, char* tampon) {
    char* c = tampon;
    uint32_t grandeur = static_cast<uint32_t>(valeur);
    if (valeur < 0) {
        *c++ = '-';
        grandeur = 0u - grandeur;  // -2147483648 keeps its full magnitude
    }
    if (grandeur < 1000u) return Petit(c, grandeur);
    return Grand(c, grandeur);
}
