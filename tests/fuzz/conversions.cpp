// The two conversions against references that follow their steps:
// ChaineVersNombre on any text (signs, digits, any other byte), in unsigned
// 32-bit arithmetic; NombreVersChaine on any value, its text, its result and
// the bytes it must leave alone; and the way back from the text written.
#include <cstdio>
#include <cstring>
#include <vector>

#include "flux.h"
#include "passerelle.h"

namespace {

long Lecture(const unsigned char* c) {
    bool negatif = false;
    if (*c == '-') {
        negatif = true;
        ++c;
    } else if (*c == '+') {
        ++c;
    }
    uint32_t v = 0;
    while (*c >= '0' && *c <= '9') v = v * 10u + static_cast<uint32_t>(*c++ - '0');
    if (negatif) v = ~v + 1u;
    return static_cast<long>(v);
}

// The decimal text of a value: '-' and the magnitude as an unsigned number.
std::vector<char> Ecriture(long valeur) {
    char texte[16];
    const uint32_t grandeur = valeur < 0 ? 0u - static_cast<uint32_t>(valeur) : static_cast<uint32_t>(valeur);
    const int n =
        std::snprintf(texte, sizeof texte, "%s%lu", valeur < 0 ? "-" : "", static_cast<unsigned long>(grandeur));
    return std::vector<char>(texte, texte + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    fuzz::Flux flux(octets, taille);

    // The value: the first four bytes.
    const long valeur = static_cast<long>(flux.Mot32());
    constexpr unsigned char kGarde = 0xC3;
    std::vector<char> tampon(16, static_cast<char>(kGarde));
    char* fin = NombreVersChaine(valeur, tampon.data());
    const std::vector<char> attendu = Ecriture(valeur);
    FUZZ_VERIFIE(fin == tampon.data() + attendu.size());
    FUZZ_VERIFIE(std::memcmp(tampon.data(), attendu.data(), attendu.size()) == 0);
    FUZZ_VERIFIE(*fin == '\0');
    FUZZ_VERIFIE(attendu.size() + 1 <= 12);
    for (size_t i = attendu.size() + 1; i < tampon.size(); ++i)
        FUZZ_VERIFIE(static_cast<unsigned char>(tampon[i]) == kGarde);
    FUZZ_VERIFIE(ChaineVersNombre(tampon.data()) == valeur);

    // The text: the rest, NUL-terminated, in a block of exactly its bytes.
    size_t pris;
    const uint8_t* reste = flux.Prend(flux.Reste(), pris);
    std::vector<unsigned char> texte(reste, reste + pris);
    texte.push_back(0);
    FUZZ_VERIFIE(ChaineVersNombre(reinterpret_cast<char*>(texte.data())) == Lecture(texte.data()));
    return 0;
}
