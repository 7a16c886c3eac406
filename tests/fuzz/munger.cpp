// Munger against its model (tests/support/modeles.h) on offsets in and out
// of range, searches that hit (runs taken from the data itself, or search
// bytes inside the handle) and that miss, given ranges, negative lengths,
// null and real replacements, growth and shrinking by more and less than 512
// covered bytes, and refused resizes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controles.h"
#include "flux.h"
#include "modeles.h"
#include "passerelle.h"

namespace {

using Octets = std::vector<char>;

struct Appel {
    long off;
    const char* ps;
    long ls;
    const char* pr;
    long lr;
    bool refus;  // the handle's resize is refused
};

// The model's answer for a call on `donnees`, the caller's bytes taken as
// they are before the library changes anything.
modeles::ResultatMunger Modele(const Octets& donnees, const Appel& a) {
    const std::string cherche(a.ps ? a.ps : "", a.ps && a.ls > 0 ? static_cast<size_t>(a.ls) : 0);
    const std::string remplace(a.pr ? a.pr : "", a.pr && a.lr > 0 ? static_cast<size_t>(a.lr) : 0);
    return modeles::Munger(std::string(donnees.begin(), donnees.end()), a.off, a.ps ? &cherche : nullptr, a.ls,
                           a.pr ? &remplace : nullptr, a.lr, !a.refus);
}

// A pattern that a search rarely meets by chance.
void Motif(Octets& o, size_t n, uint8_t graine) {
    o.resize(n);
    for (size_t i = 0; i < n; ++i) o[i] = static_cast<char>(graine + i * 7 + (i >> 5));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    fuzz::Flux flux(octets, taille);
    const long vivants = PlateformeTest_ObjetsVivants();

    Octets modele;
    const size_t initiale = static_cast<size_t>(flux.Entre(0, 1500));
    Motif(modele, initiale, flux.Octet());
    size_t pris;
    const uint8_t* debut = flux.Prend(flux.Entre(0, 64), pris);
    std::copy(debut, debut + (pris < initiale ? pris : initiale), modele.begin());

    char** h = NewHandle_x(static_cast<long>(modele.size()));
    FUZZ_VERIFIE(h != nullptr);
    if (!modele.empty()) std::memcpy(*h, modele.data(), modele.size());

    for (int operation = 0; operation < 64 && !flux.Vide(); ++operation) {
        const uint8_t choix = flux.Octet();
        const long size = static_cast<long>(modele.size());
        Appel a{};
        switch (choix & 3) {
            case 0: a.off = flux.Entre(0, size); break;
            case 1: a.off = flux.Entre(-3, size + 3); break;
            case 2: a.off = static_cast<long>(flux.Mot32()); break;
            default: a.off = size; break;
        }

        Octets cherche;
        switch (choix >> 2 & 3) {
            case 0:  // a given range
                a.ls = (choix & 0x10) ? static_cast<long>(flux.Mot32()) : flux.Entre(-2, size + 2);
                break;
            case 1: {  // bytes of the input
                const uint8_t* c = flux.Prend(flux.Entre(0, 8), pris);
                cherche.assign(c, c + pris);
                a.ps = cherche.data();
                a.ls = static_cast<long>(pris);
                if (cherche.empty()) a.ps = "";
                break;
            }
            case 2: {  // a run of the data, so that the search finds it
                const long q = flux.Entre(0, size);
                const long n = flux.Entre(0, size - q < 8 ? size - q : 8);
                cherche.assign(modele.begin() + q, modele.begin() + q + n);
                if (n > 0 && (choix & 0x10)) cherche.back() = static_cast<char>(cherche.back() ^ 1);
                cherche.push_back('\0');  // a real address even for 0 bytes
                a.ps = cherche.data();
                a.ls = n;
                break;
            }
            default: {  // search bytes inside the handle itself, or a negative length
                const long q = flux.Entre(0, size);
                a.ls = (choix & 0x10) ? -flux.Entre(1, 3) : flux.Entre(0, size - q);
                a.ps = size > 0 ? *h + (q < size ? q : size - 1) : "";
                if (a.ls > 0 && a.ps + a.ls > *h + size) a.ls = static_cast<long>(*h + size - a.ps);
                break;
            }
        }

        Octets remplace;
        switch (choix >> 5 & 3) {
            case 0:  // no replacement
                a.lr = (choix & 0x10) ? static_cast<long>(flux.Mot32()) : flux.Entre(-5, 300);
                break;
            case 1: {
                const long n = flux.Entre(0, 32);
                Motif(remplace, static_cast<size_t>(n), flux.Octet());
                const uint8_t* r = flux.Prend(static_cast<size_t>(n), pris);
                if (pris) std::memcpy(remplace.data(), r, pris);
                remplace.push_back('\0');
                a.pr = remplace.data();
                a.lr = n;
                break;
            }
            case 2: {  // long replacements, and through them long shrinks later
                const long n = flux.Entre(0, 1200);
                Motif(remplace, static_cast<size_t>(n) + 1, flux.Octet());
                a.pr = remplace.data();
                a.lr = n;
                break;
            }
            default:
                remplace.assign(4, 'r');
                a.pr = remplace.data();
                a.lr = -flux.Entre(1, 4);
                break;
        }
        a.refus = (choix & 0x80) != 0;

        const modeles::ResultatMunger attendu = Modele(modele, a);

        if (a.refus) PlateformeTest_EchecMemoire(1, 1);
        const long resultat = Munger(h, a.off, const_cast<char*>(a.ps), a.ls, const_cast<char*>(a.pr), a.lr);
        PlateformeTest_Desarme();

        FUZZ_VERIFIE(resultat == attendu.resultat);
        FUZZ_VERIFIE(GetHandleSize_x(h) == static_cast<long>(attendu.donnees.size()));
        FUZZ_VERIFIE(attendu.donnees.empty() || std::memcmp(*h, attendu.donnees.data(), attendu.donnees.size()) == 0);
        modele.assign(attendu.donnees.begin(), attendu.donnees.end());
    }

    DisposHandle_x(h);
    FUZZ_VERIFIE(PlateformeTest_ObjetsVivants() == vivants);
    return 0;
}
