// --coverage on Windows: the module's import slots for passerelle.dll
// pointed at the stubs.
#include "couverture.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace passerelle_hote {

namespace {

struct Bout {
    std::string nom;
    volatile long* compteur;
};
std::vector<Bout> bouts;

std::string minuscule(const char* s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

}  // namespace

bool arme_couverture(const void* adresse, std::string* erreur) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(adresse), &module)) {
        *erreur = "the module's image cannot be found";
        return false;
    }
    auto base = reinterpret_cast<unsigned char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& r = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (r.VirtualAddress == 0) return true;
    struct Slot {
        uintptr_t* adresse;
        const char* nom;
    };
    std::vector<Slot> slots;
    for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + r.VirtualAddress); d->Name; ++d) {
        if (minuscule(reinterpret_cast<const char*>(base + d->Name)) != "passerelle.dll" || !d->OriginalFirstThunk)
            continue;
        auto noms = reinterpret_cast<const DWORD*>(base + d->OriginalFirstThunk);
        auto adresses = reinterpret_cast<uintptr_t*>(base + d->FirstThunk);
        for (; *noms; ++noms, ++adresses)
            if (!(*noms & IMAGE_ORDINAL_FLAG32))
                slots.push_back(Slot{adresses, reinterpret_cast<const char*>(base + *noms + 2)});
    }
    if (slots.empty()) return true;
    const std::size_t n = slots.size();
    const std::size_t taille = n * (kTailleBout + sizeof(long) + sizeof(void*));
    auto code =
        static_cast<unsigned char*>(VirtualAlloc(nullptr, taille, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!code) {
        *erreur = "no executable memory for the counting stubs";
        return false;
    }
    auto compteurs = reinterpret_cast<long*>(code + n * kTailleBout);
    auto cibles = reinterpret_cast<void**>(compteurs + n);
    for (std::size_t k = 0; k < n; ++k) {
        compteurs[k] = 0;
        cibles[k] = reinterpret_cast<void*>(*slots[k].adresse);
        ecrit_bout(code + k * kTailleBout, &compteurs[k], &cibles[k]);
        DWORD ancienne;
        if (!VirtualProtect(slots[k].adresse, sizeof(uintptr_t), PAGE_READWRITE, &ancienne)) continue;
        *slots[k].adresse = reinterpret_cast<uintptr_t>(code + k * kTailleBout);
        VirtualProtect(slots[k].adresse, sizeof(uintptr_t), ancienne, &ancienne);
        bouts.push_back(Bout{slots[k].nom, &compteurs[k]});
    }
    FlushInstructionCache(GetCurrentProcess(), code, n * kTailleBout);
    return true;
}

std::vector<ImportCompte> comptes_imports() {
    std::vector<ImportCompte> c;
    for (const Bout& b : bouts) c.push_back(ImportCompte{b.nom, InterlockedCompareExchange(b.compteur, 0, 0)});
    return c;
}

}  // namespace passerelle_hote
