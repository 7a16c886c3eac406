// The text window reader, against a host that serves 1 MB of text: every
// byte in turn, hashed so that neither loop becomes a vector sum, or 64-byte
// reads, each copied out, the text read four times over.
#include "harnais.h"
#include "passerelle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using rapport::Cas;
using rapport::Garde;
using rapport::Horloge;
using rapport::Opaque;
using rapport::Secondes;

namespace {

constexpr long kTexte = 1L << 20;

struct Hote {
    std::vector<unsigned char> texte;
    TParametres bloc{};
    TParametres* adresse = &bloc;
};
Hote* hote = nullptr;

long PASSERELLE_CDECL Rappel(long, long selecteur, TParametres* b) {
    if (selecteur != PASSERELLE_SELECTEUR_DONNE_TEXTE) return 0;
    const long position = b->Emplacement[1];
    const long capacite = b->Emplacement[3];
    long n = 0;
    if (position >= 0 && position < kTexte) n = std::min(capacite, kTexte - position);
    if (n > 0)
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<unsigned long>(b->Emplacement[2]))),
                    hote->texte.data() + position, static_cast<size_t>(n));
    b->Emplacement[0] = n;
    return 0;
}

void PrepareHote() {
    hote = new Hote;
    hote->texte.resize(kTexte);
    std::mt19937 alea(7);
    for (auto& c : hote->texte) c = static_cast<unsigned char>(alea());
    hote->bloc.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = 0;
    hote->bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<uintptr_t>(&Rappel));
}

// The refills that the reader's contract fixes, without the reader: the text
// copied into a 4096-byte window once per 4096 bytes, as the host does at each
// refill. A baseline that pays them shows the reader's own cost.
constexpr long kFenetre = 4096;
const unsigned char* Fenetre(unsigned char* fenetre, long p) {
    if (p % kFenetre == 0) std::memcpy(fenetre, hote->texte.data() + p, static_cast<size_t>(kFenetre));
    return fenetre + p % kFenetre;
}
__attribute__((noinline)) const unsigned char* FenetreAppel(unsigned char* fenetre, long p) {
    return Fenetre(fenetre, p);
}

// The reader's sides.

double DonneCar() {
    CExtrait lecteur(&hote->adresse);
    const auto debut = Horloge::now();
    uint32_t h = 0;
    for (long p = 0; p < kTexte; ++p) h = h * 31u + lecteur.DonneCar(p);
    const double s = Secondes(debut);
    Garde(h);
    return s;
}

double Donne64() {
    CExtrait lecteur(&hote->adresse);
    unsigned char copie[64];
    const auto debut = Horloge::now();
    for (int passe = 0; passe < 4; ++passe)
        for (long p = 0; p < kTexte; p += 64) {
            std::memcpy(copie, lecteur.Donne(p, 64), 64);
            Garde(copie);
        }
    return Secondes(debut);
}

// The baselines: the same loops over the whole text, over the window, and
// over the window reached through a call.

double BoucleTexte() {
    const unsigned char* t = hote->texte.data();
    Garde(t);
    const auto debut = Horloge::now();
    uint32_t h = 0;
    for (long p = 0; p < kTexte; ++p) h = h * 31u + t[p];
    const double s = Secondes(debut);
    Garde(h);
    return s;
}

double CopieTexte() {
    const unsigned char* t = hote->texte.data();
    Garde(t);
    unsigned char copie[64];
    const auto debut = Horloge::now();
    for (int passe = 0; passe < 4; ++passe)
        for (long p = 0; p < kTexte; p += 64) {
            std::memcpy(copie, t + p, 64);
            Garde(copie);
        }
    return Secondes(debut);
}

double CopieFenetreAppel() {
    static unsigned char fenetre[kFenetre];
    const auto fenetre_appel = Opaque(FenetreAppel);
    unsigned char copie[64];
    const auto debut = Horloge::now();
    for (int passe = 0; passe < 4; ++passe)
        for (long p = 0; p < kTexte; p += 64) {
            std::memcpy(copie, fenetre_appel(fenetre, p), 64);
            Garde(copie);
        }
    return Secondes(debut);
}

double BoucleFenetre() {
    static unsigned char fenetre[kFenetre];
    const auto debut = Horloge::now();
    uint32_t h = 0;
    for (long p = 0; p < kTexte; ++p) h = h * 31u + *Fenetre(fenetre, p);
    const double s = Secondes(debut);
    Garde(h);
    return s;
}

double CopieFenetre() {
    static unsigned char fenetre[kFenetre];
    unsigned char copie[64];
    const auto debut = Horloge::now();
    for (int passe = 0; passe < 4; ++passe)
        for (long p = 0; p < kTexte; p += 64) {
            std::memcpy(copie, Fenetre(fenetre, p), 64);
            Garde(copie);
        }
    return Secondes(debut);
}

}  // namespace

namespace rapport {

void CasExtrait(std::vector<Cas>& cas) {
    PrepareHote();
    cas.push_back({"donnecar", DonneCar, BoucleTexte, 0});
    cas.push_back({"donne64", Donne64, CopieTexte, 0});
    cas.push_back({"donne64_appel", Donne64, CopieFenetreAppel, 0});
    cas.push_back({"donnecar_fenetre", DonneCar, BoucleFenetre, 0});
    cas.push_back({"donne64_fenetre", Donne64, CopieFenetre, 0});
}

}  // namespace rapport
