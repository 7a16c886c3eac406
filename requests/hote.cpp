// The attachment, setting and alert requests.
#include "requests/appel_hote.h"

using passerelle::Requete;

namespace {

enum Selecteur : long {
    kChangeAspect = 1000,
    kChangeLimite = 1001,
    kAlerte = 1002,
    kAlloueBlocMemoireInitiale = 1014,
    kDonneNbAttaches = 1027,
    kDonneAttache = 1028,
    kDonneAttache2 = 1029,
};

}  // namespace

// The value goes out at 32 bits but the answer is read back at 16 and kept unsigned, so 0xFFFF
// reaches the caller as 65535, not -1.
unsigned short ChangeAspect_x(TParametres** hote, long valeur) {
    Requete r;
    r.Mot32(1, valeur).Envoie(hote, kChangeAspect);
    return r.Reponse16();
}

void ChangeLimite_x(TParametres** hote, long valeur) { Requete().Mot32(1, valeur).Envoie(hote, kChangeLimite); }

// Here the 16-bit answer is taken as signed: 0xFFFF comes back as -1.
short Alerte_xx(TParametres** hote, short valeur, char* texte) {
    Requete r;
    r.Mot16(1, valeur).Adresse(2, texte).Envoie(hote, kAlerte);
    return static_cast<short>(r.Reponse16());
}

void AlloueBlocMemoireInitiale_x(TParametres** hote, long valeur) {
    Requete().Mot32(1, valeur).Envoie(hote, kAlloueBlocMemoireInitiale);
}

extern "C" {

long DonneNbAttaches_x(TParametres** hote) {
    Requete r;
    r.Envoie(hote, kDonneNbAttaches);
    return r.Reponse32();
}

// One send yields two results, the 16-bit answer and the 32-bit content of slot 1, so the request
// is a named object that outlives Envoie. The pointer is written whatever the answer is, and must
// not be null.
short DonneAttache_x(TParametres** hote, long valeur, long* retour) {
    Requete r;
    r.Mot32(1, valeur).Envoie(hote, kDonneAttache);
    // Slot 1 as the host left it: its own answer, or the argument sent.
    *retour = r.Reponse32(1);
    return static_cast<short>(r.Reponse16());
}

// Takes the same argument as DonneAttache_x, but the only result is the 32-bit answer; slot 1 is
// not read back.
long DonneAttache2_x(TParametres** hote, long valeur) {
    Requete r;
    r.Mot32(1, valeur).Envoie(hote, kDonneAttache2);
    return r.Reponse32();
}

}  // extern "C"
