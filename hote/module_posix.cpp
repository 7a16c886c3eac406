// The simulator's platform part on Linux: a module is a shared library loaded
// with dlopen; the import check reads its ELF dynamic section; passerelle's
// memory is counted by the portable layer and by wrappers of the three global
// memory calls, which this program exports so that libpasserelle.so binds to
// them first; a crash is a signal.
#include "module.h"
#include "passerelle_hote.h"

#include <dlfcn.h>
#include <elf.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace passerelle_hote {

namespace {

const char bibliotheque_passerelle[] = "libpasserelle.so";
const char bibliotheque_plateforme[] = "libpasserelle_plateforme.so";

// A file directly under the root gives an empty string, which still works because callers append
// text that starts with a slash.
std::string dossier_de(const std::string& chemin) {
    std::string::size_type barre = chemin.rfind('/');
    return barre == std::string::npos ? std::string(".") : chemin.substr(0, barre);
}

bool existe(const std::string& chemin) { return access(chemin.c_str(), F_OK) == 0; }

// Copies a T out of the file's bytes. The room left is found by subtraction, after the position is
// known to be inside the file, so the test cannot wrap: at position 90 of 100 bytes, a 16-byte
// Elf32_Sym is refused because only 10 bytes remain. memcpy is used because a position in the file
// need not be aligned for T.
template <typename T>
bool lit(const std::string& octets, std::size_t position, T* valeur) {
    if (position > octets.size() || octets.size() - position < sizeof(T)) return false;
    std::memcpy(valeur, octets.data() + position, sizeof(T));
    return true;
}

// Reads a name at an offset inside a string table. An offset past the table gives an empty string,
// and strnlen stops at the table's end, so a last name without its NUL is cut there.
std::string chaine(const std::string& octets, std::size_t debut, std::size_t taille, Elf32_Word decalage) {
    if (decalage >= taille || debut + taille > octets.size()) return std::string();
    const char* c = octets.data() + debut + decalage;
    return std::string(c, strnlen(c, taille - decalage));
}

}  // namespace

// False means that the file could not be read as a module. Missing libraries and unresolved names
// still return true and are left in the Analyse for the caller to judge. The libraries needed are
// really opened with dlopen, so their constructors run during the check.
bool analyse_module(const std::string& chemin, Analyse* a) {
    a->passerelle = bibliotheque_passerelle;
    std::string octets;
    if (!lit_fichier(chemin, &octets)) {
        a->erreur = "cannot open the file";
        return false;
    }
    Elf32_Ehdr e;
    if (!lit(octets, 0, &e) || std::memcmp(e.e_ident, ELFMAG, SELFMAG) != 0 || e.e_ident[EI_CLASS] != ELFCLASS32 ||
        e.e_type != ET_DYN) {
        a->erreur = "not a 32-bit ELF shared library";
        return false;
    }
    std::vector<Elf32_Shdr> sections(e.e_shnum);
    // The whole table is read before any section is used, because sh_link may point to a string
    // table that comes later.
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!lit(octets, e.e_shoff + i * sizeof(Elf32_Shdr), &sections[i])) {
            a->erreur = "truncated section table";
            return false;
        }
    std::vector<std::string> necessaires, chemins_recherche;
    std::vector<std::string> indefinis;
    for (const Elf32_Shdr& s : sections) {
        if (s.sh_link >= sections.size()) continue;
        const Elf32_Shdr& chaines = sections[s.sh_link];
        if (s.sh_type == SHT_DYNAMIC) {
            // The bound asks for a whole entry: with 8-byte entries and a size of 20, those at 0
            // and 8 are read and the loop stops at 16.
            for (std::size_t p = s.sh_offset; p + sizeof(Elf32_Dyn) <= s.sh_offset + s.sh_size;
                 p += sizeof(Elf32_Dyn)) {
                Elf32_Dyn d;
                if (!lit(octets, p, &d) || d.d_tag == DT_NULL) break;
                // d_val is a string offset only for the tags tested below. For the others the
                // result is meaningless and is dropped.
                std::string v = chaine(octets, chaines.sh_offset, chaines.sh_size, d.d_un.d_val);
                if (d.d_tag == DT_NEEDED) necessaires.push_back(v);
                if (d.d_tag == DT_RUNPATH || d.d_tag == DT_RPATH) {
                    std::istringstream morceaux(v);
                    std::string dossier;
                    while (std::getline(morceaux, dossier, ':')) {
                        // Replaces the 7 characters of the prefix with the module's folder: for
                        // /opt/m/mod.so, "$ORIGIN/../lib" becomes "/opt/m/../lib".
                        if (dossier.compare(0, 7, "$ORIGIN") == 0) dossier = dossier_de(chemin) + dossier.substr(7);
                        chemins_recherche.push_back(dossier);
                    }
                }
            }
        }
        if (s.sh_type == SHT_DYNSYM) {
            // Starts at the second entry: symbol 0 of an ELF symbol table is reserved and names
            // nothing.
            for (std::size_t p = s.sh_offset + sizeof(Elf32_Sym); p + sizeof(Elf32_Sym) <= s.sh_offset + s.sh_size;
                 p += sizeof(Elf32_Sym)) {
                Elf32_Sym y;
                if (!lit(octets, p, &y)) break;
                // Weak undefined symbols are left out, since the loader accepts them unresolved.
                if (y.st_shndx == SHN_UNDEF && ELF32_ST_BIND(y.st_info) == STB_GLOBAL)
                    indefinis.push_back(chaine(octets, chaines.sh_offset, chaines.sh_size, y.st_name));
            }
        }
    }

    // Each library is looked for beside the module, then in its run path,
    // then where the system's loader looks.
    std::vector<void*> poignees;
    // Stays null when the module does not need the library or it fails to open; every declared
    // name is then recorded as unresolved.
    void* passerelle = nullptr;
    for (const std::string& n : necessaires) {
        Bibliotheque b;
        b.nom = n;
        std::vector<std::string> essais{dossier_de(chemin) + "/" + n};
        for (const std::string& d : chemins_recherche) essais.push_back(d + "/" + n);
        for (const std::string& essai : essais)
            if (existe(essai)) {
                b.ou = essai;
                break;
            }
        // Lazy binding lets a library open even if some function it calls is missing. With no file
        // found above, the bare name leaves the search to the system's loader.
        void* h = dlopen(b.ou.empty() ? n.c_str() : b.ou.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (h && b.ou.empty()) {
            b.ou = n;
            b.systeme = true;
        }
        // A file that exists but does not load counts as missing: an empty path is what the test
        // on all the libraries reads below.
        if (!h) b.ou.clear();
        if (h) poignees.push_back(h);
        if (n == bibliotheque_passerelle) {
            a->passerelle_trouvee = h != nullptr;
            passerelle = h;
        }
        a->bibliotheques.push_back(b);
    }
    // With a library missing, a name that nothing provides may be that
    // library's: the missing library is what is reported.
    bool toutes_trouvees = true;
    for (const Bibliotheque& b : a->bibliotheques) toutes_trouvees = toutes_trouvees && !b.ou.empty();
    for (const std::string& nom : indefinis) {
        // A name with a declaration is looked up through passerelle's handle alone, so another
        // library that happens to export it does not hide its absence.
        if (declaration_de(nom)) {
            Import i;
            i.nom = nom;
            i.resolu = passerelle && dlsym(passerelle, nom.c_str());
            a->imports.push_back(i);
            continue;
        }
        bool trouve = false;
        for (void* h : poignees) trouve = trouve || dlsym(h, nom.c_str());
        // A name that passerelle provides but does not declare (a name the
        // module believes passerelle has) counts as passerelle's.
        if (!trouve && toutes_trouvees) a->non_resolus.push_back(nom);
    }
    // The libraries stay loaded: the module's own load takes them again.
    return true;
}

bool charge_module(const std::string& chemin, const std::string& entree, EntreeModule* fonction, std::string* erreur) {
    // dlopen searches the system's folders for a name without a slash, so "mod.so" becomes
    // "./mod.so" to mean the file in the current folder.
    std::string c = chemin.find('/') == std::string::npos ? "./" + chemin : chemin;
    // RTLD_NOW makes an unresolved name fail here, with a reason to give, and not at the first
    // call to it.
    void* h = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        *erreur = dlerror();
        return false;
    }
    void* f = dlsym(h, entree.c_str());
    if (!f) {
        *erreur = "no entry " + entree;
        return false;
    }
    *fonction = reinterpret_cast<EntreeModule>(f);
    return true;
}

// The first folder that holds the library decides: if that file does not load or lacks the report
// function, the call fails without trying the next folder.
bool charge_verification(ChangeRapport* changer, std::string* chemin, std::string* erreur) {
    char programme[4096];
    // readlink writes no terminating NUL, so the string is built from the length it returns.
    const ssize_t n = readlink("/proc/self/exe", programme, sizeof programme - 1);
    const std::string ici = n > 0 ? dossier_de(std::string(programme, static_cast<std::size_t>(n))) : ".";
    for (const char* dossier : {"/../verification/", "/../lib/verification/", "/verification/"}) {
        const std::string c = ici + dossier + bibliotheque_passerelle;
        if (!existe(c)) continue;
        // Global, and by the same name as the normal build: the module's
        // need for libpasserelle.so is met by this one.
        void* h = dlopen(c.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!h) {
            *erreur = dlerror();
            return false;
        }
        void* f = dlsym(h, "ChangeRapportVerification_x");
        if (!f) {
            *erreur = c + " is not passerelle's checking build";
            return false;
        }
        *changer = reinterpret_cast<ChangeRapport>(f);
        *chemin = c;
        return true;
    }
    *erreur = std::string("no checking build of passerelle (verification/") + bibliotheque_passerelle +
              ") beside the simulator";
    return false;
}

// ---------------------------------------------------------------------------
// Memory counts

namespace {

// These types must match the functions looked up by name below, as the casts from dlsym check
// nothing.
typedef void* (*FonctionAlloc)(unsigned int, uintptr_t);
typedef void* (*FonctionReAlloc)(void*, uintptr_t, unsigned int);
typedef void* (*FonctionFree)(void*);
typedef long (*FonctionVivants)(void);

// Shared by the exported wrappers and the two counting functions. The sizes cover only objects
// allocated through the wrappers while actifs is true.
struct Comptes {
    bool actifs = false;
    long vivants_au_debut = 0;
    std::map<void*, uintptr_t> tailles;  // object -> bytes asked for
    FonctionAlloc alloc = nullptr;
    FonctionReAlloc realloc = nullptr;
    FonctionFree free = nullptr;
    FonctionVivants vivants = nullptr;
};

// Built on first use, so a wrapper called from a library's constructor, before this program's own
// statics are set up, still finds it ready.
Comptes& comptes() {
    static Comptes c;
    return c;
}

// The portable layer's own functions, in the library that passerelle loaded.
void trouve_plateforme() {
    Comptes& c = comptes();
    // A non-null alloc marks the search as done. Until the layer is loaded, each call tries again.
    if (c.alloc) return;
    // RTLD_NOLOAD gives a handle only if the library is already in the process. The lookups must
    // go through that handle: a global search for GlobalAlloc would find this program's wrapper,
    // which would then call itself without end.
    void* h = dlopen(bibliotheque_plateforme, RTLD_LAZY | RTLD_NOLOAD);
    if (!h) return;
    c.alloc = reinterpret_cast<FonctionAlloc>(dlsym(h, "GlobalAlloc"));
    c.realloc = reinterpret_cast<FonctionReAlloc>(dlsym(h, "GlobalReAlloc"));
    c.free = reinterpret_cast<FonctionFree>(dlsym(h, "GlobalFree"));
    c.vivants = reinterpret_cast<FonctionVivants>(dlsym(h, "PlateformeTest_ObjetsVivants"));
}

const unsigned int drapeau_modifie = 0x80;  // GMEM_MODIFY: flags only, no resize

}  // namespace

void commence_comptes() {
    // Must come first: the starting count below needs the layer's counter, which this looks up.
    trouve_plateforme();
    Comptes& c = comptes();
    c.actifs = true;
    c.tailles.clear();
    c.vivants_au_debut = c.vivants ? c.vivants() : 0;
}

// With the layer's counter, the objects are a difference: 5 alive at the start and 8 now give 3.
// Without it, they are the entries left in the map. The bytes come from the map in both cases.
void restes(long* objets, long* octets) {
    Comptes& c = comptes();
    c.actifs = false;
    uintptr_t somme = 0;
    for (const auto& t : c.tailles) somme += t.second;
    *octets = static_cast<long>(somme);
    *objets = c.vivants ? c.vivants() - c.vivants_au_debut : static_cast<long>(c.tailles.size());
}

}  // namespace passerelle_hote

using passerelle_hote::comptes;

// The wrappers that libpasserelle.so binds to: each calls the portable
// layer's own function and notes the object and its size.
extern "C" __attribute__((visibility("default"))) void* GlobalAlloc(unsigned int drapeaux, uintptr_t octets) {
    // Repeated in each wrapper, as a call may arrive before commence_comptes has run.
    passerelle_hote::trouve_plateforme();
    auto& c = comptes();
    if (!c.alloc) return nullptr;
    void* h = c.alloc(drapeaux, octets);
    if (h && c.actifs) c.tailles[h] = octets;
    return h;
}

extern "C" __attribute__((visibility("default"))) void* GlobalReAlloc(void* objet, uintptr_t octets,
                                                                      unsigned int drapeaux) {
    passerelle_hote::trouve_plateforme();
    auto& c = comptes();
    if (!c.realloc) return nullptr;
    void* h = c.realloc(objet, octets, drapeaux);
    // A flags-only call carries no new size: a 100-byte object passed with 0 bytes and 0x80 stays
    // recorded at 100.
    if (h && c.actifs && !(drapeaux & passerelle_hote::drapeau_modifie)) {
        auto it = c.tailles.find(objet);
        // An object that is not in the map was made before counting began, and stays out of it.
        if (it != c.tailles.end()) {
            // Erased before the new entry is written, because an object resized in place keeps its
            // address and the erase would otherwise remove the new size.
            c.tailles.erase(it);
            c.tailles[h] = octets;
        }
    }
    return h;
}

extern "C" __attribute__((visibility("default"))) void* GlobalFree(void* objet) {
    passerelle_hote::trouve_plateforme();
    auto& c = comptes();
    // GlobalFree returns null on success and the object itself on failure, so without the layer
    // the object is handed back as not released.
    if (!c.free) return objet;
    void* r = c.free(objet);
    if (!r) c.tailles.erase(objet);
    return r;
}

// ---------------------------------------------------------------------------
// Crashes

namespace passerelle_hote {

namespace {

const Hote* hote_surveille = nullptr;

const char* nom_signal(int s) {
    switch (s) {
        case SIGSEGV: return "SIGSEGV (segmentation fault)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGFPE: return "SIGFPE (arithmetic exception)";
        case SIGABRT: return "SIGABRT (abort)";
        default: return "signal";
    }
}

void sur_signal(int s, siginfo_t* info, void* contexte) {
    // The instruction pointer saved at the moment of the signal, not the handler's own. REG_EIP
    // exists only on 32-bit x86.
    uintptr_t pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(contexte)->uc_mcontext.gregs[REG_EIP]);
    Dl_info ou;
    char lieu[512];
    // Inside a loaded library the place is given relative to its base, which does not change with
    // the load address: base 0xf7a00000 and pc 0xf7a01234 give "+0x1234". A jump through a null
    // pointer belongs to no library and prints as 0x00000000.
    if (dladdr(reinterpret_cast<void*>(pc), &ou) && ou.dli_fname) {
        const char* nom = std::strrchr(ou.dli_fname, '/');
        std::snprintf(lieu, sizeof lieu, "%s+0x%lx", nom ? nom + 1 : ou.dli_fname,
                      static_cast<unsigned long>(pc - reinterpret_cast<uintptr_t>(ou.dli_fbase)));
    } else {
        std::snprintf(lieu, sizeof lieu, "0x%08lx", static_cast<unsigned long>(pc));
    }
    std::fflush(nullptr);
    char message[1024];
    int n = std::snprintf(message, sizeof message,
                          "passerelle-hote: the module crashed: %s, fault address 0x%08lx, at %s, after request #%ld\n",
                          nom_signal(s), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info->si_addr)), lieu,
                          hote_surveille ? hote_surveille->dernier_numero() : 0L);
    if (n > 0) {
        // snprintf returns the length the full text would have had, so a longer message is cut to
        // the 1023 characters really in the buffer.
        ssize_t ecrits =
            write(2, message,
                  static_cast<std::size_t>(n) < sizeof message ? static_cast<std::size_t>(n) : sizeof message - 1);
        (void)ecrits;
    }
    // Ends at once, without running exit handlers or static destructors in a process whose state
    // is damaged.
    _exit(3);
}

}  // namespace

// Keeps the pointer and reads it at the crash, so the object must live as long as the handler may
// run.
void arme_plantage(const Hote* hote) {
    hote_surveille = hote;
    // Its own stack, so that a stack overflow is reported too.
    static char pile[64 * 1024];
    stack_t s{};
    // The stack is static because the kernel uses it long after this function returns. It is
    // registered for the calling thread.
    s.ss_sp = pile;
    s.ss_size = sizeof pile;
    sigaltstack(&s, nullptr);
    struct sigaction a {};
    a.sa_sigaction = sur_signal;
    // SA_SIGINFO passes the handler the fault address and the saved registers; SA_ONSTACK makes it
    // run on the stack above.
    a.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&a.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &a, nullptr);
}

}  // namespace passerelle_hote
