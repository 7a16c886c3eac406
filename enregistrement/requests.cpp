// The recording wrappers of the host requests and of the text window reader:
// each names its export and its caller for the recorder, then runs the
// library's own code, whose host call the recorder wraps (couture.h).
#include <cstdint>

#include "enregistrement/enregistreur.h"
#include "enregistrement/interne.h"
#include "extrait_interne.h"

// The export and the return address into the module that called it, for the
// requests that the call sends.
#define PASSERELLE_ENVOI(nom) const passerelle::enregistrement::Envoi envoi(nom, __builtin_return_address(0))

void InsereTexteDirect_x(TParametres** hote, char* texte, long longueur) {
    // This has to expand in the export itself: __builtin_return_address(0) gives the address this
    // very function returns to, whereas inside a shared helper it could be an address in the
    // library, and the session would go to the wrong module. The object lives until the closing
    // brace, where its destructor puts back the previous name and caller, so an export called
    // within another on the same thread leaves the outer one's values intact.
    PASSERELLE_ENVOI("InsereTexteDirect_x");
    passerelle_impl_InsereTexteDirect_x(hote, texte, longueur);
}

void EnleveEscapeDuTexte_x(TParametres** hote) {
    PASSERELLE_ENVOI("EnleveEscapeDuTexte_x");
    // The recorder runs once per host call: several requests sent from here would give several
    // lines under this one name, and none would give no line.
    passerelle_impl_EnleveEscapeDuTexte_x(hote);
}

unsigned short ChangeAspect_x(TParametres** hote, long valeur) {
    PASSERELLE_ENVOI("ChangeAspect_x");
    // The returned value is computed before envoi is destroyed, so the name and caller stand for
    // the whole of the call.
    return passerelle_impl_ChangeAspect_x(hote, valeur);
}

void ChangeLimite_x(TParametres** hote, long valeur) {
    PASSERELLE_ENVOI("ChangeLimite_x");
    passerelle_impl_ChangeLimite_x(hote, valeur);
}

// For an alert request the recorder reads the text only after the host has answered, up to its
// terminating zero, so the string must stay valid until then; a null address is recorded as null.
short Alerte_xx(TParametres** hote, short valeur, char* texte) {
    PASSERELLE_ENVOI("Alerte_xx");
    return passerelle_impl_Alerte_xx(hote, valeur, texte);
}

void AlloueBlocMemoireInitiale_x(TParametres** hote, long valeur) {
    PASSERELLE_ENVOI("AlloueBlocMemoireInitiale_x");
    passerelle_impl_AlloueBlocMemoireInitiale_x(hote, valeur);
}

extern "C" {

long AjouteElementTexte_x(TParametres** hote, short emplacement1, long emplacement2, long emplacement3) {
    // Envoi keeps the pointer, not a copy of the name; a literal outlives the call.
    PASSERELLE_ENVOI("AjouteElementTexte_x");
    return passerelle_impl_AjouteElementTexte_x(hote, emplacement1, emplacement2, emplacement3);
}

long AjouteElementIndestructible_x(TParametres** hote, short emplacement1, short emplacement2, long emplacement3,
                                   long emplacement4) {
    PASSERELLE_ENVOI("AjouteElementIndestructible_x");
    return passerelle_impl_AjouteElementIndestructible_x(hote, emplacement1, emplacement2, emplacement3, emplacement4);
}

long AjouteIdentificateurStory_x(TParametres** hote, short emplacement1, short emplacement2, long emplacement3) {
    PASSERELLE_ENVOI("AjouteIdentificateurStory_x");
    return passerelle_impl_AjouteIdentificateurStory_x(hote, emplacement1, emplacement2, emplacement3);
}

long AjouteModificateurCaractere_x(TParametres** hote, char caractere, short emplacement2, long emplacement3,
                                   long emplacement4) {
    PASSERELLE_ENVOI("AjouteModificateurCaractere_x");
    return passerelle_impl_AjouteModificateurCaractere_x(hote, caractere, emplacement2, emplacement3, emplacement4);
}

long DonneDebutProchainBloc_x(TParametres** hote, long emplacement1, short emplacement2, long emplacement3) {
    PASSERELLE_ENVOI("DonneDebutProchainBloc_x");
    return passerelle_impl_DonneDebutProchainBloc_x(hote, emplacement1, emplacement2, emplacement3);
}

long RemplaceCaratere_x(TParametres** hote, long emplacement1, short emplacement2, short emplacement3,
                        short emplacement4) {
    PASSERELLE_ENVOI("RemplaceCaratere_x");
    return passerelle_impl_RemplaceCaratere_x(hote, emplacement1, emplacement2, emplacement3, emplacement4);
}

long AjouteAbsorbantInvisible_x(TParametres** hote) {
    PASSERELLE_ENVOI("AjouteAbsorbantInvisible_x");
    return passerelle_impl_AjouteAbsorbantInvisible_x(hote);
}

long AjouteCesureInvisible_x(TParametres** hote, long emplacement1, long emplacement2) {
    PASSERELLE_ENVOI("AjouteCesureInvisible_x");
    return passerelle_impl_AjouteCesureInvisible_x(hote, emplacement1, emplacement2);
}

long AjouteMarqueurSequence_x(TParametres** hote, long emplacement1, long emplacement2, short emplacement3) {
    PASSERELLE_ENVOI("AjouteMarqueurSequence_x");
    return passerelle_impl_AjouteMarqueurSequence_x(hote, emplacement1, emplacement2, emplacement3);
}

long InsereMarqueurSequence_x(TParametres** hote, long emplacement1, long emplacement2, long insertion,
                              short emplacement3) {
    PASSERELLE_ENVOI("InsereMarqueurSequence_x");
    // emplacement1, emplacement2 and insertion are all long, so swapping two of them would compile
    // without complaint and change the request.
    return passerelle_impl_InsereMarqueurSequence_x(hote, emplacement1, emplacement2, insertion, emplacement3);
}

long ChangeCaractere_x(TParametres** hote, long emplacement1, long emplacement2, short emplacement3) {
    PASSERELLE_ENVOI("ChangeCaractere_x");
    return passerelle_impl_ChangeCaractere_x(hote, emplacement1, emplacement2, emplacement3);
}

long DonneNbAttaches_x(TParametres** hote) {
    PASSERELLE_ENVOI("DonneNbAttaches_x");
    return passerelle_impl_DonneNbAttaches_x(hote);
}

short DonneAttache_x(TParametres** hote, long valeur, long* retour) {
    PASSERELLE_ENVOI("DonneAttache_x");
    return passerelle_impl_DonneAttache_x(hote, valeur, retour);
}

long DonneAttache2_x(TParametres** hote, long valeur) {
    PASSERELLE_ENVOI("DonneAttache2_x");
    return passerelle_impl_DonneAttache2_x(hote, valeur);
}

}  // extern "C"

// The text window reader. The wrapper's object is the implementation's: one
// declaration, one layout. Neither the constructor nor the destructor calls
// the host.
CExtrait::CExtrait(TParametres** parametres) { passerelle_impl_extrait_construit(this, parametres); }

CExtrait::~CExtrait() { passerelle_impl_extrait_detruit(this); }

namespace {

// True when the window holds the bytes read, exactly as the reader judges it:
// such a read sends nothing, and is answered here as the reader would.
bool Tient(const CExtrait& e, long position, long nombre) {
    // Widened to 64 bits so that the sum below cannot overflow where long has 32: position
    // 2147483647 with one byte gives 2147483648.
    const int64_t p = position, debut = e.Debut, fin = debut + e.Longueur;
    // A zero or negative count becomes 0, which leaves only the position to be checked.
    const int64_t n = nombre > 0 ? nombre : 0;
    // The end is exclusive: with Debut 256 and Longueur 256, fin is 512, so one byte at 511 fits
    // and two do not. A count of 0 also fits at 512 itself.
    return debut <= p && p + n <= fin;
}

}  // namespace

unsigned char* CExtrait::Donne(long position, long nombre) {
    // A hit returns a pointer into the window, not a copy. Tient has established that the offset
    // is not negative: Debut 512 and position 600 give Tampon + 88.
    if (Tient(*this, position, nombre)) return Tampon + (position - Debut);
    // Set up only on a miss, so reads inside the window skip the thread-local bookkeeping.
    PASSERELLE_ENVOI("CExtrait::Donne");
    return passerelle_impl_extrait_donne(this, position, nombre);
}

unsigned char CExtrait::DonneCar(long position) {
    // The count of 1 keeps the index below Longueur, and an empty window can never match.
    if (Tient(*this, position, 1)) return Tampon[position - Debut];
    PASSERELLE_ENVOI("CExtrait::DonneCar");
    return passerelle_impl_extrait_donne_car(this, position);
}
