// The checking wrappers of the file operations, the copies and the extension
// test: a transfer's buffer and count are tested, the rest goes straight on.
#include "verification/interne.h"
#include "verification/registre.h"

#include <cstring>

using passerelle::Inscriptible;
using passerelle::verification::Appel;
using passerelle::verification::Plage;
using passerelle::verification::Texte;

namespace {

// What a refused transfer leaves in the error register: the system's code
// for a parameter that it would not take.
constexpr int kParametreRefuse = 87;

// A count and a buffer that the system may fill or read whole.
bool Transfert(Appel& appel, void* tampon, long nombre) {
    if (nombre < 0) {
        appel.Signale("argument 3 (the count)", "%ld: a count is not negative", nombre);
        return false;
    }
    return Plage(appel, "arguments 2 and 3 (the buffer)", tampon, nombre);
}

}  // namespace

short DonneErreur_x(int fichier) { return passerelle_impl_DonneErreur_x(fichier); }

void ChangeErreur_x(int valeur) { passerelle_impl_ChangeErreur_x(valeur); }

long Lire_x(int fichier, void* tampon, long nombre) {
    PASSERELLE_APPEL("Lire_x");
    if (!Transfert(appel, tampon, nombre)) {
        passerelle_impl_ChangeErreur_x(kParametreRefuse);
        return 0;
    }
    return passerelle_impl_Lire_x(fichier, tampon, nombre);
}

long Ecrire_x(int fichier, void* tampon, long nombre) {
    PASSERELLE_APPEL("Ecrire_x");
    if (!Transfert(appel, tampon, nombre)) {
        passerelle_impl_ChangeErreur_x(kParametreRefuse);
        return 0;
    }
    return passerelle_impl_Ecrire_x(fichier, tampon, nombre);
}

long DonnePosition_x(int fichier) { return passerelle_impl_DonnePosition_x(fichier); }

void ChangePosition_x(int fichier, long position) { passerelle_impl_ChangePosition_x(fichier, position); }

long DonneLongueur_x(int fichier) { return passerelle_impl_DonneLongueur_x(fichier); }

void ChangeLongueur_x(int fichier, long longueur) { passerelle_impl_ChangeLongueur_x(fichier, longueur); }

void CopieEntreFichier_x(int destination, long depart, long nombre, int source) {
    passerelle_impl_CopieEntreFichier_x(destination, depart, nombre, source);
}

void CopierOuTransferer(int destination, long depart_ou_caractere, long nombre, int source) {
    passerelle_impl_CopierOuTransferer(destination, depart_ou_caractere, nombre, source);
}

unsigned short VerifieExtension(char* nom, char* extension) {
    PASSERELLE_APPEL("VerifieExtension");
    // Nulls are the function's own tests; a name with a dot is written into.
    if (!nom || !extension) return passerelle_impl_VerifieExtension(nom, extension);
    if (!Texte(appel, "argument 1 (the file name)", nom) || !Texte(appel, "argument 2 (the extension)", extension))
        return 0;
    const size_t longueur = std::strlen(nom);
    if (std::memchr(nom, '.', longueur) && !Inscriptible(nom, longueur + 1)) {
        appel.Signale("argument 1 (the file name)",
                      "the name at 0x%08lx is not writable memory (a string literal?): the function writes into a "
                      "name that holds a dot",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(nom)));
        return 0;
    }
    return passerelle_impl_VerifieExtension(nom, extension);
}
