// VerifieExtension against its steps: the name and the extension are any
// bytes (0x80 to 0xFF, whitespace and dots included); the result, every byte
// of the name's buffer afterwards and the untouched extension are checked.
#include <cstring>
#include <vector>

#include "flux.h"
#include "passerelle.h"

namespace {

bool Blanc(unsigned char c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D; }

unsigned short Modele(std::vector<unsigned char>& nom, const std::vector<unsigned char>& extension) {
    const size_t longueur = std::strlen(reinterpret_cast<const char*>(nom.data()));
    size_t point = longueur;
    for (size_t i = 0; i < longueur; ++i)
        if (nom[i] == '.') point = i;
    if (point == longueur) return 0;
    for (size_t i = longueur; i-- > point + 1 && Blanc(nom[i]);) nom[i] = 0;
    for (size_t i = point + 1; nom[i] != 0; ++i)
        if (nom[i] >= 'A' && nom[i] <= 'Z') nom[i] = static_cast<unsigned char>(nom[i] + 0x20);
    for (size_t i = 0;; ++i) {
        if (nom[point + 1 + i] != extension[i]) return 0;
        if (extension[i] == 0) return 1;
    }
}

// Bytes up to the next NUL of the input, or its end; the NUL is consumed.
std::vector<unsigned char> Chaine(fuzz::Flux& flux) {
    std::vector<unsigned char> c;
    while (!flux.Vide()) {
        const uint8_t o = flux.Octet();
        if (o == 0) break;
        c.push_back(o);
    }
    // Spare bytes behind the NUL, which the function must not write.
    c.push_back(0);
    c.push_back(0xEE);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    fuzz::Flux flux(octets, taille);
    const uint8_t choix = flux.Octet();
    std::vector<unsigned char> nom = Chaine(flux);
    std::vector<unsigned char> extension = Chaine(flux);

    if (choix == 0xFF || choix == 0xFE) {  // a null argument: nothing written
        const std::vector<unsigned char> avant = nom;
        const unsigned short r = choix == 0xFF ? VerifieExtension(nullptr, reinterpret_cast<char*>(extension.data()))
                                               : VerifieExtension(reinterpret_cast<char*>(nom.data()), nullptr);
        FUZZ_VERIFIE(r == 0);
        FUZZ_VERIFIE(nom == avant);
        return 0;
    }

    std::vector<unsigned char> attendu = nom;
    const unsigned short r_attendu = Modele(attendu, extension);
    const std::vector<unsigned char> extension_avant = extension;
    // The name in a block of exactly its own bytes, for the address sanitizer.
    std::vector<unsigned char> tampon(nom.begin(), nom.end() - 1);
    const unsigned short r =
        VerifieExtension(reinterpret_cast<char*>(tampon.data()), reinterpret_cast<char*>(extension.data()));
    FUZZ_VERIFIE(r == r_attendu);
    FUZZ_VERIFIE(std::equal(tampon.begin(), tampon.end(), attendu.begin()));
    FUZZ_VERIFIE(extension == extension_avant);
    return 0;
}
