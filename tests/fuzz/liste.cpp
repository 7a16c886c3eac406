// Sequences of list operations against a model of the whole handle: the
// header, the elements and the spare room byte for byte, with the growth
// steps, the one-element fallback, the shrink margin, refused resizes and
// sorts of the list.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controles.h"
#include "flux.h"
#include "passerelle.h"

namespace {

// The list's handle data as the rules give it.
class Modele {
public:
    Modele(short s, long taille) : d_(static_cast<size_t>(taille), 0) {
        Ecrit32(0, 0);
        Ecrit16(4, s);
        Ecrit16(6, 5);
    }

    const std::vector<char>& Donnees() const { return d_; }
    long Nombre() const { return Lit32(0); }
    long Taille() const { return Lit16(4); }

    // The next `refus` resizes of the operation to come are refused.
    void Refuse(int refus) { refus_ = refus; }

    void AjusteIncrement(short v) { Ecrit16(6, v); }

    void Ajoute(const char* e, long k) {
        const long n = Nombre(), s = Taille(), u = 8 + n * s;
        if (Size() <= u) {
            Redimensionne(u + Pas(n) * s);
            if (Size() <= u) Redimensionne(u + s);
            if (Size() <= u) return;
        }
        Ecrit32(0, n + 1);
        char* base = d_.data() + 8;
        if (k < n) std::memmove(base + (k + 1) * s, base + k * s, static_cast<size_t>((n - k) * s));
        std::memcpy(base + k * s, e, static_cast<size_t>(s));
    }

    void Retire(long k) {
        const long pas = Pas(Nombre()), s = Taille(), n = Nombre() - 1;
        Ecrit32(0, n);
        const long u = 8 + n * s;
        char* base = d_.data() + 8;
        std::memmove(base + k * s, base + (k + 1) * s, static_cast<size_t>((n - k) * s));
        if (Size() > u + 2 * pas * s) Redimensionne(u + pas * s);
    }

    void Ajuste() { Redimensionne(8 + Nombre() * Taille()); }

    // The elements in the order of their bytes; the spare room stays.
    void Trie() {
        const size_t s = static_cast<size_t>(Taille());
        std::vector<std::string> e;
        for (long k = 0; k < Nombre(); ++k) e.emplace_back(d_.data() + 8 + static_cast<size_t>(k) * s, s);
        std::sort(e.begin(), e.end());
        for (size_t k = 0; k < e.size(); ++k) std::memcpy(d_.data() + 8 + k * s, e[k].data(), s);
    }

private:
    long Size() const { return static_cast<long>(d_.size()); }
    long Pas(long n) const { return n / 16 > Lit16(6) ? n / 16 : Lit16(6); }
    void Redimensionne(long taille) {
        if (refus_ > 0) {
            --refus_;
            return;
        }
        d_.resize(static_cast<size_t>(taille), 0);  // growth is zero-filled
    }
    long Lit32(size_t o) const {
        int32_t v;
        std::memcpy(&v, &d_[o], 4);
        return v;
    }
    long Lit16(size_t o) const {
        int16_t v;
        std::memcpy(&v, &d_[o], 2);
        return v;
    }
    void Ecrit32(size_t o, long v) {
        const int32_t w = static_cast<int32_t>(v);
        std::memcpy(&d_[o], &w, 4);
    }
    void Ecrit16(size_t o, long v) {
        const int16_t w = static_cast<int16_t>(v);
        std::memcpy(&d_[o], &w, 2);
    }

    std::vector<char> d_;
    int refus_ = 0;
};

size_t taille_tri;  // the element size of the list being sorted
short CompareOctets(void* a, void* b) {
    const int r = std::memcmp(a, b, taille_tri);
    return static_cast<short>(r > 0 ? 1 : r < 0 ? -1 : 0);
}

void Compare(void* liste, const Modele& m) {
    char** h = static_cast<char**>(liste);
    const std::vector<char>& d = m.Donnees();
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
    Modele modele(s, taille_liste);
    Compare(liste, modele);

    std::vector<char> element(static_cast<size_t>(s));
    taille_tri = static_cast<size_t>(s);
    int tris = 0;
    for (int operation = 0; operation < 400 && !flux.Vide(); ++operation) {
        const uint8_t choix = flux.Octet();
        // Bits 6 and 7: how many of the operation's resizes are refused.
        const int refus = (choix >> 6) == 3 ? 2 : (choix >> 6) == 2 ? 1 : 0;
        modele.Refuse(refus);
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
                    modele.Ajoute(element.data(), n);
                    ListeIAjouteElement(liste, element.data());
                } else {
                    const long k = (choix & 7) == 0 ? flux.Entre(0, n) : 0;
                    modele.Ajoute(element.data(), k);
                    ListeIAjouteElementNo(liste, element.data(), k);
                }
                break;
            }
            case 3:
            case 4:
            case 5: {  // removal, from anywhere, the front or the end
                if (n == 0) break;
                const long k = (choix & 7) == 3 ? flux.Entre(0, n - 1) : (choix & 7) == 4 ? 0 : n - 1;
                modele.Retire(k);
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
                    // Sorted by the bytes: a total order, so the result is
                    // the one std::sort gives.
                    modele.Trie();
                    ListeITrier(liste, CompareOctets);
                } else {
                    modele.Ajuste();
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
