// The text construction requests: each one block to the host, slots 1 to 4
// at the widths of its selector.
#include "requests/appel_hote.h"

using passerelle::AppelleHote;
using passerelle::Requete;

namespace {

// The host tells the requests apart by these numbers, so they must not be renumbered. The run is
// not continuous: 1014, for one, is sent from requests/hote.cpp.
enum Selecteur : long {
    kAjouteElementTexte = 1004,
    kAjouteElementIndestructible = 1005,
    kAjouteIdentificateurStory = 1006,
    kAjouteModificateurCaractere = 1007,
    kDonneDebutProchainBloc = 1008,
    kInsereTexteDirect = 1009,
    kEnleveEscapeDuTexte = 1010,
    kRemplaceCaractere = 1011,
    kAjouteAbsorbantInvisible = 1012,
    kAjouteCesureInvisible = 1013,
    kMarqueurSequence = 1015,
    kChangeCaractere = 1025,
};

// The insertion point that the adding form of the sequence marker sends.
constexpr long kSansPointInsertion = -1;

}  // namespace

// An empty or negative length returns before any request is built, so the host never sees one.
// Slots 3 and 4 are still filled, with zeros of 16 and 32 bits.
void InsereTexteDirect_x(TParametres** hote, char* texte, long longueur) {
    if (longueur <= 0) return;
    Requete().Adresse(1, texte).Mot32(2, longueur).Mot16(3, 0).Mot32(4, 0).Envoie(hote, kInsereTexteDirect);
}

void EnleveEscapeDuTexte_x(TParametres** hote) { AppelleHote(hote, kEnleveEscapeDuTexte, nullptr); }

extern "C" {

// The result is read from the request once the host has answered, which is why it is named here; a
// temporary would be gone after the send.
long AjouteElementTexte_x(TParametres** hote, short a, long b, long c) {
    Requete r;
    r.Mot16(1, a).Mot32(2, b).Mot32(3, c).Envoie(hote, kAjouteElementTexte);
    return r.Reponse32();
}

long AjouteElementIndestructible_x(TParametres** hote, short a, short b, long c, long d) {
    Requete r;
    r.Mot16(1, a).Mot16(2, b).Mot32(3, c).Mot32(4, d).Envoie(hote, kAjouteElementIndestructible);
    return r.Reponse32();
}

long AjouteIdentificateurStory_x(TParametres** hote, short a, short b, long c) {
    Requete r;
    r.Mot16(1, a).Mot16(2, b).Mot32(3, c).Envoie(hote, kAjouteIdentificateurStory);
    return r.Reponse32();
}

// For example, the byte 0xE9 goes out as 0xFFE9 (-23), whether plain char is signed or not on the
// compiler in use.
long AjouteModificateurCaractere_x(TParametres** hote, char caractere, short b, long c, long d) {
    // Only the character's 8 bits count, sign-extended to 16.
    short etendu = static_cast<signed char>(caractere);
    Requete r;
    r.Mot16(1, etendu).Mot16(2, b).Mot32(3, c).Mot32(4, d).Envoie(hote, kAjouteModificateurCaractere);
    return r.Reponse32();
}

long DonneDebutProchainBloc_x(TParametres** hote, long a, short b, long c) {
    Requete r;
    r.Mot32(1, a).Mot16(2, b).Mot32(3, c).Envoie(hote, kDonneDebutProchainBloc);
    return r.Reponse32();
}

// The result is what Envoie itself returns, not an answer read from the request, so a temporary is
// enough.
long RemplaceCaratere_x(TParametres** hote, long a, short b, short c, short d) {
    return Requete().Mot32(1, a).Mot16(2, b).Mot16(3, c).Mot16(4, d).Envoie(hote, kRemplaceCaractere);
}

long AjouteAbsorbantInvisible_x(TParametres** hote) { return AppelleHote(hote, kAjouteAbsorbantInvisible, nullptr); }

long AjouteCesureInvisible_x(TParametres** hote, long a, long b) {
    return Requete().Mot32(1, a).Mot32(2, b).Envoie(hote, kAjouteCesureInvisible);
}

// Shares selector 1015 with the inserting form and differs only in slot 4, which carries -1 in
// place of a position.
long AjouteMarqueurSequence_x(TParametres** hote, long a, long b, short c) {
    return InsereMarqueurSequence_x(hote, a, b, kSansPointInsertion, c);
}

// The parameters are not in slot order: c, the last one, fills slot 3 at 16 bits, and the
// insertion point fills slot 4 at 32. Swapping them would change the width of both slots.
long InsereMarqueurSequence_x(TParametres** hote, long a, long b, long insertion, short c) {
    return Requete().Mot32(1, a).Mot32(2, b).Mot16(3, c).Mot32(4, insertion).Envoie(hote, kMarqueurSequence);
}

long ChangeCaractere_x(TParametres** hote, long a, long b, short c) {
    return Requete().Mot32(1, a).Mot32(2, b).Mot16(3, c).Envoie(hote, kChangeCaractere);
}

}  // extern "C"
