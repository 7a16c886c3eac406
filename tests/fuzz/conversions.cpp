// The two conversions against their models (tests/support/modeles.h), which
// follow the rules rather than the library's loops: ChaineVersNombre on any
// text (signs, digits, any other byte); NombreVersChaine on any value, its
// text, its result and the bytes it must leave alone; and the ways back:
// the text written read again, as it is, with leading zeros, a '+' and a
// byte that ends the number, and with its magnitude raised by a multiple of
// 2^32, which wraps to the same value.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flux.h"
#include "modeles.h"
#include "passerelle.h"

namespace {

long Lit(std::string texte) { return ChaineVersNombre(&texte[0]); }

bool Chiffre(char c) { return c >= '0' && c <= '9'; }

// The text written for `valeur` read back in other spellings of the same
// number. The zeros, the byte after the digits and the multiple of 2^32 are
// drawn from the value and the text, so that the input keeps the layout of
// the seeds: four bytes of value, then the text.
void RelitAutrement(long valeur, const std::string& ecrit, const std::string& texte) {
    const uint32_t motif = static_cast<uint32_t>(valeur);
    const bool negatif = valeur < 0;
    const std::string signe = negatif ? "-" : "";
    const std::string chiffres = ecrit.substr(negatif ? 1 : 0);
    const std::string zeros(motif % 23u, '0');
    const std::string apres = texte.empty() || Chiffre(texte[0]) ? " " : texte.substr(0, 1);
    FUZZ_VERIFIE(Lit(signe + zeros + chiffres + apres) == valeur);
    if (!negatif) FUZZ_VERIFIE(Lit("+" + zeros + chiffres) == valeur);
    const uint64_t grandeur = negatif ? 0u - motif : motif;
    const uint64_t tours = motif * 2654435761u;
    FUZZ_VERIFIE(Lit(signe + std::to_string(grandeur + (tours << 32))) == valeur);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    fuzz::Flux flux(octets, taille);

    // The value: the first four bytes.
    const long valeur = static_cast<long>(flux.Mot32());
    constexpr unsigned char kGarde = 0xC3;
    std::vector<char> tampon(16, static_cast<char>(kGarde));
    char* fin = NombreVersChaine(valeur, tampon.data());
    const std::string attendu = modeles::NombreVersChaine(valeur);
    FUZZ_VERIFIE(attendu.size() + 1 <= 12);
    FUZZ_VERIFIE(fin == tampon.data() + attendu.size());
    FUZZ_VERIFIE(std::memcmp(tampon.data(), attendu.data(), attendu.size()) == 0);
    FUZZ_VERIFIE(*fin == '\0');
    for (size_t i = attendu.size() + 1; i < tampon.size(); ++i)
        FUZZ_VERIFIE(static_cast<unsigned char>(tampon[i]) == kGarde);
    FUZZ_VERIFIE(ChaineVersNombre(tampon.data()) == valeur);

    // The text: the rest, NUL-terminated, in a block of exactly its bytes.
    size_t pris;
    const uint8_t* reste = flux.Prend(flux.Reste(), pris);
    const std::string texte(reste, reste + pris);
    std::vector<char> bloc(texte.begin(), texte.end());
    bloc.push_back('\0');
    FUZZ_VERIFIE(ChaineVersNombre(bloc.data()) == modeles::ChaineVersNombre(texte));

    RelitAutrement(valeur, attendu, texte);
    return 0;
}
