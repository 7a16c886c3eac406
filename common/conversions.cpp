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

char* NombreVersChaine(long valeur, char* tampon) {
    char* c = tampon;
    uint32_t grandeur = static_cast<uint32_t>(valeur);
    if (valeur < 0) {
        *c++ = '-';
        grandeur = 0u - grandeur;  // -2147483648 keeps its full magnitude
    }
    // The digits, least significant first, then in their order.
    char chiffres[10];
    int n = 0;
    do {
        chiffres[n++] = static_cast<char>('0' + grandeur % 10u);
        grandeur /= 10u;
    } while (grandeur != 0);
    while (n > 0) *c++ = chiffres[--n];
    *c = '\0';
    return c;
}
