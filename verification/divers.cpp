// The checking wrappers of the file operations and the utilities.
#include "verification/interne.h"
#include "verification/registre.h"

#include <cstring>

using namespace passerelle::verification;

namespace {

// What a refused transfer leaves in the error register: the system's code
// for a parameter that it would not take.
constexpr int kParametreRefuse = 87;

// A count and a buffer that the system may fill or read whole.
bool Transfert(Appel& appel, void* tampon, long nombre) {
    // Refused here because Plage takes a count of 0 or less as nothing to test and would let it
    // through.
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
    // A refused read touches neither the file nor the buffer. It returns 0 with the error register
    // set, so the caller can tell it from a read that simply found no bytes.
    if (!Transfert(appel, tampon, nombre)) {
        passerelle_impl_ChangeErreur_x(kParametreRefuse);
        return 0;
    }
    return passerelle_impl_Lire_x(fichier, tampon, nombre);
}

long Ecrire_x(int fichier, void* tampon, long nombre) {
    PASSERELLE_APPEL("Ecrire_x");
    // The same test serves both directions: here the buffer is read, but it must hold the whole
    // count just the same.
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

void CopierOuTransferer(int destination, long valeur, long nombre, int source) {
    passerelle_impl_CopierOuTransferer(destination, valeur, nombre, source);
}

unsigned short VerifieExtension(char* nom, char* extension) { return passerelle_impl_VerifieExtension(nom, extension); }

long ChaineVersNombre(char* texte) {
    PASSERELLE_APPEL("ChaineVersNombre");
    // Only null is tested; the text's end is not looked for.
    if (!texte) {
        appel.Signale("argument 1 (the text)", "a null text");
        return 0;
    }
    return passerelle_impl_ChaineVersNombre(texte);
}

char* NombreVersChaine(long valeur, char* tampon) {
    PASSERELLE_APPEL("NombreVersChaine");
    if (!tampon) {
        appel.Signale("argument 2 (the buffer)", "a null buffer: it holds at least 12 bytes");
        return nullptr;
    }
    const Etendue bloc = BlocContenant(tampon);
    // Room from the buffer's address to the end of its block, not the block's whole size. An
    // unknown buffer, such as a local array, is credited with the 12 bytes required.
    const uintptr_t place = bloc.connue ? bloc.fin - reinterpret_cast<uintptr_t>(tampon) : 12;
    // The longest 32-bit number, -2147483648, takes 11 characters and a NUL.
    if (place >= 12) return passerelle_impl_NombreVersChaine(valeur, tampon);
    appel.Signale("argument 2 (the buffer)", "%lu bytes left in its block: the buffer holds at least 12 bytes",
                  static_cast<unsigned long>(place));
    // Written only when the text fits what the block has left.
    char texte[12];
    // The conversion returns the address of the NUL, so the length counts it: 42 gives 2 + 1 = 3.
    const size_t longueur = static_cast<size_t>(passerelle_impl_NombreVersChaine(valeur, texte) - texte) + 1;
    // With 3 bytes left, 42 is still written after the report; with 2, nothing is written and the
    // caller gets null.
    if (longueur > place) return nullptr;
    std::memcpy(tampon, texte, longueur);
    // Points at the NUL, as the direct conversion does.
    return tampon + longueur - 1;
}

void PointeurMontre() { passerelle_impl_PointeurMontre(); }
