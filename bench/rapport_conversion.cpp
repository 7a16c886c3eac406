// Decimal conversion: NombreVersChaine against std::to_chars, on random
// values and on small ones.
#include "harnais.h"
#include "passerelle.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

using rapport::Cas;
using rapport::Essai;
using rapport::Garde;
using rapport::Horloge;
using rapport::Opaque;
using rapport::Secondes;

namespace {

using Valeurs = std::shared_ptr<std::vector<long>>;

// std::to_chars writes no terminator, so one is stored at the end it returns. The longest 32-bit
// value, -2147483648, takes 11 characters, which leaves the twelfth byte of the callers' buffers
// for it.
__attribute__((noinline)) char* ToCharsAppel(long v, char* tampon) {
    char* fin = std::to_chars(tampon, tampon + 11, v).ptr;
    *fin = '\0';
    return fin;
}

double ParNombreVersChaine(const std::vector<long>& valeurs) {
    char tampon[12];
    const auto debut = Horloge::now();
    for (long v : valeurs) {
        // Guarding both the result and the buffer keeps the conversion from being dropped as
        // unused work.
        Garde(NombreVersChaine(v, tampon));
        Garde(tampon);
    }
    return Secondes(debut);
}

double ParToCharsAppel(const std::vector<long>& valeurs) {
    char tampon[12];
    // The volatile pointer is read once, before the clock starts; the loop then pays only for the
    // indirect call.
    const auto convertit = Opaque(ToCharsAppel);
    const auto debut = Horloge::now();
    for (long v : valeurs) {
        Garde(convertit(v, tampon));
        Garde(tampon);
    }
    return Secondes(debut);
}

double ParToChars(const std::vector<long>& valeurs) {
    char tampon[12];
    const auto debut = Horloge::now();
    for (long v : valeurs) {
        char* fin = std::to_chars(tampon, tampon + 11, v).ptr;
        *fin = '\0';
        Garde(fin);
        Garde(tampon);
    }
    return Secondes(debut);
}

}  // namespace

namespace rapport {

void CasConversion(std::vector<Cas>& cas) {
    struct Jeu {
        const char* id;
        uint32_t masque;
    };
    // The full mask keeps all 32 bits, so the cast to int32_t also gives negative values; 0x3FF
    // leaves 0 to 1023.
    static const Jeu jeux[] = {{"nombre_aleatoire", 0xFFFFFFFFu}, {"nombre_petits", 0x3FFu}};
    for (const Jeu& j : jeux) {
        Valeurs valeurs = std::make_shared<std::vector<long>>(1000000);
        std::mt19937 alea(11);
        for (long& v : *valeurs) v = static_cast<long>(static_cast<int32_t>(alea() & j.masque));
        // The closures share ownership of the values, which therefore outlive this function, and
        // both sides of a case convert the same million numbers.
        const Essai biblio = [valeurs] { return ParNombreVersChaine(*valeurs); };
        cas.push_back({std::string(j.id) + "_appel", biblio, [valeurs] { return ParToCharsAppel(*valeurs); }, 0});
        cas.push_back({j.id, biblio, [valeurs] { return ParToChars(*valeurs); }, 0});
    }
}

}  // namespace rapport
