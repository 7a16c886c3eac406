// File reading, writing, positioning and sizing, with the library-wide error
// register: every operation leaves its outcome there, on every path.
#include "passerelle.h"
#include "plateforme.h"

#include <atomic>
#include <cstdint>

namespace {

// 0, ErreurTransfertIncomplet, or the system's code. One value for the whole
// process, as callers expect; atomic so that threads never tear it.
std::atomic<long> DerniereErreur{0};

constexpr long ErreurTransfertIncomplet = 2;

// A file handle passed as int, as the system takes it.
HANDLE Systeme(int fichier) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fichier)); }

void Note(long valeur) { DerniereErreur.store(valeur, std::memory_order_relaxed); }

// Right after a failing call: nothing may come between it and GetLastError.
void NoteEchec() { Note(static_cast<long>(GetLastError())); }

// The outcome of a read or write that the system carried out.
long Transfert(BOOL reussi, DWORD fait, long demande) {
    if (!reussi) {
        NoteEchec();
    } else {
        Note(fait == static_cast<DWORD>(demande) ? 0 : ErreurTransfertIncomplet);
    }
    return static_cast<long>(fait);
}

// The outcome of a call that reports failure through one value: the system's
// code when it failed, 0 otherwise. True when it succeeded.
bool Issue(bool echec) {
    if (echec) {
        NoteEchec();
        return false;
    }
    Note(0);
    return true;
}

}  // namespace

short DonneErreur_x(int) { return static_cast<short>(DerniereErreur.load(std::memory_order_relaxed)); }

void ChangeErreur_x(int valeur) { Note(valeur); }

long Lire_x(int fichier, void* tampon, long nombre) {
    DWORD lu = 0;
    BOOL reussi = ReadFile(Systeme(fichier), tampon, static_cast<DWORD>(nombre), &lu, nullptr);
    return Transfert(reussi, lu, nombre);
}

long Ecrire_x(int fichier, void* tampon, long nombre) {
    DWORD ecrit = 0;
    BOOL reussi = WriteFile(Systeme(fichier), tampon, static_cast<DWORD>(nombre), &ecrit, nullptr);
    return Transfert(reussi, ecrit, nombre);
}

long DonnePosition_x(int fichier) {
    const DWORD position = SetFilePointer(Systeme(fichier), 0, nullptr, FILE_CURRENT);
    return Issue(position == INVALID_SET_FILE_POINTER) ? static_cast<long>(position) : 0;
}

void ChangePosition_x(int fichier, long position) {
    Issue(SetFilePointer(Systeme(fichier), position, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER);
}

long DonneLongueur_x(int fichier) {
    const DWORD taille = GetFileSize(Systeme(fichier), nullptr);
    return Issue(taille == INVALID_FILE_SIZE) ? static_cast<long>(taille) : -1;
}

void ChangeLongueur_x(int fichier, long longueur) {
    // Each step reads the register as callers do: its low 16 bits.
    const long sauvee = DonnePosition_x(fichier);
    if (DonneErreur_x(fichier) != 0) return;
    ChangePosition_x(fichier, longueur);
    if (DonneErreur_x(fichier) != 0) return;
    if (!SetEndOfFile(Systeme(fichier))) {
        NoteEchec();  // the file pointer stays at the new length
        return;
    }
    ChangePosition_x(fichier, sauvee);
    if (DonneErreur_x(fichier) == 0) ChangeErreur_x(0);
}
