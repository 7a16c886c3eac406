// The host's text (what --text gives) and the requests that read and grow
// it, against a model: 1026 copies min(capacity, what is left) bytes from
// the position into the module's buffer, nothing outside [0, size); 1009
// appends the module's bytes, its record keeping the first 1024 and marked
// cut only beyond; 1002 records its NUL-terminated text to the same bound.
// Every buffer is a block of exactly its size, which the sanitizer guards.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "flux.h"
#include "passerelle_hote.h"

namespace {

using passerelle_hote::Hote;
using passerelle_hote::limite_texte;
using passerelle_hote::Requete;

long Adresse(const void* p) { return static_cast<long>(reinterpret_cast<uintptr_t>(p)); }

long Envoie(Hote& hote, long selecteur, TParametres* bloc) {
    TParametres* h = *hote.poignee();
    return Hote::Rappel(h->Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE], selecteur, bloc);
}

// Bytes from the input, at least n of them (zeros when it runs out).
std::vector<char> Octets(fuzz::Flux& flux, std::size_t n) {
    std::vector<char> v(n);
    size_t pris;
    const uint8_t* p = flux.Prend(n, pris);
    if (pris) std::memcpy(v.data(), p, pris);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    fuzz::Flux flux(octets, taille);
    const std::vector<char> depart = Octets(flux, static_cast<std::size_t>(flux.Entre(0, 3000)));
    std::string modele(depart.begin(), depart.end());
    Hote hote(modele);
    for (int tour = 0; tour < 32 && !flux.Vide(); ++tour) {
        const uint8_t choix = flux.Octet();
        TParametres bloc{};
        const std::size_t avant = hote.requetes().size();
        switch (choix % 3) {
            case 0: {  // 1026: position, capacity, a buffer of that many bytes (or none)
                const long taille_modele = static_cast<long>(modele.size());
                const long position =
                    choix & 0x80 ? static_cast<long>(flux.Mot32()) : flux.Entre(-3, taille_modele + 3);
                const long capacite = flux.Entre(-2, 4000);
                std::vector<char> tampon(capacite > 0 ? static_cast<std::size_t>(capacite) : 1, '\x5A');
                bloc.Emplacement[1] = position;
                bloc.Emplacement[2] = choix & 0x40 ? 0 : Adresse(tampon.data());
                bloc.Emplacement[3] = capacite;
                const bool sain = bloc.Emplacement[2] != 0 && capacite >= 1;
                Envoie(hote, PASSERELLE_SELECTEUR_DONNE_TEXTE, &bloc);
                const Requete& r = hote.requetes().back();
                FUZZ_VERIFIE(r.violation.empty() == sain);
                long n = 0;
                if (sain && position >= 0 && position < taille_modele)
                    n = taille_modele - position < capacite ? taille_modele - position : capacite;
                FUZZ_VERIFIE(!sain || (r.avec_reponse && r.reponse == n && bloc.Emplacement[0] == n));
                FUZZ_VERIFIE(n == 0 || std::memcmp(tampon.data(), modele.data() + position, n) == 0);
                for (std::size_t i = static_cast<std::size_t>(n); i < tampon.size(); ++i)
                    FUZZ_VERIFIE(tampon[i] == '\x5A');
                break;
            }
            case 1: {  // 1009: the module's bytes appended
                const long n = flux.Entre(-1, 2100);
                const std::vector<char> ajout = Octets(flux, n > 0 ? static_cast<std::size_t>(n) : 0);
                bloc.Emplacement[1] = Adresse(ajout.data());
                bloc.Emplacement[2] = n;
                Envoie(hote, PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT, &bloc);
                const Requete& r = hote.requetes().back();
                FUZZ_VERIFIE(r.violation.empty() == (n > 0));
                if (n > 0) {
                    modele.append(ajout.begin(), ajout.end());
                    const std::size_t garde = ajout.size() < limite_texte ? ajout.size() : limite_texte;
                    FUZZ_VERIFIE(r.texte == std::string(ajout.data(), garde));
                    FUZZ_VERIFIE(r.texte_coupe == (ajout.size() > limite_texte));
                }
                break;
            }
            default: {  // 1002: a NUL-terminated text
                const std::size_t n = static_cast<std::size_t>(flux.Entre(0, 1100));
                std::vector<char> alerte = Octets(flux, n);
                for (char& c : alerte)
                    if (c == '\0') c = '0';
                alerte.push_back('\0');
                bloc.Emplacement[1] = flux.Entre(0, 2);
                bloc.Emplacement[2] = Adresse(alerte.data());
                Envoie(hote, PASSERELLE_SELECTEUR_ALERTE, &bloc);
                const Requete& r = hote.requetes().back();
                FUZZ_VERIFIE(r.violation.empty());
                const std::size_t garde = n < limite_texte ? n : limite_texte;
                FUZZ_VERIFIE(r.texte == std::string(alerte.data(), garde));
                FUZZ_VERIFIE(r.texte_coupe == (n > limite_texte));
                // The record shows the cut, and only the cut.
                const std::string ligne = passerelle_hote::ligne_lisible(r);
                const std::string fin = "\"... -> " + std::to_string(r.reponse);
                FUZZ_VERIFIE((ligne.size() >= fin.size() &&
                              ligne.compare(ligne.size() - fin.size(), fin.size(), fin) == 0) == r.texte_coupe);
                break;
            }
        }
        FUZZ_VERIFIE(hote.requetes().size() == avant + 1);
        FUZZ_VERIFIE(hote.texte() == modele);
    }
    return 0;
}
