// CExtrait against a model of its window, with a host that answers fuzzed
// counts (out of range too: the reader takes them to 0..Capacite) and writes
// fuzzed bytes: hits and misses at the window's edges, growth, huge reads
// that no buffer can serve, refused buffers at construction and on growth.
#include <algorithm>
#include <cstring>
#include <vector>

#include "controles.h"
#include "flux.h"
#include "passerelle.h"

namespace {

// The host: checks what each request carries against the reader's own
// fields and the model, writes bytes into the buffer and answers a count,
// both from the input.
struct Hote {
    fuzz::Flux* flux;
    const CExtrait* lecteur;
    long appels;
    long position, capacite;            // what the request must carry
    std::vector<unsigned char> ecrits;  // the bytes written from the buffer's start
    long reponse;
} hote;

long Rappel(long contexte, long selecteur, TParametres* bloc) {
    FUZZ_VERIFIE(contexte == 0x5EED);
    FUZZ_VERIFIE(selecteur == PASSERELLE_SELECTEUR_DONNE_TEXTE);
    FUZZ_VERIFIE(bloc != nullptr);
    ++hote.appels;
    const long* e = bloc->Emplacement;
    FUZZ_VERIFIE(e[0] == 0 && e[4] == 0 && e[5] == 0 && e[6] == 0 && e[7] == 0 && e[8] == 0 && e[9] == 0);
    FUZZ_VERIFIE(e[1] == hote.position);
    FUZZ_VERIFIE(hote.lecteur->Tampon != nullptr);
    FUZZ_VERIFIE(e[2] == static_cast<long>(reinterpret_cast<uintptr_t>(hote.lecteur->Tampon)));
    FUZZ_VERIFIE(e[3] == hote.capacite && e[3] == hote.lecteur->Capacite);

    fuzz::Flux& f = *hote.flux;
    const uint8_t choix = f.Octet();
    // At most slot 3 bytes, as a host may; the count it answers is another
    // matter: any value, in range or not.
    const long n = f.Entre(0, hote.capacite < 300 ? hote.capacite : 300);
    hote.ecrits.assign(static_cast<size_t>(n), 0);
    for (long i = 0; i < n; ++i) hote.ecrits[static_cast<size_t>(i)] = static_cast<unsigned char>(f.Octet() ^ i);
    if (n)
        std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(e[2])), hote.ecrits.data(), static_cast<size_t>(n));
    switch (choix & 3) {
        case 0: hote.reponse = n; break;
        case 1: hote.reponse = f.Entre(0, hote.capacite); break;
        case 2: hote.reponse = static_cast<long>(f.Mot32()); break;
        default: hote.reponse = (choix & 4) ? hote.capacite + f.Entre(1, 3) : -f.Entre(1, 3); break;
    }
    bloc->Emplacement[0] = hote.reponse;
    return 0;
}

constexpr long kInitiale = 4096;
// The largest buffer that the layer grants: its objects stop at 1 GB, and a
// pointer block takes 4 bytes more than asked.
constexpr long kPlusGrand = 0x40000000 - 4;

// A position near another, in the 32-bit arithmetic of the interface.
long Pres(long base, long ecart) {
    return static_cast<long>(static_cast<uint32_t>(base) + static_cast<uint32_t>(ecart));
}

// The reader as its rules give it.
struct Modele {
    bool tampon;
    long debut, longueur, capacite;
    std::vector<unsigned char> octets;  // the buffer's bytes
};

void Compare(const CExtrait& l, const Modele& m) {
    FUZZ_VERIFIE(l.Debut == m.debut);
    FUZZ_VERIFIE(l.Longueur == m.longueur);
    FUZZ_VERIFIE(l.Capacite == m.capacite);
    FUZZ_VERIFIE((l.Tampon != nullptr) == m.tampon);
    if (m.tampon) FUZZ_VERIFIE(std::memcmp(l.Tampon, m.octets.data(), m.octets.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    fuzz::Flux flux(octets, taille);
    const long vivants = PlateformeTest_ObjetsVivants();
    hote = Hote{};
    hote.flux = &flux;

    TParametres bloc_hote{};
    bloc_hote.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = 0x5EED;
    bloc_hote.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] =
        static_cast<long>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(&Rappel)));
    TParametres* poignee = &bloc_hote;

    Modele m{};
    const bool refus_creation = flux.Octet() >= 0xF8;
    if (refus_creation) PlateformeTest_EchecMemoire(1, 1);
    {
        CExtrait lecteur(&poignee);
        PlateformeTest_Desarme();
        hote.lecteur = &lecteur;
        m.tampon = !refus_creation;
        m.capacite = m.tampon ? kInitiale : 0;
        m.octets.assign(static_cast<size_t>(m.capacite), 0);
        FUZZ_VERIFIE(lecteur.Parametres == &poignee);
        FUZZ_VERIFIE(hote.appels == 0);
        Compare(lecteur, m);

        for (int lecture = 0; lecture < 200 && !flux.Vide(); ++lecture) {
            const uint8_t choix = flux.Octet();
            long p, n;
            // Positions at the window's edges and inside it, now and then anywhere.
            switch (choix & 3) {
                case 0: p = Pres(m.debut, flux.Entre(-2, 2)); break;
                case 1: p = Pres(m.debut, m.longueur + flux.Entre(-3, 1)); break;
                case 2: p = Pres(m.debut, flux.Entre(0, m.longueur)); break;
                default: p = static_cast<long>(flux.Mot32()); break;
            }
            switch (choix >> 2 & 3) {
                case 0: n = flux.Entre(0, 8); break;
                case 1: n = flux.Entre(-2, 300); break;
                case 2: n = (choix & 0x40) ? m.capacite + flux.Entre(-1, 2) : flux.Entre(0, 9000); break;
                default: n = (choix & 0x40) ? kPlusGrand + flux.Entre(1, 0xFFFF) : -flux.Entre(1, 0xFFFF); break;
            }
            const bool refus = (choix & 0xB0) == 0xB0;
            const bool car = n == 1 && (choix & 0x40);

            // The model's step.
            bool appel = false, nul = false;
            long decalage = 0;
            if (m.debut <= p && int64_t{p} + (n > 0 ? n : 0) <= int64_t{m.debut} + m.longueur) {
                nul = !m.tampon;
                decalage = p - m.debut;
            } else {
                if (!m.tampon || m.capacite < n) {
                    long t = m.capacite < n ? n : m.capacite;
                    if (!m.tampon && t < kInitiale) t = kInitiale;
                    // The old buffer goes first; a refused new one leaves none.
                    m.tampon = false;
                    m.capacite = 0;
                    m.longueur = 0;
                    m.octets.clear();
                    if (!refus && t <= kPlusGrand) {
                        m.tampon = true;
                        m.capacite = t;
                        m.octets.assign(static_cast<size_t>(t), 0);
                    }
                }
                appel = m.tampon;
                nul = !m.tampon;
            }

            hote.position = p;
            hote.capacite = m.capacite;
            const long appels = hote.appels;
            if (refus) PlateformeTest_EchecMemoire(1, 1);
            unsigned char* resultat = nullptr;
            unsigned char lu = 0;
            if (car) {
                lu = lecteur.DonneCar(p);
            } else {
                resultat = lecteur.Donne(p, n);
            }
            PlateformeTest_Desarme();

            FUZZ_VERIFIE(hote.appels == appels + (appel ? 1 : 0));
            if (appel) {
                m.debut = p;
                m.longueur = hote.reponse < 0 ? 0 : hote.reponse > m.capacite ? m.capacite : hote.reponse;
                std::copy(hote.ecrits.begin(), hote.ecrits.end(), m.octets.begin());
            }
            Compare(lecteur, m);
            if (car) {
                FUZZ_VERIFIE(lu == (nul ? 0 : m.octets[static_cast<size_t>(decalage)]));
            } else {
                FUZZ_VERIFIE(resultat == (nul ? nullptr : lecteur.Tampon + decalage));
            }
        }
    }
    FUZZ_VERIFIE(PlateformeTest_ObjetsVivants() == vivants);
    return 0;
}
