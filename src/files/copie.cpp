// Copying a range of one open file to another's file pointer, in 256-byte
// passes through a buffer of the call's own.
#include "fichiers.h"

#include "passerelle.h"

#include <cstring>

namespace {

using passerelle::LitFichier;

constexpr long kPasse = 256;

}  // namespace

void CopieEntreFichier_x(int destination, long depart, long nombre, int source) {
    // The positioning's outcome is not tested: a failed one copies from
    // wherever the source stands.
    ChangePosition_x(source, depart);
    unsigned char tampon[kPasse];
    // The first read that the system refused: a copy made of such reads
    // wrote zeros, and the writes' success after it must not hide that.
    long premier_refus = 0;
    for (long reste = nombre; reste > 0; reste -= kPasse) {
        const long morceau = reste < kPasse ? reste : kPasse;
        long refus;
        long lu = LitFichier(source, tampon, morceau, refus);
        if (premier_refus == 0) premier_refus = refus;
        if (lu < 0) lu = 0;
        // A pass always writes its whole chunk; what the read did not supply
        // is written as zeros, never as an earlier pass's bytes.
        if (lu < morceau) std::memset(tampon + lu, 0, static_cast<size_t>(morceau - lu));
        Ecrire_x(destination, tampon, morceau);
    }
    if (premier_refus != 0) ChangeErreur_x(static_cast<int>(premier_refus));
}

void CopierOuTransferer(int destination, long depart_ou_caractere, long nombre, int source) {
    if (nombre >= 2) {
        CopieEntreFichier_x(destination, depart_ou_caractere, nombre, source);
        return;
    }
    // One character, the low byte of the second argument.
    unsigned char caractere = static_cast<unsigned char>(depart_ou_caractere & 0xFF);
    Ecrire_x(destination, &caractere, 1);
}
