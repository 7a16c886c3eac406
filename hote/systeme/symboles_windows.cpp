// The symbols' system calls on Windows: the debug help library, which reads
// mingw-w64's DWARF (Wine's does), looks places up in a module file loaded
// for its symbols only, and walks a thread's stack from the unwind tables.
#include "symboles.h"

#include "diagnostic.h"
#include "module.h"

// clang-format off
#include <windows.h>
#include <dbghelp.h>
// clang-format on

#include <chrono>
#include <cstring>
#include <mutex>

namespace passerelle_hote {

// The debug help library's walk takes a good part of a millisecond under
// Wine: an allocation's is made once per stack of the same calls.
const bool kParcoursRapide = false;

namespace {

// The debug help library is not thread-safe: one caller at a time. A
// fault's walk waits a bounded time: the thread that faulted may hold it.
std::timed_mutex verrou_aide;
constexpr std::chrono::seconds kAttenteAide(5);

bool aide_prete = false;

// Once per process. The walk reads the unwind tables of the modules that
// prepare_parcours names: reading every module of the process (Wine's own
// among them) takes a good part of a second.
bool prepare_aide() {
    if (aide_prete) return true;
    SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_FAIL_CRITICAL_ERRORS);
    aide_prete = SymInitialize(GetCurrentProcess(), nullptr, FALSE) != FALSE;
    return aide_prete;
}

// A module of this process, for the walk.
void lit_module(HMODULE m) {
    char chemin[MAX_PATH];
    if (!m || !GetModuleFileNameA(m, chemin, sizeof chemin)) return;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(m);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const char*>(m) + dos->e_lfanew);
    SymLoadModuleEx(GetCurrentProcess(), nullptr, chemin, nullptr, reinterpret_cast<DWORD64>(m),
                    nt->OptionalHeader.SizeOfImage, nullptr, 0);
}

// Where a file looked up by name is placed in the library's address map:
// far from anything this process loads.
DWORD64 base_suivante = 0x50000000;

}  // namespace

std::vector<Symbole> cherche_symboles(const std::string& chemin, const std::vector<unsigned long>& decalages) {
    std::vector<Symbole> s(decalages.size());
    std::lock_guard<std::timed_mutex> garde(verrou_aide);
    if (!prepare_aide()) return s;
    const HANDLE p = GetCurrentProcess();
    const DWORD64 base = SymLoadModuleEx(p, nullptr, chemin.c_str(), nullptr, base_suivante, 0, nullptr, 0);
    if (!base) return s;
    base_suivante += 0x01000000;
    for (std::size_t i = 0; i < decalages.size(); ++i) {
        const DWORD64 a = base + decalages[i];
        char tampon[sizeof(SYMBOL_INFO) + 512] = {};
        auto* info = reinterpret_cast<SYMBOL_INFO*>(tampon);
        info->SizeOfStruct = sizeof(SYMBOL_INFO);
        info->MaxNameLen = 511;
        DWORD64 ecart = 0;
        if (SymFromAddr(p, a, &ecart, info)) s[i].fonction = info->Name;
        IMAGEHLP_LINE64 ligne = {};
        ligne.SizeOfStruct = sizeof ligne;
        DWORD ecart_ligne = 0;
        if (SymGetLineFromAddr64(p, a, &ecart_ligne, &ligne) && ligne.FileName) {
            s[i].fichier = ligne.FileName;
            s[i].ligne = static_cast<long>(ligne.LineNumber);
        }
    }
    SymUnloadModule64(p, base);
    return s;
}

namespace {

// The copy that the walk under way reads (the lock held).
const PileCopiee* copie_lue = nullptr;

BOOL CALLBACK lit_memoire(HANDLE processus, DWORD64 adresse, PVOID tampon, DWORD n, LPDWORD lus) {
    const PileCopiee* c = copie_lue;
    if (c && adresse >= c->debut && adresse + n <= c->debut + c->n * sizeof(std::uintptr_t)) {
        std::memcpy(tampon, reinterpret_cast<const char*>(c->mots) + (adresse - c->debut), n);
        *lus = n;
        return TRUE;
    }
    SIZE_T m = 0;
    const BOOL ok =
        ReadProcessMemory(processus, reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(adresse)), tampon, n, &m);
    *lus = static_cast<DWORD>(m);
    return ok;
}

std::size_t parcourt(CONTEXT c, const PileCopiee* copie, std::uintptr_t* cadres, std::size_t n) {
    copie_lue = copie;
    STACKFRAME64 f = {};
    f.AddrPC.Offset = c.Eip;
    f.AddrPC.Mode = AddrModeFlat;
    f.AddrStack.Offset = c.Esp;
    f.AddrStack.Mode = AddrModeFlat;
    f.AddrFrame.Offset = c.Ebp;
    f.AddrFrame.Mode = AddrModeFlat;
    // The walk ends past the module's calls: unwinding the frames above them
    // (the simulator's, the system's) reads their tables at great cost.
    bool dans_module = false;
    std::size_t m = 0;
    while (m < n && StackWalk64(IMAGE_FILE_MACHINE_I386, GetCurrentProcess(), GetCurrentThread(), &f, &c, lit_memoire,
                                SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
        if (!f.AddrPC.Offset) break;
        const auto a = static_cast<std::uintptr_t>(f.AddrPC.Offset);
        cadres[m++] = a;
        if (dans_le_module(a))
            dans_module = true;
        else if (dans_module)
            break;
    }
    copie_lue = nullptr;
    return m;
}

}  // namespace

std::size_t parcourt_pile(const void* contexte, const PileCopiee* copie, std::uintptr_t* cadres, std::size_t n) {
    std::unique_lock<std::timed_mutex> garde(verrou_aide, kAttenteAide);
    if (!garde.owns_lock() || !prepare_aide()) return 0;
    CONTEXT c;
    if (contexte)
        c = *static_cast<const CONTEXT*>(contexte);
    else
        RtlCaptureContext(&c);
    return parcourt(c, copie, cadres, n);
}

std::size_t parcourt_depuis(std::uintptr_t pc, std::uintptr_t sp, const PileCopiee* copie, std::uintptr_t* cadres,
                            std::size_t n) {
    std::unique_lock<std::timed_mutex> garde(verrou_aide, kAttenteAide);
    if (!garde.owns_lock() || !prepare_aide()) return 0;
    CONTEXT c = {};
    c.ContextFlags = CONTEXT_CONTROL;
    c.Eip = static_cast<DWORD>(pc);
    c.Esp = static_cast<DWORD>(sp);
    return parcourt(c, copie, cadres, n);
}

std::string chemin_absolu(const std::string& chemin) {
    char a[MAX_PATH];
    const DWORD n = GetFullPathNameA(chemin.c_str(), sizeof a, a, nullptr);
    return n > 0 && n < sizeof a ? std::string(a, n) : chemin;
}

void prepare_parcours(const void* dans_le_module) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(dans_le_module), &module))
        return;
    // The modules whose frames a walk goes through: the module's, the
    // library's, the simulator's, the C runtime's; a tenth of a second under
    // Wine, before the entry runs (on a thread beside it, its allocations
    // would change the heap that the module sees from run to run).
    std::lock_guard<std::timed_mutex> garde(verrou_aide);
    if (!prepare_aide()) return;
    lit_module(module);
    for (const char* nom : {static_cast<const char*>(nullptr), kBibliothequePasserelle, "msvcrt.dll"})
        lit_module(GetModuleHandleA(nom));
}

}  // namespace passerelle_hote
