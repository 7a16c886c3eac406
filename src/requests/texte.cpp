// The text construction requests: each one block to the host, slots 1 to 4
// at the widths of its selector.
#include "requests/appel_hote.h"

using passerelle::AppelleHote;
using passerelle::Requete;

namespace {

// The insertion point that the adding form of the sequence marker sends.
constexpr long kSansPointInsertion = -1;

}  // namespace

// A length of zero or less returns before any block is built, so the host never sees an empty
// insertion.
void InsereTexteDirect_x(TParametres** hote, char* texte, long longueur) {
    if (longueur <= 0) return;
    Requete()
        .Adresse(1, texte)
        .Mot32(2, longueur)
        .Mot16(3, 0)
        .Mot32(4, 0)
        .Envoie(hote, PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT);
}

// This selector carries no arguments: the host's callback receives a null block and must not read
// slots from it.
void EnleveEscapeDuTexte_x(TParametres** hote) {
    AppelleHote(hote, PASSERELLE_SELECTEUR_ENLEVE_ESCAPE_DU_TEXTE, nullptr);
}

extern "C" {

// The result is slot 0 after the call, not the callback's return value. The block starts cleared,
// so a host that writes nothing there yields 0.
long AjouteElementTexte_x(TParametres** hote, short emplacement1, long emplacement2, long emplacement3) {
    Requete r;
    r.Mot16(1, emplacement1)
        .Mot32(2, emplacement2)
        .Mot32(3, emplacement3)
        .Envoie(hote, PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE);
    return r.Reponse32();
}

long AjouteElementIndestructible_x(TParametres** hote, short emplacement1, short emplacement2, long emplacement3,
                                   long emplacement4) {
    Requete r;
    r.Mot16(1, emplacement1)
        .Mot16(2, emplacement2)
        .Mot32(3, emplacement3)
        .Mot32(4, emplacement4)
        .Envoie(hote, PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_INDESTRUCTIBLE);
    return r.Reponse32();
}

// Three arguments only: slot 4 keeps the zero of the clearing.
long AjouteIdentificateurStory_x(TParametres** hote, short emplacement1, short emplacement2, long emplacement3) {
    Requete r;
    r.Mot16(1, emplacement1)
        .Mot16(2, emplacement2)
        .Mot32(3, emplacement3)
        .Envoie(hote, PASSERELLE_SELECTEUR_AJOUTE_IDENTIFICATEUR_STORY);
    return r.Reponse32();
}

long AjouteModificateurCaractere_x(TParametres** hote, char caractere, short emplacement2, long emplacement3,
                                   long emplacement4) {
    // Only the character's 8 bits count, sign-extended to 16.
    short etendu = static_cast<signed char>(caractere);
    Requete r;
    // Sign extension here and zero extension in Mot16 combine: the character 0xE9 becomes the
    // short 0xFFE9 and slot 1 holds 0x0000FFE9. The signed char cast makes this independent of
    // whether plain char is signed.
    r.Mot16(1, etendu)
        .Mot16(2, emplacement2)
        .Mot32(3, emplacement3)
        .Mot32(4, emplacement4)
        .Envoie(hote, PASSERELLE_SELECTEUR_AJOUTE_MODIFICATEUR_CARACTERE);
    return r.Reponse32();
}

long DonneDebutProchainBloc_x(TParametres** hote, long emplacement1, short emplacement2, long emplacement3) {
    Requete r;
    r.Mot32(1, emplacement1)
        .Mot16(2, emplacement2)
        .Mot32(3, emplacement3)
        .Envoie(hote, PASSERELLE_SELECTEUR_DONNE_DEBUT_PROCHAIN_BLOC);
    return r.Reponse32();
}

// Unlike the requests that read slot 0, this one returns the callback's own result. The block is a
// temporary, so whatever the host writes into it is lost when the statement ends.
long RemplaceCaratere_x(TParametres** hote, long emplacement1, short emplacement2, short emplacement3,
                        short emplacement4) {
    return Requete()
        .Mot32(1, emplacement1)
        .Mot16(2, emplacement2)
        .Mot16(3, emplacement3)
        .Mot16(4, emplacement4)
        .Envoie(hote, PASSERELLE_SELECTEUR_REMPLACE_CARACTERE);
}

// The callback's return value is the only channel for an answer here, since no block is passed.
long AjouteAbsorbantInvisible_x(TParametres** hote) {
    return AppelleHote(hote, PASSERELLE_SELECTEUR_AJOUTE_ABSORBANT_INVISIBLE, nullptr);
}

long AjouteCesureInvisible_x(TParametres** hote, long emplacement1, long emplacement2) {
    return Requete()
        .Mot32(1, emplacement1)
        .Mot32(2, emplacement2)
        .Envoie(hote, PASSERELLE_SELECTEUR_AJOUTE_CESURE_INVISIBLE);
}

// Shares the selector and slot layout of the inserting form. The missing insertion point goes out
// as -1, which fills all 32 bits of slot 4.
long AjouteMarqueurSequence_x(TParametres** hote, long emplacement1, long emplacement2, short emplacement3) {
    return InsereMarqueurSequence_x(hote, emplacement1, emplacement2, kSansPointInsertion, emplacement3);
}

// Parameter order and slot order differ: insertion comes before emplacement3 in the signature but
// travels in slot 4, while emplacement3 goes in slot 3. Filling the slots in signature order would
// swap the two for the host.
long InsereMarqueurSequence_x(TParametres** hote, long emplacement1, long emplacement2, long insertion,
                              short emplacement3) {
    return Requete()
        .Mot32(1, emplacement1)
        .Mot32(2, emplacement2)
        .Mot16(3, emplacement3)
        .Mot32(4, insertion)
        .Envoie(hote, PASSERELLE_SELECTEUR_MARQUEUR_SEQUENCE);
}

// The callback's own result is returned, and slot 4 is sent as 0.
long ChangeCaractere_x(TParametres** hote, long emplacement1, long emplacement2, short emplacement3) {
    return Requete()
        .Mot32(1, emplacement1)
        .Mot32(2, emplacement2)
        .Mot16(3, emplacement3)
        .Envoie(hote, PASSERELLE_SELECTEUR_CHANGE_CARACTERE);
}

}  // extern "C"
