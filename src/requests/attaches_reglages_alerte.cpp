// The attachment, setting and alert requests.
#include "requests/appel_hote.h"

using passerelle::Requete;

// The answer is slot 0 cut to its low 16 bits, so 0x10002 reads as 2. The callback's own return
// value is dropped.
unsigned short ChangeAspect_x(TParametres** hote, long valeur) {
    Requete r;
    r.Mot32(1, valeur).Envoie(hote, PASSERELLE_SELECTEUR_CHANGE_ASPECT);
    return r.Reponse16();
}

// Nothing is read back. The temporary block lives to the end of the statement, so it outlasts the
// host call.
void ChangeLimite_x(TParametres** hote, long valeur) {
    Requete().Mot32(1, valeur).Envoie(hote, PASSERELLE_SELECTEUR_CHANGE_LIMITE);
}

// A negative value travels zero-extended (-1 is sent as 0x0000FFFF), and the cast on the way back
// restores the sign of a 16-bit answer.
short Alerte_xx(TParametres** hote, short valeur, char* texte) {
    Requete r;
    r.Mot16(1, valeur).Adresse(2, texte).Envoie(hote, PASSERELLE_SELECTEUR_ALERTE);
    return static_cast<short>(r.Reponse16());
}

void AlloueBlocMemoireInitiale_x(TParametres** hote, long valeur) {
    Requete().Mot32(1, valeur).Envoie(hote, PASSERELLE_SELECTEUR_ALLOUE_BLOC_MEMOIRE_INITIALE);
}

extern "C" {

long DonneNbAttaches_x(TParametres** hote) {
    Requete r;
    r.Envoie(hote, PASSERELLE_SELECTEUR_DONNE_NB_ATTACHES);
    return r.Reponse32();
}

// The store through retour is unconditional, so it needs a valid address even when the host
// answers nothing.
short DonneAttache_x(TParametres** hote, long valeur, long* retour) {
    Requete r;
    r.Mot32(1, valeur).Envoie(hote, PASSERELLE_SELECTEUR_DONNE_ATTACHE);
    // Slot 1 as the host left it: its own answer, or the argument sent.
    *retour = r.Reponse32(1);
    return static_cast<short>(r.Reponse16());
}

long DonneAttache2_x(TParametres** hote, long valeur) {
    Requete r;
    r.Mot32(1, valeur).Envoie(hote, PASSERELLE_SELECTEUR_DONNE_ATTACHE2);
    return r.Reponse32();
}

}  // extern "C"
