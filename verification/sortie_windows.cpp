// Where reports go, on Windows.
#include "verification/registre.h"

#include <windows.h>

#include <cstdio>

namespace passerelle::verification {

void EcritLigne(const char* ligne) {
    char tampon[700];
    const int n = std::snprintf(tampon, sizeof tampon, "%s\r\n", ligne);
    if (n <= 0) return;
    const size_t taille = static_cast<size_t>(n) < sizeof tampon ? static_cast<size_t>(n) : sizeof tampon - 1;
    const DWORD longueur = static_cast<DWORD>(taille);
    // Standard error only when the process has one.
    HANDLE erreur = GetStdHandle(STD_ERROR_HANDLE);
    if (erreur && erreur != INVALID_HANDLE_VALUE) {
        DWORD ecrit = 0;
        WriteFile(erreur, tampon, longueur, &ecrit, nullptr);
    }
    OutputDebugStringA(tampon);
}

}  // namespace passerelle::verification
