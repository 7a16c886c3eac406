// The selector table: what each request that the library sends carries and
// what the host answers, declared once. The simulated host decodes and
// answers by it, the session reader and --replay judge a recorded session by
// it, --fuzz draws its answers and --coverage lists the requests from it, and
// the recording build writes each request's slots and contents by it. A new
// selector is one row here. Plain data, nothing to link: the recording build
// reads it too.
#ifndef PASSERELLE_SELECTEURS_H
#define PASSERELLE_SELECTEURS_H

#include "passerelle.h"

#include <cstddef>

namespace passerelle_hote {

// How a slot of a request is read.
enum class Largeur {
    Inutilise,  // not written by the request: stays zero
    Bits16,     // a 16-bit value in the slot's low half
    Bits32,     // a 32-bit value filling the slot
    Adresse     // an address filling the slot
};

// What a request carries beside its slots, at the address of its slot
// `emplacement_texte`.
enum class Contenu {
    Aucun,
    TexteTermine,  // a NUL-terminated text (null: none)
    TexteCompte,   // a text whose length is in slot `emplacement_longueur`
    Tampon         // a buffer that the host fills, its capacity in slot `emplacement_longueur`
};

// What the library reads back in slot 0, and so what a host may answer
// there (--fuzz draws from it).
enum class GenreReponse {
    Aucune,               // nothing is read back
    Mot,                  // a value of 16 or 32 bits
    Mot16,                // a 16-bit value
    Mot16EtEmplacement1,  // a 16-bit value, and a 32-bit value in slot 1 perhaps
    Compte,               // a count, small as a rule
    Livres                // the bytes delivered into the buffer: 0 to its capacity
};

// What the simulated host answers when no answer is queued.
enum class ReponseParDefaut {
    Zero,
    NumeroElement,  // a running number of the elements added
    OctetsLivres,   // the bytes of its text that it copied into the buffer
    NombreAttaches  // the number of answers queued for 1028
};

// One line of the selector table.
struct Selecteur {
    long numero;
    const char* nom_export;   // for 1015, the adding form; see nom_export()
    bool avec_bloc;           // false for 1010 and 1012
    Largeur emplacements[4];  // slots 1 to 4
    Contenu contenu;
    int emplacement_texte;     // the slot of the text's or the buffer's address (0: no content)
    int emplacement_longueur;  // the slot of its length or capacity (0: none)
    GenreReponse reponse;
    bool rend_emplacement1;  // the library reads slot 1 back (the host's default: slot 1 as sent)
    ReponseParDefaut defaut;
    // The other export that sends the selector, told apart by one slot: sent
    // when slot `emplacement_choix` does not hold `valeur_choix` (null: none).
    const char* autre_export;
    int emplacement_choix;
    long valeur_choix;
};

namespace selecteurs {

constexpr Largeur k0 = Largeur::Inutilise;
constexpr Largeur k16 = Largeur::Bits16;
constexpr Largeur k32 = Largeur::Bits32;
constexpr Largeur kAdr = Largeur::Adresse;
constexpr Contenu kSans = Contenu::Aucun;
constexpr Contenu kTexteC = Contenu::TexteTermine;
constexpr Contenu kTexteN = Contenu::TexteCompte;
constexpr Contenu kTampon = Contenu::Tampon;
constexpr GenreReponse kMuet = GenreReponse::Aucune;
constexpr GenreReponse kMot = GenreReponse::Mot;
constexpr GenreReponse kMot16 = GenreReponse::Mot16;
constexpr GenreReponse kAttache = GenreReponse::Mot16EtEmplacement1;
constexpr GenreReponse kCompte = GenreReponse::Compte;
constexpr GenreReponse kLivres = GenreReponse::Livres;
constexpr ReponseParDefaut kZero = ReponseParDefaut::Zero;
constexpr ReponseParDefaut kElement = ReponseParDefaut::NumeroElement;
constexpr ReponseParDefaut kCopies = ReponseParDefaut::OctetsLivres;
constexpr ReponseParDefaut kNbAttaches = ReponseParDefaut::NombreAttaches;

// The table, a class template's member so that every file that includes it
// shares one copy, in C++11 as in C++17.
template <typename Rien = void>
struct Table {
    // In the order of the selectors' numbers. Columns: selector, export,
    // block, slots 1 to 4 (k0: not written); content, its address's slot, its
    // length's; answer, slot 1 read back, the host's default; the other
    // export, the slot that tells it, the value that means the first.
    // clang-format off
    static constexpr Selecteur kLignes[] = {
        {PASSERELLE_SELECTEUR_CHANGE_ASPECT, "ChangeAspect_x", true, {k32, k0, k0, k0},
            kSans, 0, 0, kMot, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_CHANGE_LIMITE, "ChangeLimite_x", true, {k32, k0, k0, k0},
            kSans, 0, 0, kMuet, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_ALERTE, "Alerte_xx", true, {k16, kAdr, k0, k0},
            kTexteC, 2, 0, kMot16, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE, "AjouteElementTexte_x", true, {k16, k32, k32, k0},
            kSans, 0, 0, kMot, false, kElement, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_INDESTRUCTIBLE, "AjouteElementIndestructible_x", true, {k16, k16, k32, k32},
            kSans, 0, 0, kMot, false, kElement, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_AJOUTE_IDENTIFICATEUR_STORY, "AjouteIdentificateurStory_x", true, {k16, k16, k32, k0},
            kSans, 0, 0, kMot, false, kElement, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_AJOUTE_MODIFICATEUR_CARACTERE, "AjouteModificateurCaractere_x", true, {k16, k16, k32, k32},
            kSans, 0, 0, kMot, false, kElement, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_DONNE_DEBUT_PROCHAIN_BLOC, "DonneDebutProchainBloc_x", true, {k32, k16, k32, k0},
            kSans, 0, 0, kMot, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT, "InsereTexteDirect_x", true, {kAdr, k32, k16, k32},
            kTexteN, 1, 2, kMuet, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_ENLEVE_ESCAPE_DU_TEXTE, "EnleveEscapeDuTexte_x", false, {k0, k0, k0, k0},
            kSans, 0, 0, kMuet, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_REMPLACE_CARACTERE, "RemplaceCaratere_x", true, {k32, k16, k16, k16},
            kSans, 0, 0, kMuet, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_AJOUTE_ABSORBANT_INVISIBLE, "AjouteAbsorbantInvisible_x", false, {k0, k0, k0, k0},
            kSans, 0, 0, kMuet, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_AJOUTE_CESURE_INVISIBLE, "AjouteCesureInvisible_x", true, {k32, k32, k0, k0},
            kSans, 0, 0, kMuet, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_ALLOUE_BLOC_MEMOIRE_INITIALE, "AlloueBlocMemoireInitiale_x", true, {k32, k0, k0, k0},
            kSans, 0, 0, kMuet, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_MARQUEUR_SEQUENCE, "AjouteMarqueurSequence_x", true, {k32, k32, k16, k32},
            kSans, 0, 0, kMuet, false, kZero, "InsereMarqueurSequence_x", 4, -1},
        {PASSERELLE_SELECTEUR_CHANGE_CARACTERE, "ChangeCaractere_x", true, {k32, k32, k16, k0},
            kSans, 0, 0, kMuet, false, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_DONNE_TEXTE, "CExtrait::Donne", true, {k32, kAdr, k32, k0},
            kTampon, 2, 3, kLivres, false, kCopies, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_DONNE_NB_ATTACHES, "DonneNbAttaches_x", true, {k0, k0, k0, k0},
            kSans, 0, 0, kCompte, false, kNbAttaches, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_DONNE_ATTACHE, "DonneAttache_x", true, {k32, k0, k0, k0},
            kSans, 0, 0, kAttache, true, kZero, nullptr, 0, 0},
        {PASSERELLE_SELECTEUR_DONNE_ATTACHE2, "DonneAttache2_x", true, {k32, k0, k0, k0},
            kSans, 0, 0, kAttache, false, kZero, nullptr, 0, 0},
    };
    // clang-format on
};
#if __cplusplus < 201703L
template <typename Rien>
constexpr Selecteur Table<Rien>::kLignes[];
#endif

}  // namespace selecteurs

// Every line of the table, in the order of the selectors.
inline const Selecteur* debut_selecteurs() { return selecteurs::Table<>::kLignes; }
inline const Selecteur* fin_selecteurs() {
    return debut_selecteurs() + sizeof selecteurs::Table<>::kLignes / sizeof(Selecteur);
}

// The table's line for a selector, or null when the selector is never sent.
inline const Selecteur* cherche_selecteur(long numero) {
    for (const Selecteur* s = debut_selecteurs(); s != fin_selecteurs(); ++s)
        if (s->numero == numero) return s;
    return nullptr;
}

// The export that sent a block, from its slots (1015 is told apart by slot 4).
inline const char* nom_export(const Selecteur& s, const long emplacements[10]) {
    return s.autre_export && emplacements[s.emplacement_choix] != s.valeur_choix ? s.autre_export : s.nom_export;
}

// Whether slot k (1 to 4) of a selector carries an address.
inline bool emplacement_adresse(long selecteur, int k) {
    const Selecteur* s = cherche_selecteur(selecteur);
    return s && k >= 1 && k <= 4 && s->emplacements[k - 1] == Largeur::Adresse;
}

// Whether the requests of a selector carry a text (1002, 1009).
inline bool avec_texte(const Selecteur& s) {
    return s.contenu == Contenu::TexteTermine || s.contenu == Contenu::TexteCompte;
}

#if __cplusplus >= 201402L
// What every line must hold, checked as the table compiles: the selectors
// in order, a content's address in a slot that carries an address, its
// length or capacity in a 32-bit slot, a telling slot among 1 to 4.
constexpr bool ligne_coherente(const Selecteur& s) {
    const bool contenu_sain = s.contenu == Contenu::Aucun
                                  ? s.emplacement_texte == 0 && s.emplacement_longueur == 0
                                  : s.avec_bloc && s.emplacement_texte >= 1 && s.emplacement_texte <= 4 &&
                                        s.emplacements[s.emplacement_texte - 1] == Largeur::Adresse &&
                                        (s.contenu == Contenu::TexteTermine
                                             ? s.emplacement_longueur == 0
                                             : s.emplacement_longueur >= 1 && s.emplacement_longueur <= 4 &&
                                                   s.emplacements[s.emplacement_longueur - 1] == Largeur::Bits32);
    const bool choix_sain = !s.autre_export || (s.emplacement_choix >= 1 && s.emplacement_choix <= 4);
    const bool sans_bloc_muet = s.avec_bloc || s.reponse == GenreReponse::Aucune;
    return contenu_sain && choix_sain && sans_bloc_muet;
}

constexpr bool table_coherente() {
    const Selecteur* lignes = selecteurs::Table<>::kLignes;
    const std::size_t n = sizeof selecteurs::Table<>::kLignes / sizeof(Selecteur);
    for (std::size_t i = 0; i < n; ++i) {
        if (!ligne_coherente(lignes[i])) return false;
        if (i > 0 && lignes[i - 1].numero >= lignes[i].numero) return false;
    }
    return true;
}
static_assert(table_coherente(), "a line of the selector table contradicts itself");
#endif

}  // namespace passerelle_hote

#endif
