// The simulator's system calls on Linux: a module is a shared library loaded
// with dlopen; the import check reads its ELF dynamic section; passerelle's
// memory is counted by the portable layer and by wrappers of the three global
// memory calls, which this program exports so that libpasserelle.so binds to
// them first; a crash is a signal.
#include "lecteur_elf.h"
#include "memoire_sure.h"
#include "module.h"
#include "passerelle_hote.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace passerelle_hote {

using passerelle::CopiesSousGestionnaire;
using passerelle::ReprendCopie;

const char kBibliothequePasserelle[] = "libpasserelle.so";
const char* const kDossiersVerification[] = {"/../verification/", "/../lib/verification/", "/verification/"};
const std::size_t kNbDossiersVerification = sizeof kDossiersVerification / sizeof kDossiersVerification[0];
const char* const kDossiersEnregistrement[] = {"/../enregistrement/", "/../lib/enregistrement/", "/enregistrement/"};
const std::size_t kNbDossiersEnregistrement = sizeof kDossiersEnregistrement / sizeof kDossiersEnregistrement[0];

std::vector<std::string> arguments_du_programme(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool ouvre_en_lecture(const std::string& chemin, std::ifstream* f, std::ios::openmode mode) {
    f->open(chemin, mode);
    return f->is_open();
}

bool existe(const std::string& chemin) { return access(chemin.c_str(), F_OK) == 0; }

std::string dossier_programme() {
    char programme[4096];
    const ssize_t n = readlink("/proc/self/exe", programme, sizeof programme - 1);
    return n > 0 ? dossier_de(std::string(programme, static_cast<std::size_t>(n))) : ".";
}

namespace {

const char bibliotheque_plateforme[] = "libpasserelle_plateforme.so";

using elf::Besoins;

// Reads the file as a 32-bit ELF shared library (lecteur_elf.cpp reads the
// bytes); false with the reason.
bool lit_elf(const std::string& chemin, Besoins* b, std::string* erreur) {
    std::string octets;
    if (!lit_fichier(chemin, &octets)) {
        *erreur = "cannot open the file";
        return false;
    }
    return elf::lit_elf(octets.data(), octets.size(), dossier_de(chemin), b, erreur);
}

// Sorts the names the module leaves undefined: passerelle's imports, and
// the names that no library it needs provides.
void classe_indefinis(const std::vector<std::string>& indefinis, const std::vector<void*>& poignees, void* passerelle,
                      Analyse* a) {
    // With a library missing, a name that nothing provides may be that
    // library's: the missing library is what is reported.
    bool toutes_trouvees = true;
    for (const Bibliotheque& b : a->bibliotheques) toutes_trouvees = toutes_trouvees && !b.ou.empty();
    for (const std::string& nom : indefinis) {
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
}

}  // namespace

bool analyse_module(const std::string& chemin, Analyse* a) {
    a->passerelle = kBibliothequePasserelle;
    Besoins besoins;
    if (!lit_elf(chemin, &besoins, &a->erreur)) return false;
    const std::vector<std::string>& necessaires = besoins.necessaires;
    const std::vector<std::string>& chemins_recherche = besoins.chemins_recherche;

    // Each library is looked for beside the module, then in its run path,
    // then where the system's loader looks.
    std::vector<void*> poignees;
    void* passerelle = nullptr;
    for (const std::string& n : necessaires) {
        Bibliotheque b;
        b.nom = n;
        std::vector<std::string> essais{dossier_de(chemin) + "/" + n};
        // passerelle beside the simulator first: the run preloads that one.
        if (n == kBibliothequePasserelle) essais.insert(essais.begin(), dossier_programme() + "/" + n);
        for (const std::string& d : chemins_recherche) essais.push_back(d + "/" + n);
        for (const std::string& essai : essais)
            if (existe(essai)) {
                b.ou = essai;
                break;
            }
        void* h = dlopen(b.ou.empty() ? n.c_str() : b.ou.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (h && b.ou.empty()) {
            b.ou = n;
            b.systeme = true;
        }
        // Found, but its own needs do not resolve: the loader says which.
        if (!h && !b.ou.empty()) b.pourquoi = dlerror();
        if (!h) b.ou.clear();
        if (h) poignees.push_back(h);
        if (n == kBibliothequePasserelle) {
            a->passerelle_trouvee = h != nullptr;
            passerelle = h;
        }
        a->bibliotheques.push_back(b);
    }
    classe_indefinis(besoins.indefinis, poignees, passerelle, a);
    // The libraries stay loaded: the module's own load takes them again.
    return true;
}

// The loader cannot refuse a module once its constructors run; a probe runs
// on the thread it names, where the loader's lookup may be asked.
bool chargement_refuse() { return false; }
// The module needs the library: the loader keeps it while the module is loaded.
bool passerelle_chargee() { return true; }
bool decrit_sans_chargeur(const void*, char*, std::size_t) { return false; }

bool charge_module(const std::string& chemin, const std::string& entree, EntreeModule* fonction, std::string* erreur) {
    std::string c = chemin.find('/') == std::string::npos ? "./" + chemin : chemin;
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

bool ouvre_verification(const std::string& chemin, ChangeRapport* changer, std::string* erreur) {
    // Global, and by the same name as the normal build: the module's need for
    // libpasserelle.so is met by this one.
    void* h = dlopen(chemin.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!h) {
        *erreur = dlerror();
        return false;
    }
    void* f = dlsym(h, "ChangeRapportVerification_x");
    if (!f) {
        *erreur = chemin + " is not passerelle's checking build";
        return false;
    }
    *changer = reinterpret_cast<ChangeRapport>(f);
    note_appel_en_cours(reinterpret_cast<AppelEnCours>(dlsym(h, "AppelEnCoursVerification_x")));
    note_decrit_acces(reinterpret_cast<DecritAcces>(dlsym(h, "DecritAccesVerification_x")));
    return true;
}

// ---------------------------------------------------------------------------
// Memory hooks

namespace {

typedef void* (*FonctionAlloc)(unsigned int, uintptr_t);
typedef void* (*FonctionReAlloc)(void*, uintptr_t, unsigned int);
typedef void* (*FonctionFree)(void*);

// The portable layer's own functions, in the library that passerelle loaded.
struct Plateforme {
    FonctionAlloc alloc = nullptr;
    FonctionReAlloc realloc = nullptr;
    FonctionFree free = nullptr;
};

Plateforme plateforme_chargee;

const Plateforme& plateforme() {
    Plateforme& p = plateforme_chargee;
    if (p.alloc) return p;
    void* h = dlopen(bibliotheque_plateforme, RTLD_LAZY | RTLD_NOLOAD);
    if (!h) return p;
    p.realloc = reinterpret_cast<FonctionReAlloc>(dlsym(h, "GlobalReAlloc"));
    p.free = reinterpret_cast<FonctionFree>(dlsym(h, "GlobalFree"));
    p.alloc = reinterpret_cast<FonctionAlloc>(dlsym(h, "GlobalAlloc"));
    return p;
}

}  // namespace

void installe_compteurs() { plateforme(); }

void oublie_compteurs() { plateforme_chargee = Plateforme(); }

namespace {

// Closes a library until the loader lets it go (each open taken back twice:
// its own and one of the count); false when it stays.
bool ferme(const std::string& nom) {
    for (int i = 0; i < 16; ++i) {
        void* h = dlopen(nom.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return true;
        dlclose(h);
        dlclose(h);
    }
    return false;
}

}  // namespace

bool decharge(const std::string& module, std::string* reste) {
    oublie_compteurs();
    const std::string m = module.find('/') == std::string::npos ? "./" + module : module;
    if (!ferme(m)) *reste = module;
    if (!ferme(kBibliothequePasserelle)) *reste += (reste->empty() ? "" : ", ") + std::string(kBibliothequePasserelle);
    return reste->empty();
}

}  // namespace passerelle_hote

// The wrappers that libpasserelle.so binds to: each calls the portable
// layer's own function and notes the object and its size.
extern "C" __attribute__((visibility("default"))) void* GlobalAlloc(unsigned int drapeaux, uintptr_t octets) {
    const auto& p = passerelle_hote::plateforme();
    if (!p.alloc) return nullptr;
    void* h = p.alloc(drapeaux, octets);
    if (h) passerelle_hote::note_allocation(h, octets, drapeaux);
    return h;
}

extern "C" __attribute__((visibility("default"))) void* GlobalReAlloc(void* objet, uintptr_t octets,
                                                                      unsigned int drapeaux) {
    const auto& p = passerelle_hote::plateforme();
    if (!p.realloc) return nullptr;
    void* h = p.realloc(objet, octets, drapeaux);
    if (h) passerelle_hote::note_reallocation(objet, h, octets, drapeaux);
    return h;
}

extern "C" __attribute__((visibility("default"))) void* GlobalFree(void* objet) {
    const auto& p = passerelle_hote::plateforme();
    if (!p.free) return objet;
    void* r = p.free(objet);
    if (!r) passerelle_hote::note_liberation(objet);
    return r;
}

// ---------------------------------------------------------------------------
// Fault handler

namespace passerelle_hote {

namespace {

const char* nom_signal(int s) {
    switch (s) {
        case SIGSEGV: return "SIGSEGV (segmentation fault)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGFPE: return "SIGFPE (arithmetic exception)";
        case SIGABRT: return "SIGABRT (abort)";
        case SIGKILL: return "SIGKILL (killed)";
        default: return "signal";
    }
}

void sur_signal(int s, siginfo_t* info, void* contexte) {
    // A fault in the host's copy of a module's bytes: that copy fails.
    if ((s == SIGSEGV || s == SIGBUS) && ReprendCopie()) return;
    const uintptr_t pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(contexte)->uc_mcontext.gregs[REG_EIP]);
    char quoi[600];
    // The page fault's error code says whether the access wrote.
    const bool ecriture = (static_cast<ucontext_t*>(contexte)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    if (s == SIGABRT)
        std::snprintf(quoi, sizeof quoi, "%s", nom_signal(s));
    else if ((s == SIGSEGV || s == SIGBUS) && decrit_acces(info->si_addr, ecriture, quoi, sizeof quoi))
        ;  // a block of the checking build's: said as such
    else
        std::snprintf(quoi, sizeof quoi, "%s, fault address 0x%08lx", nom_signal(s),
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info->si_addr)));
    const auto sp = static_cast<uintptr_t>(static_cast<ucontext_t*>(contexte)->uc_mcontext.gregs[REG_ESP]);
    rapporte_plantage(quoi, reinterpret_cast<const void*>(pc), sp);
}

void sur_sonde(int, siginfo_t*, void* contexte) {
    const uintptr_t pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(contexte)->uc_mcontext.gregs[REG_EIP]);
    const auto sp = static_cast<uintptr_t>(static_cast<ucontext_t*>(contexte)->uc_mcontext.gregs[REG_ESP]);
    rapporte_sonde(reinterpret_cast<const void*>(pc), true, sp);
}

void installe(int signal, void (*gestionnaire)(int, siginfo_t*, void*)) {
    struct sigaction a {};
    a.sa_sigaction = gestionnaire;
    a.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&a.sa_mask);
    sigaction(signal, &a, nullptr);
}

}  // namespace

void installe_gestionnaire() {
    // Its own stack, so that a stack overflow is reported too.
    static char pile[64 * 1024];
    stack_t s{};
    s.ss_sp = pile;
    s.ss_size = sizeof pile;
    sigaltstack(&s, nullptr);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) installe(sig, sur_signal);
    CopiesSousGestionnaire();
}

namespace {

// Run when the thread that holds a value of the key ends, even by pthread_exit.
void fin_du_fil(void*) { rapporte_fin_du_fil(); }

}  // namespace

void installe_sonde(const std::string&) {
    installe(SIGUSR1, sur_sonde);
    static pthread_key_t cle;
    static char marque;
    if (pthread_key_create(&cle, fin_du_fil) == 0) pthread_setspecific(cle, &marque);
}

void ecrit_erreur(const char* texte, std::size_t n) {
    // Nothing to do when standard error is closed.
    const ssize_t ecrits = write(2, texte, n);
    (void)ecrits;
}

// The heap's check. glibc keeps the main thread's blocks in one run of
// memory from where the program's break started to where it is now, each
// block headed by its size, with the low bits as flags; a free block's size
// is repeated at the head of the next one. Walking from block to block must
// land exactly on the break: a write past a block breaks the chain. Under a
// sanitizer the allocator is another one, which checks itself.
namespace {

std::uintptr_t debut_tas = 0;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTasGlibc = false;
#else
constexpr bool kTasGlibc = true;
#endif

// One walk; true when the chain holds from debut to fin.
bool chaine_saine(std::uintptr_t debut, std::uintptr_t fin) {
    constexpr std::uintptr_t mot = sizeof(std::size_t), alignement = 16, minimum = 16;
    std::uintptr_t p = debut;
    while ((p + 2 * mot) % alignement != 0) p += mot;
    while (p < fin) {
        if (fin - p < minimum) return false;
        const std::size_t brut = *reinterpret_cast<const std::size_t*>(p + mot);
        const std::uintptr_t taille = brut & ~static_cast<std::uintptr_t>(7);
        // Blocks of this heap are neither mapped apart (2) nor of another
        // arena (4); only the last one, the heap's top, ends on the break
        // (a page's end) rather than on the alignment.
        if ((brut & 6) != 0 || taille < minimum || taille > fin - p) return false;
        if (taille == fin - p) return true;
        if (taille % alignement != 0) return false;
        const std::uintptr_t suivant = p + taille;
        if (fin - suivant < minimum) return false;
        const std::size_t suivant_brut = *reinterpret_cast<const std::size_t*>(suivant + mot);
        if ((suivant_brut & 1) == 0 && *reinterpret_cast<const std::size_t*>(suivant) != taille) return false;
        p = suivant;
    }
    return false;
}

}  // namespace

void note_tas() {
    if (!kTasGlibc) return;
    // Where the break started: the start of the [heap] mapping.
    std::ifstream f("/proc/self/maps");
    std::string ligne;
    while (std::getline(f, ligne)) {
        if (ligne.size() < 6 || ligne.compare(ligne.size() - 6, 6, "[heap]") != 0) continue;
        debut_tas = static_cast<std::uintptr_t>(std::strtoul(ligne.c_str(), nullptr, 16));
        return;
    }
}

bool tas_endommage(char* quel, std::size_t n) {
    if (!kTasGlibc || debut_tas == 0) return false;
    // Another thread may be changing a block as the walk reads it: only a
    // chain broken on three walks in a row is damage.
    for (int essai = 0; essai < 3; ++essai) {
        const auto fin = reinterpret_cast<std::uintptr_t>(sbrk(0));
        if (fin <= debut_tas || chaine_saine(debut_tas, fin)) return false;
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    std::snprintf(quel, n, "the C runtime's heap, at 0x%08lx", static_cast<unsigned long>(debut_tas));
    return true;
}

void termine(int statut) {
    // The threads that end with the process are not the module's doing.
    note_entree(false);
    _exit(statut);
}

void suspend_fil() {
    for (;;) pause();
}

Canal* ouvre_canal(const std::string& nom) {
    const int fd = std::atoi(nom.c_str());
    if (fd <= 2) return nullptr;
    void* m = mmap(nullptr, sizeof(Canal), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays; the descriptor goes, out of the module's reach.
    close(fd);
    return m == MAP_FAILED ? nullptr : static_cast<Canal*>(m);
}

void patiente(unsigned fois) {
    if (fois < 64) {
        sched_yield();
        return;
    }
    const timespec t{0, 200000};
    nanosleep(&t, nullptr);
}

void sorties_binaires() {}

bool precharge_passerelle() {
    const std::string c = dossier_programme() + "/" + kBibliothequePasserelle;
    return existe(c) && precharge(c);
}

bool precharge(const std::string& chemin) { return dlopen(chemin.c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr; }

bool change_variable(const char* nom, const std::string& valeur) { return setenv(nom, valeur.c_str(), 1) == 0; }

namespace {

// Where a thread asked by SIGUSR2 stood: it writes its own id last.
std::atomic<uintptr_t> lieu_demande{0};
std::atomic<long> fil_repondu{0};

void sur_demande_de_lieu(int, siginfo_t*, void* contexte) {
    lieu_demande.store(static_cast<uintptr_t>(static_cast<ucontext_t*>(contexte)->uc_mcontext.gregs[REG_EIP]));
    fil_repondu.store(static_cast<long>(syscall(SYS_gettid)));
}

const void* lieu_du_fil(pid_t fil) {
    fil_repondu.store(0);
    if (syscall(SYS_tgkill, getpid(), fil, SIGUSR2) != 0) return nullptr;
    for (int i = 0; i < 100 && fil_repondu.load() != fil; ++i) usleep(1000);
    return fil_repondu.load() == fil ? reinterpret_cast<const void*>(lieu_demande.load()) : nullptr;
}

}  // namespace

std::vector<FilVivant> fils_vivants(bool avec_lieux) {
    std::vector<FilVivant> fils;
    static const bool installe_une_fois = (installe(SIGUSR2, sur_demande_de_lieu), true);
    (void)installe_une_fois;
    DIR* d = opendir("/proc/self/task");
    if (!d) return fils;
    const pid_t moi = static_cast<pid_t>(syscall(SYS_gettid));
    std::vector<pid_t> ids;
    while (dirent* e = readdir(d)) {
        const pid_t id = static_cast<pid_t>(std::atoi(e->d_name));
        if (id > 0 && id != moi) ids.push_back(id);
    }
    closedir(d);
    for (pid_t id : ids) fils.push_back({static_cast<unsigned long>(id), avec_lieux ? lieu_du_fil(id) : nullptr});
    return fils;
}

// ---------------------------------------------------------------------------
// The child process

namespace {

// This process's children: their numbers and their programs' names.
std::vector<std::pair<pid_t, std::string>> processus_fils() {
    std::vector<std::pair<pid_t, std::string>> fils;
    DIR* d = opendir("/proc");
    if (!d) return fils;
    const pid_t moi = getpid();
    while (dirent* e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        // Read as a stream: the file's size says 0.
        std::FILE* f = std::fopen(("/proc/" + std::string(e->d_name) + "/stat").c_str(), "re");
        if (!f) continue;
        char ligne[1024];
        const bool lue = std::fgets(ligne, sizeof ligne, f) != nullptr;
        std::fclose(f);
        if (!lue) continue;
        // "pid (name) state ppid ...": the name may hold spaces and brackets.
        const std::string stat(ligne);
        const std::string::size_type ouvre = stat.find('('), ferme = stat.rfind(')');
        if (ouvre == std::string::npos || ferme == std::string::npos || ferme < ouvre) continue;
        int parent = 0;
        char etat = 0;
        if (std::sscanf(stat.c_str() + ferme + 1, " %c %d", &etat, &parent) != 2 || parent != moi) continue;
        fils.emplace_back(pid, stat.substr(ouvre + 1, ferme - ouvre - 1));
    }
    closedir(d);
    return fils;
}

}  // namespace

struct Enfant {
    pid_t pid = -1;
    std::vector<pid_t> fils_avant;  // this process's children before it
    Canal* canal = nullptr;
    bool fini = false;  // reaped: its status is below
    int statut = 0;
};

Enfant* lance_enfant(const std::vector<std::string>& arguments, std::string* erreur) {
    const int fd = memfd_create("passerelle-hote", MFD_CLOEXEC);
    void* m = MAP_FAILED;
    if (fd < 0 || ftruncate(fd, sizeof(Canal)) != 0 ||
        (m = mmap(nullptr, sizeof(Canal), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
        *erreur = std::string("cannot make the channel: ") + std::strerror(errno);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    Canal* canal = static_cast<Canal*>(m);
    prepare_canal(canal, tire_jeton());
    std::vector<std::string> args{"passerelle-hote", "--child", std::to_string(fd), "-"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    // The processes that the child leaves behind become this one's: they can
    // be named and ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t pid = fork();
    if (pid < 0) {
        *erreur = std::string("cannot start a process: ") + std::strerror(errno);
        close(fd);
        munmap(m, sizeof(Canal));
        return nullptr;
    }
    if (pid == 0) {
        // The child ends with the parent, whatever kills the parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // What the module prints stays off the trace.
        dup2(2, 1);
        // Only this process gets the channel's descriptor, which it closes
        // once mapped.
        fcntl(fd, F_SETFD, 0);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fd);
    Enfant* e = new Enfant;
    e->pid = pid;
    e->canal = canal;
    for (const std::pair<pid_t, std::string>& f : processus_fils())
        if (f.first != pid) e->fils_avant.push_back(f.first);
    return e;
}

Canal* canal_de(Enfant* enfant) { return enfant->canal; }

namespace {

// True once the child's process has ended (and been reaped).
bool termine_deja(Enfant* e) {
    if (e->fini) return true;
    int statut = 0;
    pid_t r;
    while ((r = waitpid(e->pid, &statut, WNOHANG)) < 0 && errno == EINTR) {}
    if (r != e->pid) return false;
    e->fini = true;
    e->statut = statut;
    return true;
}

}  // namespace

int attend_trames(Enfant* enfant, long attente_ms) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(attente_ms < 0 ? 0 : attente_ms);
    for (unsigned tour = 0;; ++tour) {
        if (canal_a_lire(enfant->canal)) return 1;
        if (termine_deja(enfant)) return 0;
        if (attente_ms >= 0 && std::chrono::steady_clock::now() >= fin) return -1;
        // Short pauses first: a frame usually follows soon.
        const timespec t{0, tour < 50 ? 20000L : 1000000L};
        nanosleep(&t, nullptr);
    }
}

void sonde_enfant(Enfant* enfant) {
    // To the thread that runs the entry: the child's first.
    if (!enfant->fini) syscall(SYS_tgkill, enfant->pid, enfant->pid, SIGUSR1);
}

void tue_enfant(Enfant* enfant) {
    if (!enfant->fini) kill(enfant->pid, SIGKILL);
}

std::vector<std::string> processus_restants(Enfant* enfant) {
    std::vector<std::string> noms;
    if (!termine_deja(enfant)) return noms;
    for (const std::pair<pid_t, std::string>& f : processus_fils()) {
        // Those that this process had before the child (a shell's <(...))
        // are not the module's.
        bool avant = false;
        for (pid_t p : enfant->fils_avant) avant = avant || p == f.first;
        if (avant) continue;
        noms.push_back(f.second);
        kill(f.first, SIGKILL);
        while (waitpid(f.first, nullptr, 0) < 0 && errno == EINTR) {}
    }
    return noms;
}

std::string attend_enfant(Enfant* enfant, bool* par_exception) {
    int statut = enfant->statut;
    if (!enfant->fini)
        while (waitpid(enfant->pid, &statut, 0) < 0 && errno == EINTR) {}
    munmap(enfant->canal, sizeof(Canal));
    delete enfant;
    *par_exception = WIFSIGNALED(statut);
    if (WIFSIGNALED(statut)) return nom_signal(WTERMSIG(statut));
    return "exit status " + std::to_string(WEXITSTATUS(statut));
}

}  // namespace passerelle_hote
