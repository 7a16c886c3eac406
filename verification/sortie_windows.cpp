// Where reports go, and the guarded pages, on Windows.
#include "verification/garde.h"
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

namespace passerelle::verification {

namespace {

// The library's calls leave the thread's last error as they found it.
struct GardeErreur {
    DWORD avant = GetLastError();
    ~GardeErreur() { SetLastError(avant); }
};

}  // namespace

void* ReservePages(size_t octets) {
    GardeErreur garde;
    return VirtualAlloc(nullptr, octets, MEM_RESERVE, PAGE_NOACCESS);
}

bool OuvrePages(void* debut, size_t octets) {
    GardeErreur garde;
    return VirtualAlloc(debut, octets, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void RendPages(void* debut, size_t octets) {
    GardeErreur garde;
    VirtualFree(debut, octets, MEM_DECOMMIT);
}

}  // namespace passerelle::verification
