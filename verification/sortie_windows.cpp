// Where reports go, and what the system says of an address, on Windows.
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

// Every page of the range committed and with one of the rights given.
bool Droits(const void* p, size_t n, DWORD droits) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uint64_t fin = uint64_t{a} + n;
    while (a < fin) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<const void*>(a), &info, sizeof info) == 0) return false;
        if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) || !(info.Protect & droits)) return false;
        const uint64_t fin_zone = uint64_t{reinterpret_cast<uintptr_t>(info.BaseAddress)} + info.RegionSize;
        if (fin_zone >= fin) return true;
        a = static_cast<uintptr_t>(fin_zone);
    }
    return true;
}

}  // namespace

bool Lisible(const void* p, size_t n) {
    return Droits(p, n,
                  PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                      PAGE_EXECUTE_WRITECOPY);
}

bool Inscriptible(const void* p, size_t n) {
    return Droits(p, n, PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY);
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

bool FermePages(void* debut, size_t octets) {
    GardeErreur garde;
    DWORD avant = 0;
    return VirtualProtect(debut, octets, PAGE_NOACCESS, &avant) != 0;
}

bool LisiblesSeulement(void* debut, size_t octets) {
    GardeErreur garde;
    DWORD avant = 0;
    return VirtualProtect(debut, octets, PAGE_READONLY, &avant) != 0;
}

void RendPages(void* debut, size_t octets) {
    GardeErreur garde;
    VirtualFree(debut, octets, MEM_DECOMMIT);
}

}  // namespace passerelle::verification
