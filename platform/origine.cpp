// Which module holds an address: the loader's own answer on each platform.
#include "origine.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace passerelle {

namespace {

// The file name after the last separator of either kind.
const char* NomCourt(const char* chemin) {
    const char* nom = chemin;
    // A path without a separator comes back whole, and the result points into chemin, so it lives
    // no longer than that buffer.
    for (const char* c = chemin; *c; ++c)
        if (*c == '/' || *c == '\\') nom = c + 1;
    return nom;
}

}  // namespace

bool TrouveOrigine(const void* adresse, Origine& origine) {
    // Both fields are set before any early return, so a failed lookup still leaves DecritOrigine
    // the raw address to print.
    origine.module[0] = '\0';
    origine.decalage = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(adresse));
#if defined(_WIN32)
    HMODULE module = nullptr;
    char chemin[MAX_PATH];
    // The flags make the second argument an address instead of a name, and leave the module's
    // reference count alone, so no FreeLibrary is owed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(adresse), &module) ||
        GetModuleFileNameA(module, chemin, sizeof chemin) == 0)
        return false;
    // A path cut to fit the buffer can lack its NUL, which the scan in NomCourt needs to stop.
    chemin[sizeof chemin - 1] = '\0';
    const uintptr_t base = reinterpret_cast<uintptr_t>(module);
    // The loader answers an address outside every module (0 among them)
    // with the executable: the image's own extent decides.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<uintptr_t>(dos->e_lfanew));
    // The lower bound comes first because the unsigned subtraction would wrap below base. With
    // base 0x10000 and a size of 0x5000, 0x14fff is inside and 0x15000 is not.
    if (reinterpret_cast<uintptr_t>(adresse) < base ||
        reinterpret_cast<uintptr_t>(adresse) - base >= nt->OptionalHeader.SizeOfImage)
        return false;
#else
    Dl_info info;
    if (!dladdr(adresse, &info) || !info.dli_fname) return false;
    const char* chemin = info.dli_fname;
    const uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
#endif
    std::snprintf(origine.module, sizeof origine.module, "%s", NomCourt(chemin));
    origine.decalage = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(adresse) - base);
    return true;
}

void DecritOrigine(const Origine& origine, bool trouvee, char* texte, std::size_t taille) {
    // trouvee must be the result that came with origine, since it decides whether decalage reads
    // as an offset or an address. Eight digits is a minimum width: 0xabcd gives 0x0000abcd, and
    // longer values print in full.
    if (trouvee)
        std::snprintf(texte, taille, "%s+0x%08lx", origine.module, origine.decalage);
    else
        std::snprintf(texte, taille, "0x%08lx (in no module)", origine.decalage);
}

void DecritAdresse(const void* adresse, char* texte, std::size_t taille) {
    Origine origine;
    const bool trouvee = TrouveOrigine(adresse, origine);
    DecritOrigine(origine, trouvee, texte, taille);
}

}  // namespace passerelle
