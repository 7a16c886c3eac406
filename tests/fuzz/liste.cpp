// Sequences of list operations against the list's model
// (tests/support/modeles.h), the whole handle compared: the header, the
// elements and the spare room byte for byte, with the growth steps, the
// one-element fallback, the shrink margin, refused resizes and sorts of the
// list.
#include <cstring>
#include <string>
#include <vector>

#include "controles.h"
#include "flux.h"
#include "modeles.h"
#include "passerelle.h"

namespace {

size_t taille_tri;  // the element size of the list being sorted
short CompareOctets(void* a, void* b) {
    const int r = std::memcmp(a, b, taille_tri);
    return static_cast<short>(r > 0 ? 1 : r < 0 ? -1 : 0);
}
int CompareModele(const std::string& a, const std::string& b) { return a.compare(b); }

void Compare(void* liste, const modeles::Liste& m) {
    char** h = static_cast<char**>(liste);
    const std::string& d = m.Octets();
    FUZZ_VERIFIE(GetHandleSize_x(h) == static_cast<long>(d.size()));
    FUZZ_VERIFIE(std::memcmp(*h, d.data(), d.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    fuzz::Flux flux(octets, taille);
    const long vivants = PlateformeTest_ObjetsVivants();

    const uint8_t mode = flux.Octet();
    short s;
    long c;
    if (mode >= 0xE0 && mode < 0xF0) {
        // Any size and capacity: 8 + s × c is taken in 32 bits, so a product
        // that wraps gives the list of the wrapped size; one below 8 is refused.
        s = static_cast<short>(flux.Entre(1, 0x7FFF));
        c = static_cast<long>(flux.Mot32());
    } else {
        s = static_cast<short>(flux.Entre(1, 40));
        c = flux.Entre(0, 40);
    }
    const long taille_liste = static_cast<long>(8u + static_cast<uint32_t>(s) * static_cast<uint32_t>(c));
    if (taille_liste > 0x10000) return 0;  // real, but too slow to fuzz
    const bool refus_creation = mode >= 0xF0;
    if (refus_creation) PlateformeTest_EchecMemoire(1, mode & 1 ? 1 : 2);
    void* liste = ListeICreer(s, c);
    PlateformeTest_Desarme();
    if (refus_creation || taille_liste < 8) {
        FUZZ_VERIFIE(liste == nullptr);
        FUZZ_VERIFIE(PlateformeTest_ObjetsVivants() == vivants);
        return 0;
    }
    FUZZ_VERIFIE(liste != nullptr);
    modeles::Liste modele(s, c);
    FUZZ_VERIFIE(modele.Valide());
    Compare(liste, modele);

    // The operation's resizes that are still to be refused.
    int refus = 0;
    const modeles::Liste::Accord accorde = [&refus] {
        if (refus == 0) return true;
        --refus;
        return false;
    };
    std::string element(static_cast<size_t>(s), '\0');
    taille_tri = static_cast<size_t>(s);
    int tris = 0;
    for (int operation = 0; operation < 400 && !flux.Vide(); ++operation) {
        const uint8_t choix = flux.Octet();
        // Bits 6 and 7: how many of the operation's resizes are refused.
        refus = (choix >> 6) == 3 ? 2 : (choix >> 6) == 2 ? 1 : 0;
        if (refus) PlateformeTest_EchecMemoire(1, refus);
        const long n = modele.Nombre();
        switch (choix & 7) {
            case 0:
            case 1:
            case 2: {  // insertion at an index, or at the end
                size_t pris;
                const uint8_t* e = flux.Prend(element.size(), pris);
                for (size_t i = 0; i < element.size(); ++i)
                    element[i] = i < pris ? static_cast<char>(e[i]) : static_cast<char>(operation + i);
                if ((choix & 7) == 2) {
                    modele.Ajoute(element, accorde);
                    ListeIAjouteElement(liste, &element[0]);
                } else {
                    const long k = (choix & 7) == 0 ? flux.Entre(0, n) : 0;
                    modele.AjouteNo(element, k, accorde);
                    ListeIAjouteElementNo(liste, &element[0], k);
                }
                break;
            }
            case 3:
            case 4:
            case 5: {  // removal, from anywhere, the front or the end
                if (n == 0) break;
                const long k = (choix & 7) == 3 ? flux.Entre(0, n - 1) : (choix & 7) == 4 ? 0 : n - 1;
                modele.Retire(k, accorde);
                ListeIRetireElement(liste, k);
                break;
            }
            case 6: {
                const short v = static_cast<short>((choix & 8) ? flux.Entre(0, 2) : flux.Entre(0, 60));
                modele.AjusteIncrement(v);
                ListeIAjusteIncrement(liste, v);
                break;
            }
            default:
                if ((choix & 8) && tris < 3) {  // a few sorts per run, for speed
                    ++tris;
                    modele.Trie(CompareModele);
                    ListeITrier(liste, CompareOctets);
                } else {
                    modele.Ajuste(accorde);
                    ListeIAjuste(liste);
                }
                break;
        }
        PlateformeTest_Desarme();
        Compare(liste, modele);
    }

    DisposHandle_x(static_cast<char**>(liste));
    FUZZ_VERIFIE(PlateformeTest_ObjetsVivants() == vivants);
    return 0;
}
