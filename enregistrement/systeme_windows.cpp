// The recorder's system calls on Windows.
#include "enregistrement/systeme.h"

#include <windows.h>

#include <cstdio>

namespace passerelle::enregistrement {

namespace {

SRWLOCK verrou = SRWLOCK_INIT;
HANDLE fichier = INVALID_HANDLE_VALUE;

}  // namespace

unsigned long DonneErreurSysteme() { return GetLastError(); }

void RetablitErreurSysteme(unsigned long erreur) { SetLastError(erreur); }

bool LitVariable(const char* nom, char* valeur, std::size_t taille) {
    const DWORD n = GetEnvironmentVariableA(nom, valeur, static_cast<DWORD>(taille));
    return n > 0 && n < taille;
}

bool OuvreSession(const char* chemin, unsigned long long& taille, char* raison, std::size_t taille_raison) {
    fichier = CreateFileA(chemin, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER t;
    if (fichier == INVALID_HANDLE_VALUE || !GetFileSizeEx(fichier, &t)) {
        std::snprintf(raison, taille_raison, "cannot open %s: error %lu", chemin, GetLastError());
        if (fichier != INVALID_HANDLE_VALUE) CloseHandle(fichier);
        fichier = INVALID_HANDLE_VALUE;
        return false;
    }
    taille = static_cast<unsigned long long>(t.QuadPart);
    return true;
}

bool EcritSession(const char* octets, std::size_t nombre) {
    while (nombre > 0) {
        DWORD ecrit = 0;
        if (!WriteFile(fichier, octets, static_cast<DWORD>(nombre), &ecrit, nullptr) || ecrit == 0) return false;
        octets += ecrit;
        nombre -= ecrit;
    }
    return true;
}

void Verrouille() { AcquireSRWLockExclusive(&verrou); }

void Deverrouille() { ReleaseSRWLockExclusive(&verrou); }

unsigned long FilCourant() { return GetCurrentThreadId(); }

void HeureUtc(char* texte, std::size_t taille) {
    SYSTEMTIME t;
    GetSystemTime(&t);
    std::snprintf(texte, taille, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
}

void SignaleRaison(const char* texte) {
    char ligne[600];
    std::snprintf(ligne, sizeof ligne, "passerelle: recording: %s\n", texte);
    OutputDebugStringA(ligne);
}

}  // namespace passerelle::enregistrement
