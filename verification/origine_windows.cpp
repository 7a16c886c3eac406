// Where a call came from, and where reports go, on Windows.
#include "verification/registre.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace passerelle::verification {

bool TrouveModule(const void* adresse, Origine& origine, uintptr_t& base) {
    HMODULE module = nullptr;
    char chemin[MAX_PATH];
    // The flags look the module up by an address inside it and take no reference, so nothing has
    // to be freed here.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(adresse), &module) ||
        GetModuleFileNameA(module, chemin, sizeof chemin) == 0)
        return false;
    // A path cut to fit still returns nonzero, and Windows XP leaves it without a NUL.
    chemin[sizeof chemin - 1] = '\0';
    const char* nom = std::strrchr(chemin, '\\');
    const char* autre = std::strrchr(chemin, '/');
    // The later separator wins: C:\a/b.dll gives b.dll.
    if (autre > nom) nom = autre;
    std::snprintf(origine.module, sizeof origine.module, "%s", nom ? nom + 1 : chemin);
    // A module handle is the module's load address.
    base = reinterpret_cast<uintptr_t>(module);
    return true;
}

void EcritLigne(const char* ligne) {
    char tampon[700];
    const int n = std::snprintf(tampon, sizeof tampon, "%s\r\n", ligne);
    if (n <= 0) return;
    // snprintf returns the length it wanted, not what it stored: an 800-character line gives 802,
    // but the buffer holds 699 and a NUL, and the line end is cut off.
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
