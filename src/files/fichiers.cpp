// File reading, writing, positioning and sizing, with the library-wide error
// register: every operation leaves its outcome there, on every path.
#include "fichiers.h"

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

// A test build may define PASSERELLE_APRES_NOTE to stand in for another
// thread that stores into the register right after an operation has stored.
#ifndef PASSERELLE_APRES_NOTE
#define PASSERELLE_APRES_NOTE() ((void)0)
#endif

// Stores an outcome and gives it back.
long Note(long valeur) {
    DerniereErreur.store(valeur, std::memory_order_relaxed);
    PASSERELLE_APRES_NOTE();
    return valeur;
}

// Right after a failing call: nothing may come between it and GetLastError.
long NoteEchec() { return Note(static_cast<long>(GetLastError())); }

// The outcome of a read or write, stored and given in `issue`: the system's
// code when it refused the transfer, 0 or ErreurTransfertIncomplet when it
// carried it out. Gives the count transferred.
long Transfert(BOOL reussi, DWORD fait, long demande, long& issue) {
    issue = !reussi ? NoteEchec() : Note(fait == static_cast<DWORD>(demande) ? 0 : ErreurTransfertIncomplet);
    return static_cast<long>(fait);
}

// The outcome of a call that reports failure through one value: the system's
// code when it failed, 0 otherwise. Gives the outcome stored.
long Issue(bool echec) { return echec ? NoteEchec() : Note(0); }

// An outcome as the register's reading gives it: its low 16 bits, signed.
// A code whose low half is zero reads as a success.
bool Echoue(long issue) { return static_cast<short>(issue) != 0; }

// The file pointer, with the outcome stored.
long Position(int fichier, long& issue) {
    const DWORD position = SetFilePointer(Systeme(fichier), 0, nullptr, FILE_CURRENT);
    issue = Issue(position == INVALID_SET_FILE_POINTER);
    return position == INVALID_SET_FILE_POINTER ? 0 : static_cast<long>(position);
}

long Place(int fichier, long position) {
    return Issue(SetFilePointer(Systeme(fichier), position, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER);
}

}  // namespace

short DonneErreur_x([[maybe_unused]] int fichier) {
    return static_cast<short>(DerniereErreur.load(std::memory_order_relaxed));
}

void ChangeErreur_x(int valeur) { Note(valeur); }

long Lire_x(int fichier, void* tampon, long nombre) {
    long refus;
    return passerelle::LitFichier(fichier, tampon, nombre, refus);
}

long Ecrire_x(int fichier, void* tampon, long nombre) {
    DWORD ecrit = 0;
    BOOL reussi = WriteFile(Systeme(fichier), tampon, static_cast<DWORD>(nombre), &ecrit, nullptr);
    long issue;
    return Transfert(reussi, ecrit, nombre, issue);
}

long DonnePosition_x(int fichier) {
    long issue;
    return Position(fichier, issue);
}

void ChangePosition_x(int fichier, long position) { Place(fichier, position); }

long DonneLongueur_x(int fichier) {
    const DWORD taille = GetFileSize(Systeme(fichier), nullptr);
    Issue(taille == INVALID_FILE_SIZE);
    return taille == INVALID_FILE_SIZE ? -1 : static_cast<long>(taille);
}

void ChangeLongueur_x(int fichier, long longueur) {
    // Each step goes on or stops by its own outcome, read as the register
    // would give it, never by the register itself: another thread's file
    // operation may have stored into it since.
    long issue;
    const long sauvee = Position(fichier, issue);
    if (Echoue(issue)) return;
    if (Echoue(Place(fichier, longueur))) return;
    if (!SetEndOfFile(Systeme(fichier))) {
        NoteEchec();  // the file pointer stays at the new length
        return;
    }
    // A restore whose code reads as 0 clears the register, as a success does.
    if (!Echoue(Place(fichier, sauvee))) Note(0);
}

namespace passerelle {

long LitFichier(int fichier, void* tampon, long nombre, long& refus) {
    DWORD lu = 0;
    BOOL reussi = ReadFile(Systeme(fichier), tampon, static_cast<DWORD>(nombre), &lu, nullptr);
    long issue;
    const long fait = Transfert(reussi, lu, nombre, issue);
    refus = reussi ? 0 : issue;
    return fait;
}

}  // namespace passerelle
