// The diagnosis's system calls on Windows: the images' section tables for
// the code's extent, the thread's own stack bounds, the library's export
// table for an export's name.
#include "diagnostic.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace passerelle_hote {

namespace {

const IMAGE_NT_HEADERS32* entetes(HMODULE m) {
    const auto base = reinterpret_cast<const unsigned char*>(m);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

bool code_de(HMODULE m, Etendue* code) {
    if (!m) return false;
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(m);
    const IMAGE_NT_HEADERS32* nt = entetes(m);
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    Etendue e;
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s) {
        if (!(s->Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
        const std::uintptr_t debut = base + s->VirtualAddress, fin = debut + s->Misc.VirtualSize;
        if (!e.debut || debut < e.debut) e.debut = debut;
        if (fin > e.fin) e.fin = fin;
    }
    if (!e.debut) return false;
    *code = e;
    return true;
}

HMODULE module_de(std::uintptr_t adresse) {
    HMODULE m = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(adresse), &m))
        return nullptr;
    return m;
}

}  // namespace

bool code_du_module(const void* adresse, Etendue* code) {
    return code_de(module_de(reinterpret_cast<std::uintptr_t>(adresse)), code);
}

bool code_de_bibliotheque(const char* nom, Etendue* code) { return code_de(GetModuleHandleA(nom), code); }

std::size_t copie_pile(std::uintptr_t sp, std::uintptr_t* copie, std::size_t n) {
    // The thread's block's StackBase and StackLimit, at fs:4 and fs:8.
    std::uintptr_t haut = 0, bas = 0;
    __asm__("movl %%fs:4, %0" : "=r"(haut));
    __asm__("movl %%fs:8, %0" : "=r"(bas));
    if (sp >= bas && sp < haut) {
        const std::size_t dispo = (haut - sp) / sizeof(std::uintptr_t);
        const std::size_t m = dispo < n ? dispo : n;
        std::memcpy(copie, reinterpret_cast<const void*>(sp), m * sizeof(std::uintptr_t));
        return m;
    }
    // Another stack: page after page, up to the first that cannot be read.
    std::size_t copies = 0;
    while (copies < n) {
        const std::uintptr_t a = sp + copies * sizeof(std::uintptr_t);
        std::size_t mots = (4096 - a % 4096) / sizeof(std::uintptr_t);
        if (mots == 0) mots = 1;
        if (mots > n - copies) mots = n - copies;
        SIZE_T lus = 0;
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(a), copie + copies,
                               mots * sizeof(std::uintptr_t), &lus) ||
            lus != mots * sizeof(std::uintptr_t))
            break;
        copies += mots;
    }
    return copies;
}

const char* symbole_exporte(std::uintptr_t adresse, std::uintptr_t* debut) {
    HMODULE m = module_de(adresse);
    if (!m) return nullptr;
    const auto base = reinterpret_cast<const unsigned char*>(m);
    const IMAGE_DATA_DIRECTORY& r = entetes(m)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (r.VirtualAddress == 0) return nullptr;
    const auto* e = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + r.VirtualAddress);
    const auto* noms = reinterpret_cast<const DWORD*>(base + e->AddressOfNames);
    const auto* ordinaux = reinterpret_cast<const WORD*>(base + e->AddressOfNameOrdinals);
    const auto* fonctions = reinterpret_cast<const DWORD*>(base + e->AddressOfFunctions);
    const std::uintptr_t rva = adresse - reinterpret_cast<std::uintptr_t>(m);
    const char* meilleur = nullptr;
    DWORD plus_proche = 0;
    for (DWORD i = 0; i < e->NumberOfNames; ++i) {
        if (ordinaux[i] >= e->NumberOfFunctions) continue;
        const DWORD f = fonctions[ordinaux[i]];
        // An MSVC name that leads to the same code as a GCC name: the
        // first seen names it.
        if (f <= rva && (!meilleur || f > plus_proche)) {
            meilleur = reinterpret_cast<const char*>(base + noms[i]);
            plus_proche = f;
        }
    }
    if (debut) *debut = reinterpret_cast<std::uintptr_t>(m) + plus_proche;
    return meilleur;
}

std::uintptr_t table_du_module(const void*) { return 0; }

void etat_systeme(Etat* e) {
    char dossier[MAX_PATH + 1];
    const DWORD n = GetCurrentDirectoryA(sizeof dossier, dossier);
    e->valeurs.emplace_back("current directory", n > 0 && n < sizeof dossier ? dossier : "(unreadable)");
    // Read by setting it: put back at once.
    const UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    char t[16];
    std::snprintf(t, sizeof t, "0x%04x", mode);
    e->valeurs.emplace_back("error mode", t);
}

}  // namespace passerelle_hote
