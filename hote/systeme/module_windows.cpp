// The simulator's system calls on Windows: a module is a DLL; the import
// check reads its import table and passerelle.dll's export table from the
// files; passerelle's memory is counted by redirecting passerelle.dll's
// imports of GlobalAlloc, GlobalReAlloc and GlobalFree (the DLL itself is
// left as it is on disk); a crash is an unhandled exception.
#include "diagnostic.h"
#include "lecteur_pe.h"
#include "memoire_sure.h"
#include "module.h"
#include "origine.h"
#include "passerelle_hote.h"
#include "symboles.h"

#include <windows.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <utility>

namespace passerelle_hote {

const char kBibliothequePasserelle[] = "passerelle.dll";
const char* const kDossiersVerification[] = {"\\..\\verification\\", "\\verification\\"};
const std::size_t kNbDossiersVerification = sizeof kDossiersVerification / sizeof kDossiersVerification[0];
const char* const kDossiersEnregistrement[] = {"\\..\\enregistrement\\", "\\enregistrement\\"};
const std::size_t kNbDossiersEnregistrement = sizeof kDossiersEnregistrement / sizeof kDossiersEnregistrement[0];

// Paths and the command line are UTF-8 inside the simulator: the system's
// wide calls take any name, where the ANSI ones lose what the code page lacks.
std::wstring large(const std::string& s) {
    if (s.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string etroit(const wchar_t* w, int longueur) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, longueur, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, longueur, &s[0], n, nullptr, nullptr);
    return s;
}

std::vector<std::string> arguments_du_programme(int, char**) {
    int n = 0;
    wchar_t** mots = CommandLineToArgvW(GetCommandLineW(), &n);
    std::vector<std::string> r;
    for (int i = 1; mots && i < n; ++i) r.push_back(etroit(mots[i], -1));
    if (mots) LocalFree(mots);
    // etroit counts the NUL with a length of -1: it is not part of the word.
    for (std::string& a : r)
        if (!a.empty() && a.back() == '\0') a.pop_back();
    return r;
}

bool ouvre_en_lecture(const std::string& chemin, std::ifstream* f, std::ios::openmode mode) {
    f->open(large(chemin).c_str(), mode);
    return f->is_open();
}

bool existe(const std::string& chemin) { return GetFileAttributesW(large(chemin).c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {
std::string programme_courant() {
    wchar_t programme[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, programme, MAX_PATH);
    return n > 0 && n < MAX_PATH ? etroit(programme, static_cast<int>(n)) : std::string();
}
}  // namespace

std::string dossier_programme() {
    const std::string programme = programme_courant();
    return programme.empty() ? "." : dossier_de(programme);
}

namespace {

using pe::exports_de;
using pe::Image;
using pe::imports_de;

// A PE image read from its file (lecteur_pe.cpp reads the bytes).
bool charge_image(const std::string& chemin, Image* image, std::string* erreur) {
    std::string octets;
    if (!lit_fichier(chemin, &octets)) {
        *erreur = "cannot open the file";
        return false;
    }
    return image->lit_octets(std::move(octets), erreur);
}

std::string repertoire_systeme() {
    char tampon[MAX_PATH];
    UINT n = GetSystemDirectoryA(tampon, sizeof tampon);
    return n > 0 && n < sizeof tampon ? std::string(tampon, n) : std::string();
}

std::string repertoire_windows() {
    char tampon[MAX_PATH];
    UINT n = GetWindowsDirectoryA(tampon, sizeof tampon);
    return n > 0 && n < sizeof tampon ? std::string(tampon, n) : std::string();
}

}  // namespace

namespace {

bool api_set(const std::string& dll) {
    return minuscules(dll).compare(0, 8, "api-ms-w") == 0 || minuscules(dll).compare(0, 8, "ext-ms-w") == 0;
}

// Where a DLL is found, as a host finds it: beside the simulator's executable
// (the host's own folder), then beside the module, then in the system's.
Bibliotheque cherche_dll(const std::string& dll, const std::string& dossier_module) {
    Bibliotheque b;
    b.nom = dll;
    for (const std::string& dossier : {dossier_programme() + "\\", dossier_module})
        if (existe(dossier + dll)) {
            b.ou = dossier + dll;
            return b;
        }
    // API sets resolve inside the loader, with no file of their own.
    if (existe(repertoire_systeme() + "\\" + dll) || existe(repertoire_windows() + "\\" + dll) || api_set(dll)) {
        b.ou = dll;
        b.systeme = true;
    }
    return b;
}

void note_imports_passerelle(const Bibliotheque& b, const std::vector<std::string>& noms, Analyse* a) {
    a->passerelle = b.nom;
    a->passerelle_trouvee = !b.ou.empty() && !b.systeme;
    std::set<std::string> exportes;
    Image dll_image;
    std::string erreur;
    if (a->passerelle_trouvee && charge_image(b.ou, &dll_image, &erreur)) exportes = exports_de(dll_image);
    for (const std::string& nom : noms) {
        Import i;
        i.nom = nom;
        i.resolu = exportes.count(nom) != 0;
        a->imports.push_back(i);
    }
}

// The DLLs that a DLL found beside the module needs, in their turn.
void suit_dependances(const std::string& dossier, Analyse* a) {
    for (std::size_t k = 0; k < a->bibliotheques.size(); ++k) {
        const Bibliotheque b = a->bibliotheques[k];
        if (b.ou.empty() || b.systeme || minuscules(b.nom) == kBibliothequePasserelle) continue;
        Image image;
        std::string erreur;
        if (!charge_image(b.ou, &image, &erreur)) {
            a->bibliotheques[k].ou.clear();
            a->bibliotheques[k].pourquoi = b.ou + ": " + erreur;
            continue;
        }
        std::vector<std::string> ordre;
        imports_de(image, &ordre);
        for (const std::string& dll : ordre) {
            bool vue = false;
            for (const Bibliotheque& deja : a->bibliotheques) vue = vue || minuscules(deja.nom) == minuscules(dll);
            if (vue) continue;
            Bibliotheque suivante = cherche_dll(dll, dossier);
            suivante.par = b.nom;
            a->bibliotheques.push_back(suivante);
        }
    }
}

// The names taken from a system library that its file does not export, as
// the loader finds them: Wine's loader binds such a name to a stub that
// fails when called, where Windows refuses the module. A library whose file
// cannot be read, or exports nothing, is left unjudged.
void verifie_noms_systeme(const std::string& dll, const std::vector<std::string>& noms, Analyse* a) {
    if (api_set(dll)) return;
    Image image;
    std::string erreur;
    if (!charge_image(repertoire_systeme() + "\\" + dll, &image, &erreur)) return;
    const std::set<std::string> exportes = exports_de(image);
    if (exportes.empty()) return;
    for (const std::string& nom : noms)
        if (!nom.empty() && nom[0] != '#' && !exportes.count(nom)) a->absents_systeme.emplace_back(dll, nom);
}

}  // namespace

bool analyse_module(const std::string& chemin, Analyse* a) {
    a->passerelle = kBibliothequePasserelle;
    Image image;
    if (!charge_image(chemin, &image, &a->erreur)) return false;
    std::vector<std::string> ordre;
    std::map<std::string, std::vector<std::string>> imports = imports_de(image, &ordre);
    // Beside the module, written with the separator that its path uses.
    const std::string dossier = dossier_de(chemin) + (chemin.find('/') != std::string::npos ? "/" : "\\");
    for (const std::string& dll : ordre) {
        Bibliotheque b = cherche_dll(dll, dossier);
        if (minuscules(dll) == kBibliothequePasserelle) {
            note_imports_passerelle(b, imports[dll], a);
            if (!a->passerelle_trouvee) b.ou.clear();
        } else if (b.systeme) {
            verifie_noms_systeme(dll, imports[dll], a);
        }
        a->bibliotheques.push_back(b);
    }
    suit_dependances(dossier, a);
    return true;
}

namespace {

// While the loader runs the module's code (its TLS callbacks, DllMain), a
// fatal exception in the module is kept: Wine's loader goes on past one in a
// TLS callback or at DLL_PROCESS_DETACH, and the run must not pass for it.
std::atomic<bool> au_chargeur{false};
std::atomic<bool> faute_au_chargeur{false};
HMODULE module_fautif = nullptr;
char quoi_au_chargeur[200], ou_au_chargeur[320];
bool refuse = false;

// Called by the first handler on the faulting thread, which holds the
// loader's lock: the lookup takes it again, which it may.
void note_faute_au_chargeur(const void* adresse, const char* quoi, const char* ou) {
    if (!au_chargeur.load() || faute_au_chargeur.load()) return;
    HMODULE m = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(adresse), &m))
        return;
    module_fautif = m;
    std::snprintf(quoi_au_chargeur, sizeof quoi_au_chargeur, "%s", quoi);
    std::snprintf(ou_au_chargeur, sizeof ou_au_chargeur, "%s", ou);
    faute_au_chargeur.store(true);
}

// A fault kept in the module h while the loader ran it and went on: the
// crash it is, told and ended with status 3.
void rapporte_faute_avalee(HMODULE h, const char* comment) {
    if (!faute_au_chargeur.load() || module_fautif != h) return;
    char quoi[320];
    std::snprintf(quoi, sizeof quoi, "%s, while the module was being %s (the loader went on past it)", quoi_au_chargeur,
                  comment);
    ecrit_trame_lieu(kTramePlantage, quoi, ou_au_chargeur);
    termine(3);
}

// The module's place in memory and its name, read once it is loaded: the
// probe names a place in it without asking the loader, whose lock the
// module's thread may hold (a loop in DllMain at unload).
std::atomic<uintptr_t> debut_module{0}, fin_module{0};
char nom_module[MAX_PATH];

void note_etendue_module(HMODULE h, const std::string& chemin) {
    const auto base = reinterpret_cast<const unsigned char*>(h);
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const std::string::size_type barre = chemin.find_last_of("/\\");
    std::snprintf(nom_module, sizeof nom_module, "%s",
                  (barre == std::string::npos ? chemin : chemin.substr(barre + 1)).c_str());
    fin_module.store(0);
    debut_module.store(reinterpret_cast<uintptr_t>(h));
    fin_module.store(reinterpret_cast<uintptr_t>(h) + nt->OptionalHeader.SizeOfImage);
}

// Whether two paths name one file, each made long and whole first.
bool meme_fichier(const wchar_t* a, const wchar_t* b, wchar_t* long_a, wchar_t* long_b) {
    for (auto p : {std::make_pair(a, long_a), std::make_pair(b, long_b)}) {
        const DWORD n = GetLongPathNameW(p.first, p.second, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) lstrcpynW(p.second, p.first, MAX_PATH);
    }
    return lstrcmpiW(long_a, long_b) == 0;
}

}  // namespace

bool chargement_refuse() { return refuse; }

bool passerelle_chargee() { return GetModuleHandleA(kBibliothequePasserelle) != nullptr; }

namespace {

// A place in an image that the loader is running, before it is known: its
// base from the memory map, its name from its export directory, every
// offset held within the image.
bool decrit_par_image(uintptr_t a, char* ou, std::size_t n) {
    MEMORY_BASIC_INFORMATION m;
    if (!VirtualQuery(reinterpret_cast<const void*>(a), &m, sizeof m) || m.Type != MEM_IMAGE || !m.AllocationBase)
        return false;
    const auto base = static_cast<const unsigned char*>(m.AllocationBase);
    const auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0 || dos->e_lfanew > 4096) return false;
    const auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const uint64_t taille = nt->OptionalHeader.SizeOfImage;
    const uint64_t decalage = a - reinterpret_cast<uintptr_t>(base);
    const IMAGE_DATA_DIRECTORY& d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (decalage >= taille || !d.VirtualAddress || uint64_t{d.VirtualAddress} + sizeof(IMAGE_EXPORT_DIRECTORY) > taille)
        return false;
    const auto e = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + d.VirtualAddress);
    if (!e->Name || e->Name >= taille) return false;
    const char* nom = reinterpret_cast<const char*>(base + e->Name);
    std::size_t l = 0;
    while (e->Name + l < taille && l < 200 && nom[l]) ++l;
    if (e->Name + l >= taille || nom[l]) return false;
    std::snprintf(ou, n, "%.*s+0x%08lx", static_cast<int>(l), nom, static_cast<unsigned long>(decalage));
    return true;
}

}  // namespace

bool decrit_sans_chargeur(const void* lieu, char* ou, std::size_t n) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(lieu);
    const uintptr_t debut = debut_module.load(), fin = fin_module.load();
    if (debut && a >= debut && a < fin) {
        std::snprintf(ou, n, "%s+0x%08lx", nom_module, static_cast<unsigned long>(a - debut));
        return true;
    }
    if (!au_chargeur.load()) return false;
    if (!decrit_par_image(a, ou, n))
        std::snprintf(ou, n, "0x%08lx, while the loader ran the module", static_cast<unsigned long>(a));
    return true;
}

bool charge_module(const std::string& chemin, const std::string& entree, EntreeModule* fonction, std::string* erreur) {
    wchar_t complet[MAX_PATH];
    DWORD n = GetFullPathNameW(large(chemin).c_str(), MAX_PATH, complet, nullptr);
    if (n == 0 || n >= MAX_PATH) {
        *erreur = "cannot find the file";
        return false;
    }
    // The module's own folder is searched for the DLLs it needs.
    au_chargeur.store(true);
    HMODULE h = LoadLibraryExW(complet, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    au_chargeur.store(false);
    refuse = !h && code == ERROR_DLL_INIT_FAILED;
    if (!h) {
        // 1114: its DllMain returned FALSE, whatever it met before; a fault
        // that ended DllMain is 998, and the parent has it.
        *erreur = refuse ? "cannot be loaded: its DllMain returned FALSE (loader error 1114)"
                         : "cannot be loaded (error " + std::to_string(code) + ")";
        return false;
    }
    rapporte_faute_avalee(h, "loaded");
    // A module named like a system library (version.dll, msvcrt.dll) may be
    // answered with that library: the file loaded is named.
    wchar_t charge[MAX_PATH], demande[MAX_PATH], obtenu[MAX_PATH];
    const DWORD m = GetModuleFileNameW(h, charge, MAX_PATH);
    if (m > 0 && m < MAX_PATH && !meme_fichier(complet, charge, demande, obtenu)) {
        *erreur = "the loader gave " + etroit(charge, static_cast<int>(m)) +
                  " instead: a module cannot be named like a library that the loader takes from the system or "
                  "already holds";
        return false;
    }
    note_etendue_module(h, chemin);
    FARPROC f = GetProcAddress(h, entree.c_str());
    if (!f) {
        *erreur = "no entry " + entree;
        return false;
    }
    *fonction = reinterpret_cast<EntreeModule>(reinterpret_cast<void*>(f));
    return true;
}

bool ouvre_verification(const std::string& chemin, ChangeRapport* changer, std::string* erreur) {
    // A DLL of the same name already loaded is the one that the module's
    // imports bind to.
    HMODULE h = LoadLibraryExW(large(chemin).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!h) {
        *erreur = chemin + " cannot be loaded (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    FARPROC f = GetProcAddress(h, "ChangeRapportVerification_x");
    if (!f) {
        *erreur = chemin + " is not passerelle's checking build";
        return false;
    }
    *changer = reinterpret_cast<ChangeRapport>(reinterpret_cast<void*>(f));
    note_appel_en_cours(
        reinterpret_cast<AppelEnCours>(reinterpret_cast<void*>(GetProcAddress(h, "AppelEnCoursVerification_x"))));
    note_decrit_acces(
        reinterpret_cast<DecritAcces>(reinterpret_cast<void*>(GetProcAddress(h, "DecritAccesVerification_x"))));
    return true;
}

// ---------------------------------------------------------------------------
// Memory hooks

namespace {

typedef HGLOBAL(WINAPI* FonctionAlloc)(UINT, SIZE_T);
typedef HGLOBAL(WINAPI* FonctionReAlloc)(HGLOBAL, SIZE_T, UINT);
typedef HGLOBAL(WINAPI* FonctionFree)(HGLOBAL);

FonctionAlloc vrai_alloc = nullptr;
FonctionReAlloc vrai_realloc = nullptr;
FonctionFree vrai_free = nullptr;

HGLOBAL WINAPI compte_alloc(UINT drapeaux, SIZE_T octets) {
    HGLOBAL h = vrai_alloc(drapeaux, octets);
    if (h) note_allocation(h, octets, drapeaux);
    return h;
}

HGLOBAL WINAPI compte_realloc(HGLOBAL objet, SIZE_T octets, UINT drapeaux) {
    HGLOBAL h = vrai_realloc(objet, octets, drapeaux);
    if (h) note_reallocation(objet, h, octets, drapeaux);
    return h;
}

HGLOBAL WINAPI compte_free(HGLOBAL objet) {
    HGLOBAL r = vrai_free(objet);
    if (!r) note_liberation(objet);
    return r;
}

// The wrapper for an imported name, noting the real function; 0 for a name
// that is not counted.
uintptr_t remplacant(const char* nom, uintptr_t vraie) {
    if (std::strcmp(nom, "GlobalAlloc") == 0) {
        vrai_alloc = reinterpret_cast<FonctionAlloc>(vraie);
        return reinterpret_cast<uintptr_t>(&compte_alloc);
    }
    if (std::strcmp(nom, "GlobalReAlloc") == 0) {
        vrai_realloc = reinterpret_cast<FonctionReAlloc>(vraie);
        return reinterpret_cast<uintptr_t>(&compte_realloc);
    }
    if (std::strcmp(nom, "GlobalFree") == 0) {
        vrai_free = reinterpret_cast<FonctionFree>(vraie);
        return reinterpret_cast<uintptr_t>(&compte_free);
    }
    return 0;
}

// Points passerelle.dll's import slots for the three calls at the wrappers.
void redirige_imports(HMODULE dll) {
    auto base = reinterpret_cast<const unsigned char*>(dll);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& r = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (r.VirtualAddress == 0) return;
    for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + r.VirtualAddress); d->Name; ++d) {
        if (minuscules(reinterpret_cast<const char*>(base + d->Name)) != "kernel32.dll" || !d->OriginalFirstThunk)
            continue;
        auto noms = reinterpret_cast<const DWORD*>(base + d->OriginalFirstThunk);
        auto adresses = reinterpret_cast<uintptr_t*>(const_cast<unsigned char*>(base) + d->FirstThunk);
        for (; *noms; ++noms, ++adresses) {
            if (*noms & IMAGE_ORDINAL_FLAG32) continue;
            const uintptr_t nouvelle = remplacant(reinterpret_cast<const char*>(base + *noms + 2), *adresses);
            if (!nouvelle) continue;
            DWORD ancienne;
            if (VirtualProtect(adresses, sizeof *adresses, PAGE_READWRITE, &ancienne)) {
                *adresses = nouvelle;
                VirtualProtect(adresses, sizeof *adresses, ancienne, &ancienne);
            }
        }
    }
}

}  // namespace

namespace {
bool redirigees = false;
}

void oublie_compteurs() { redirigees = false; }

bool decharge(const std::string& module, std::string* reste) {
    oublie_compteurs();
    wchar_t complet[MAX_PATH];
    const std::wstring donne = large(module);
    const DWORD n = GetFullPathNameW(donne.c_str(), MAX_PATH, complet, nullptr);
    const std::wstring noms[] = {n > 0 && n < MAX_PATH ? std::wstring(complet) : donne, large(kBibliothequePasserelle)};
    for (const std::wstring& nom : noms) {
        // Freed until the loader lets it go.
        HMODULE h = nullptr;
        const HMODULE avant = GetModuleHandleW(nom.c_str());
        au_chargeur.store(true);
        for (int i = 0; i < 16 && (h = GetModuleHandleW(nom.c_str())) != nullptr; ++i) FreeLibrary(h);
        au_chargeur.store(false);
        if (avant) rapporte_faute_avalee(avant, "unloaded");
        if (GetModuleHandleW(nom.c_str()))
            *reste += (reste->empty() ? "" : ", ") + etroit(nom.c_str(), static_cast<int>(nom.size()));
    }
    debut_module.store(0);
    return reste->empty();
}

void installe_compteurs() {
    HMODULE dll = GetModuleHandleA(kBibliothequePasserelle);
    if (dll && !redirigees) {
        redirige_imports(dll);
        redirigees = true;
    }
}

// ---------------------------------------------------------------------------
// Fault handler

namespace {

// The exception that a function left unimplemented raises under Wine.
constexpr DWORD kExceptionSouche = 0x80000100;

// The exception's name, written into the caller's buffer: nothing is
// allocated once the module has crashed.
void nom_exception(const EXCEPTION_RECORD& e, char* t, std::size_t taille) {
    switch (e.ExceptionCode) {
        case EXCEPTION_ACCESS_VIOLATION:
            std::snprintf(
                t, taille, "access violation (%s 0x%08lx)",
                e.ExceptionInformation[0] == 0 ? "reading" : (e.ExceptionInformation[0] == 8 ? "executing" : "writing"),
                static_cast<unsigned long>(e.ExceptionInformation[1]));
            return;
        case EXCEPTION_STACK_OVERFLOW: std::snprintf(t, taille, "stack overflow"); return;
        case EXCEPTION_ILLEGAL_INSTRUCTION: std::snprintf(t, taille, "illegal instruction"); return;
        case EXCEPTION_INT_DIVIDE_BY_ZERO: std::snprintf(t, taille, "integer division by zero"); return;
        case EXCEPTION_BREAKPOINT: std::snprintf(t, taille, "breakpoint"); return;
        case EXCEPTION_PRIV_INSTRUCTION: std::snprintf(t, taille, "privileged instruction"); return;
        case 0xC0000374: std::snprintf(t, taille, "heap corruption"); return;
        case 0xC0000409: std::snprintf(t, taille, "stack buffer overrun"); return;
        case kExceptionSouche:
            // Raised by Wine's loader for a name that it bound to a stub:
            // the library's and the function's names, when it gives them.
            if (e.NumberParameters >= 2 && e.ExceptionInformation[0] && e.ExceptionInformation[1] &&
                e.ExceptionInformation[1] > 0xFFFF) {
                std::snprintf(t, taille, "a call of %.60s, which %.60s does not export (a missing import)",
                              reinterpret_cast<const char*>(e.ExceptionInformation[1]),
                              reinterpret_cast<const char*>(e.ExceptionInformation[0]));
                return;
            }
            std::snprintf(t, taille, "a call of a function that no library exports (a missing import)");
            return;
        default: std::snprintf(t, taille, "exception 0x%08lx", static_cast<unsigned long>(e.ExceptionCode)); return;
    }
}

// The exceptions that end a process unless something handles them.
bool fatale(DWORD code) {
    const DWORD fatales[] = {EXCEPTION_ACCESS_VIOLATION,       EXCEPTION_STACK_OVERFLOW,
                             EXCEPTION_ILLEGAL_INSTRUCTION,    EXCEPTION_INT_DIVIDE_BY_ZERO,
                             EXCEPTION_PRIV_INSTRUCTION,       EXCEPTION_IN_PAGE_ERROR,
                             0xC0000374 /* heap corruption */, 0xC0000409 /* stack buffer overrun, fast fail */};
    for (DWORD f : fatales)
        if (code == f) return true;
    return false;
}

LONG WINAPI sur_exception(EXCEPTION_POINTERS* p) {
    char quoi[600];
    const EXCEPTION_RECORD& e = *p->ExceptionRecord;
    // An access to a block of the checking build's is said as such.
    if (e.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || e.ExceptionInformation[0] == 8 ||
        !decrit_acces(reinterpret_cast<const void*>(e.ExceptionInformation[1]), e.ExceptionInformation[0] == 1, quoi,
                      sizeof quoi))
        nom_exception(e, quoi, sizeof quoi);
    rapporte_plantage(quoi, p->ExceptionRecord->ExceptionAddress, static_cast<uintptr_t>(p->ContextRecord->Esp),
                      p->ContextRecord);
}

// Seen first, before the module's own handlers: told to the parent, which
// uses it if the process then dies of it (the module's own filter, or the
// loader around DllMain, may stop it reaching sur_exception).
// A stack overflow leaves its thread almost no stack: the report is made by
// a thread of its own, started before the module runs.
HANDLE debordement = nullptr;
const void* volatile lieu_debordement = nullptr;

// Set by a helper thread once it runs its own code: a thread still being
// started waits for the loader's lock, which a module's DllMain may hold for
// ever, so the module is loaded only once both helpers run.
HANDLE demarre = nullptr;

// Starts a helper thread and waits until it runs.
void lance_aide(LPTHREAD_START_ROUTINE fonction, void* argument) {
    if (!demarre) demarre = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE fil = CreateThread(nullptr, 64 * 1024, fonction, argument, 0, nullptr);
    if (!fil) return;
    HANDLE attendus[] = {demarre, fil};
    // Its end (it cannot start) stops the wait too.
    WaitForMultipleObjects(2, attendus, FALSE, INFINITE);
    CloseHandle(fil);
}

DWORD WINAPI secours(void*) {
    SetEvent(demarre);
    WaitForSingleObject(debordement, INFINITE);
    rapporte_plantage("stack overflow", lieu_debordement);
}

LONG WINAPI avant_tout(EXCEPTION_POINTERS* p) {
    if (p->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW && debordement) {
        lieu_debordement = p->ExceptionRecord->ExceptionAddress;
        note_plantage_en_cours();
        SetEvent(debordement);
        Sleep(INFINITE);
    }
    if (fatale(p->ExceptionRecord->ExceptionCode)) {
        char quoi[200];
        nom_exception(*p->ExceptionRecord, quoi, sizeof quoi);
        // On the faulting thread, which may hold the loader's lock (in
        // DllMain): the lookup takes it again, which it may.
        char ou[320];
        if (passerelle::CopieEnCours())
            std::snprintf(ou, sizeof ou, "the host's copy of the module's bytes, which went away meanwhile");
        else
            passerelle::DecritAdresse(p->ExceptionRecord->ExceptionAddress, ou, sizeof ou);
        ecrit_trame_lieu(kTrameProvisoire, quoi, ou);
        note_faute_au_chargeur(p->ExceptionRecord->ExceptionAddress, quoi, ou);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

void sur_abort(int) { rapporte_plantage("abort", __builtin_return_address(0)); }

HANDLE fil_principal = nullptr;

DWORD WINAPI veille(void* evenement) {
    SetEvent(demarre);
    // The entry's thread is watched too: ExitThread in the entry ends it.
    HANDLE attendus[] = {static_cast<HANDLE>(evenement), fil_principal};
    if (WaitForMultipleObjects(fil_principal ? 2 : 1, attendus, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        rapporte_fin_du_fil();
        return 0;
    }
    CONTEXT c{};
    c.ContextFlags = CONTEXT_FULL;
    if (SuspendThread(fil_principal) != static_cast<DWORD>(-1) && GetThreadContext(fil_principal, &c)) {
        // Its stack copied, the thread goes on: stopped, it may hold a lock
        // (the heap's, the loader's) that the walk of its stack takes.
        static uintptr_t mots[16384];
        PileCopiee copie;
        copie.debut = c.Esp;
        copie.mots = mots;
        copie.n = copie_pile(c.Esp, mots, sizeof mots / sizeof mots[0]);
        ResumeThread(fil_principal);
        rapporte_sonde(reinterpret_cast<const void*>(static_cast<uintptr_t>(c.Eip)), false,
                       static_cast<uintptr_t>(c.Esp), &c, &copie);
    } else
        ecrit_trame_lieu(kTrameSonde, "probe", "");
    return 0;
}

HANDLE poignee_de(const std::string& nom) {
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoul(nom.c_str(), nullptr, 10)));
}

}  // namespace

void installe_gestionnaire() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    debordement = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    lance_aide(secours, nullptr);
    AddVectoredExceptionHandler(1, avant_tout);
    SetUnhandledExceptionFilter(sur_exception);
    std::signal(SIGABRT, sur_abort);
    passerelle::CopiesSousGestionnaire();
}

void installe_sonde(const std::string& nom) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &fil_principal, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // Not handed down to the processes that the module starts.
    SetHandleInformation(poignee_de(nom), HANDLE_FLAG_INHERIT, 0);
    lance_aide(veille, poignee_de(nom));
}

void ecrit_erreur(const char* texte, std::size_t n) {
    HANDLE erreur = GetStdHandle(STD_ERROR_HANDLE);
    DWORD ecrits = 0;
    if (erreur && erreur != INVALID_HANDLE_VALUE) WriteFile(erreur, texte, static_cast<DWORD>(n), &ecrits, nullptr);
}

void suspend_fil() {
    for (;;) Sleep(INFINITE);
}

// The heap's check: every heap of the process, since the C runtime may
// allocate from one of its own rather than the process heap.
void note_tas() {}

bool tas_endommage(char* quel, std::size_t n) {
    HANDLE tas[64];
    const DWORD nombre = GetProcessHeaps(sizeof tas / sizeof tas[0], tas);
    const DWORD vus = nombre < sizeof tas / sizeof tas[0] ? nombre : sizeof tas / sizeof tas[0];
    for (DWORD i = 0; i < vus; ++i) {
        if (HeapValidate(tas[i], 0, nullptr)) continue;
        if (tas[i] == GetProcessHeap())
            std::snprintf(quel, n, "the process heap, at 0x%08lx",
                          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(tas[i])));
        else
            std::snprintf(quel, n, "the heap at 0x%08lx",
                          static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(tas[i])));
        return true;
    }
    return false;
}

void termine(int statut) {
    // The threads that end with the process are not the module's doing.
    note_entree(false);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(statut));
    for (;;) {}
}

Canal* ouvre_canal(const std::string& nom) {
    HANDLE h = poignee_de(nom);
    if (!h) return nullptr;
    void* vue = MapViewOfFile(h, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Canal));
    // The view stays; the handle goes, out of the module's reach and of the
    // processes it starts.
    CloseHandle(h);
    return static_cast<Canal*>(vue);
}

void patiente(unsigned fois) { Sleep(fois < 64 ? 0 : 1); }

void sorties_binaires() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool precharge_passerelle() {
    const std::string c = dossier_programme() + "\\" + kBibliothequePasserelle;
    return existe(c) && precharge(c);
}

bool precharge(const std::string& chemin) {
    return LoadLibraryExW(large(chemin).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) != nullptr;
}

bool change_variable(const char* nom, const std::string& valeur) {
    return SetEnvironmentVariableW(large(nom).c_str(), large(valeur).c_str()) != 0;
}

namespace {

// Where a thread stands: held for the moment of reading its registers.
const void* lieu_du_fil(DWORD id) {
    HANDLE fil = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, id);
    if (!fil) return nullptr;
    const void* lieu = nullptr;
    if (SuspendThread(fil) != static_cast<DWORD>(-1)) {
        CONTEXT c{};
        c.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(fil, &c)) lieu = reinterpret_cast<const void*>(static_cast<uintptr_t>(c.Eip));
        ResumeThread(fil);
    }
    CloseHandle(fil);
    return lieu;
}

}  // namespace

std::vector<FilVivant> fils_vivants(bool avec_lieux) {
    std::vector<FilVivant> fils;
    HANDLE instantane = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (instantane == INVALID_HANDLE_VALUE) return fils;
    const DWORD processus = GetCurrentProcessId(), moi = GetCurrentThreadId();
    THREADENTRY32 t{};
    t.dwSize = sizeof t;
    std::vector<DWORD> ids;
    for (BOOL ok = Thread32First(instantane, &t); ok; ok = Thread32Next(instantane, &t))
        if (t.th32OwnerProcessID == processus && t.th32ThreadID != moi) ids.push_back(t.th32ThreadID);
    CloseHandle(instantane);
    for (DWORD id : ids) fils.push_back({id, avec_lieux ? lieu_du_fil(id) : nullptr});
    return fils;
}

// ---------------------------------------------------------------------------
// The child process

struct Enfant {
    PROCESS_INFORMATION processus{};
    Canal* canal = nullptr;
    HANDLE sonde = nullptr;
    HANDLE travail = nullptr;
};

namespace {

// One argument as the C runtime's command line parser reads it back.
std::string entre_guillemets(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
    std::string r = "\"";
    std::size_t barres = 0;
    for (char c : a) {
        if (c == '\\') {
            ++barres;
            continue;
        }
        r.append(c == '"' ? 2 * barres + 1 : barres, '\\');
        barres = 0;
        r += c;
    }
    r.append(2 * barres, '\\');
    return r + "\"";
}

HANDLE heritable(HANDLE h) {
    HANDLE copie = nullptr;
    if (!h || h == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copie, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copie;
}

std::string nombre(HANDLE h) { return std::to_string(reinterpret_cast<uintptr_t>(h)); }

}  // namespace

Enfant* lance_enfant(const std::vector<std::string>& arguments, std::string* erreur) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE sonde = CreateEventA(&sa, FALSE, FALSE, nullptr);
    HANDLE mappage = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(Canal), nullptr);
    void* vue = mappage ? MapViewOfFile(mappage, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Canal)) : nullptr;
    if (!sonde || !vue) {
        *erreur = "cannot make the channel (error " + std::to_string(GetLastError()) + ")";
        for (HANDLE h : {sonde, mappage})
            if (h) CloseHandle(h);
        return nullptr;
    }
    Canal* canal = static_cast<Canal*>(vue);
    prepare_canal(canal, tire_jeton());
    const std::string programme = programme_courant();
    std::string ligne = entre_guillemets(programme) + " --child " + nombre(mappage) + " " + nombre(sonde);
    for (const std::string& a : arguments) ligne += " " + entre_guillemets(a);
    // The wide call: the arguments keep every character, whatever the code page.
    std::wstring ligne_large = large(ligne);
    ligne_large.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    // What the module prints stays off the trace.
    si.hStdInput = heritable(GetStdHandle(STD_INPUT_HANDLE));
    si.hStdOutput = heritable(GetStdHandle(STD_ERROR_HANDLE));
    si.hStdError = heritable(GetStdHandle(STD_ERROR_HANDLE));
    Enfant* e = new Enfant;
    std::fflush(nullptr);
    const BOOL lance = CreateProcessW(large(programme).c_str(), &ligne_large[0], nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &si, &e->processus);
    const DWORD erreur_lancement = GetLastError();
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError, mappage})
        if (h) CloseHandle(h);
    if (!lance) {
        *erreur = "cannot start a process (error " + std::to_string(erreur_lancement) + ")";
        UnmapViewOfFile(vue);
        CloseHandle(sonde);
        delete e;
        return nullptr;
    }
    // The child ends with the parent, whatever kills the parent: the job
    // is closed with the parent's last handle.
    e->travail = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limites{};
    limites.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (e->travail) SetInformationJobObject(e->travail, JobObjectExtendedLimitInformation, &limites, sizeof limites);
    if (e->travail) AssignProcessToJobObject(e->travail, e->processus.hProcess);
    ResumeThread(e->processus.hThread);
    e->canal = canal;
    e->sonde = sonde;
    return e;
}

Canal* canal_de(Enfant* enfant) { return enfant->canal; }

int attend_trames(Enfant* enfant, long attente_ms) {
    const ULONGLONG fin = GetTickCount64() + static_cast<ULONGLONG>(attente_ms < 0 ? 0 : attente_ms);
    for (unsigned tour = 0;; ++tour) {
        if (canal_a_lire(enfant->canal)) return 1;
        if (WaitForSingleObject(enfant->processus.hProcess, 0) == WAIT_OBJECT_0) return 0;
        if (attente_ms >= 0 && GetTickCount64() >= fin) return -1;
        // Short pauses first: a frame usually follows soon.
        Sleep(tour < 50 ? 0 : 1);
    }
}

void sonde_enfant(Enfant* enfant) { SetEvent(enfant->sonde); }

void tue_enfant(Enfant* enfant) { TerminateProcess(enfant->processus.hProcess, 4); }

std::vector<std::string> processus_restants(Enfant* enfant) {
    std::vector<std::string> noms;
    if (!enfant->travail || WaitForSingleObject(enfant->processus.hProcess, 0) != WAIT_OBJECT_0) return noms;
    // The processes of the child's job: its own descendants.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST liste;
        ULONG_PTR suite[255];
    } ids{};
    ids.liste.NumberOfAssignedProcesses = 256;
    if (!QueryInformationJobObject(enfant->travail, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr))
        return noms;
    for (DWORD i = 0; i < ids.liste.NumberOfProcessIdsInList && i < 256; ++i) {
        const DWORD pid = static_cast<DWORD>(ids.liste.ProcessIdList[i]);
        if (pid == enfant->processus.dwProcessId) continue;
        HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!p) continue;
        char chemin[MAX_PATH];
        DWORD n = sizeof chemin;
        std::string nom = "process " + std::to_string(pid);
        if (QueryFullProcessImageNameA(p, 0, chemin, &n)) {
            const std::string c(chemin, n);
            const std::string::size_type barre = c.find_last_of("/\\");
            nom = barre == std::string::npos ? c : c.substr(barre + 1);
        }
        if (WaitForSingleObject(p, 0) != WAIT_OBJECT_0) {
            noms.push_back(nom);
            TerminateProcess(p, 4);
            WaitForSingleObject(p, 5000);
        }
        CloseHandle(p);
    }
    return noms;
}

std::string attend_enfant(Enfant* enfant, bool* par_exception) {
    WaitForSingleObject(enfant->processus.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(enfant->processus.hProcess, &code);
    for (HANDLE h : {enfant->processus.hProcess, enfant->processus.hThread, enfant->sonde}) CloseHandle(h);
    UnmapViewOfFile(enfant->canal);
    if (enfant->travail) CloseHandle(enfant->travail);
    delete enfant;
    *par_exception = code >= 0xC0000000u || code == 0x80000003u;
    if (!*par_exception) return "exit status " + std::to_string(code);
    EXCEPTION_RECORD e{};
    e.ExceptionCode = code;
    char quoi[200];
    nom_exception(e, quoi, sizeof quoi);
    if (code == EXCEPTION_ACCESS_VIOLATION) return "access violation";
    return quoi;
}

}  // namespace passerelle_hote
