// Ranges judged without a fault: Windows asks VirtualQuery about each region;
// Linux lets the kernel touch the bytes, which fails with EFAULT instead of
// faulting.
#include "memoire_sure.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#else
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace passerelle {

namespace {

// The end of the range, in a wider type; false when it wraps.
bool Fin(const void* adresse, std::size_t n, uint64_t& debut, uint64_t& fin) {
    debut = reinterpret_cast<uintptr_t>(adresse);
    fin = debut + n;
    return fin <= uint64_t{UINTPTR_MAX} + 1;
}

}  // namespace

#if defined(_WIN32)

namespace {

constexpr DWORD kLecture = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kEcriture = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Every region of the range committed, not a guard page, with one of the
// rights given. Only the system's list is read: touching a guard page would
// take its guard away from the stack or the module that set it.
bool Droits(const void* adresse, std::size_t n, DWORD droits) {
    uint64_t a = 0, fin = 0;
    if (!Fin(adresse, n, a, fin)) return false;
    while (a < fin) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(a)), &info, sizeof info) == 0)
            return false;
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(info.Protect & droits))
            return false;
        const uint64_t fin_zone = uint64_t{reinterpret_cast<uintptr_t>(info.BaseAddress)} + info.RegionSize;
        if (fin_zone <= a) return false;
        a = fin_zone;
    }
    return true;
}

}  // namespace

bool Lisible(const void* adresse, std::size_t n) { return Droits(adresse, n, kLecture); }

bool Inscriptible(const void* adresse, std::size_t n) { return Droits(adresse, n, kEcriture); }

// The thread inside CopieSure's copy: its fault is the copy's.
thread_local bool copie_en_cours = false;

bool CopieSure(void* destination, const void* source, std::size_t n) {
    if (!Lisible(source, n) || !Inscriptible(destination, n)) return false;
    if (n == 0) return true;
    copie_en_cours = true;
    // The handler reads the flag on this thread: the copy stays between the stores.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memmove(destination, source, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    copie_en_cours = false;
    return true;
}

void CopiesSousGestionnaire() {}
bool CopieEnCours() { return copie_en_cours; }
bool ReprendCopie() { return false; }

#else

namespace {

constexpr uint64_t kPage = 4096;

bool SousValgrind() {
#if defined(RUNNING_ON_VALGRIND)
    return RUNNING_ON_VALGRIND;
#else
    return false;
#endif
}

// Every byte of [debut, fin) in a mapping with the rights asked, from the
// system's list of the process's mappings.
bool DansLesMappages(uint64_t debut, uint64_t fin, bool ecriture) {
    std::FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f) return false;
    char ligne[512];
    while (debut < fin && std::fgets(ligne, sizeof ligne, f)) {
        unsigned long bas = 0, haut = 0;
        char droits[8] = {};
        if (std::sscanf(ligne, "%lx-%lx %7s", &bas, &haut, droits) != 3) continue;
        // The lines come in address order.
        if (debut < bas) break;
        if (debut >= haut) continue;
        if (droits[0] != 'r' || (ecriture && droits[1] != 'w')) break;
        debut = haut;
    }
    std::fclose(f);
    return debut >= fin;
}

// The signal mask call reads its 8 bytes before it judges how: with a how
// that no mask takes, the answer is EFAULT for an unreadable address and
// EINVAL for a readable one, and the mask never changes. No descriptor is
// needed, so a module that closes them all does not blind the check.
bool PageLisible(uint64_t page) {
    const long r = syscall(SYS_rt_sigprocmask, -1, static_cast<uintptr_t>(page), static_cast<void*>(nullptr), 8);
    return r != 0 && errno != EFAULT;
}

// The writable mappings found lately: a range in one of them is asked no
// more (the list of mappings costs tens of microseconds to read).
struct Zones {
    std::mutex verrou;
    uint64_t debut[8] = {}, fin[8] = {};
    unsigned prochaine = 0;
};

Zones& Z() {
    static Zones* zones = new Zones;
    return *zones;
}

// The mapping that holds a, from the system's list; false when none does.
bool Zone(uint64_t a, uint64_t& debut, uint64_t& fin, bool& ecriture) {
    std::FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f) return false;
    char ligne[512];
    bool trouvee = false;
    while (!trouvee && std::fgets(ligne, sizeof ligne, f)) {
        unsigned long d = 0, e = 0;
        char droits[8] = {};
        if (std::sscanf(ligne, "%lx-%lx %7s", &d, &e, droits) != 3 || a < d || a >= e) continue;
        debut = d;
        fin = e;
        ecriture = droits[1] == 'w';
        trouvee = true;
    }
    std::fclose(f);
    return trouvee;
}

// One pipe per thread, which the kernel copies through: copies from several
// threads never mix their bytes.
struct Tube {
    int fd[2] = {-1, -1};
    ino_t noeud = 0;
    Tube() { Ouvre(); }
    ~Tube() {
        if (!Valide()) return;
        close(fd[0]);
        close(fd[1]);
    }
    Tube(const Tube&) = delete;
    Tube& operator=(const Tube&) = delete;
    void Ouvre() {
        struct stat e {};
        if (pipe2(fd, O_NONBLOCK | O_CLOEXEC) != 0 || fstat(fd[0], &e) != 0) fd[0] = fd[1] = -1;
        noeud = e.st_ino;
    }
    // Both ends still this pipe's: a module may close descriptors, and the
    // numbers then name its own files.
    bool Valide() const {
        struct stat a {
        }, b{};
        return fd[0] >= 0 && fstat(fd[0], &a) == 0 && fstat(fd[1], &b) == 0 && S_ISFIFO(a.st_mode) &&
               a.st_ino == noeud && b.st_ino == noeud;
    }
    // Empties the pipe of what a failed step left in it.
    void Vide() const {
        char poubelle[4096];
        while (::read(fd[0], poubelle, sizeof poubelle) > 0) {}
    }
};

Tube& T() {
    thread_local Tube t;
    return t;
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSousSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSousSanitizer = true;
#else
constexpr bool kSousSanitizer = false;
#endif
#else
constexpr bool kSousSanitizer = false;
#endif

std::atomic<bool> sous_gestionnaire{false};
// The point that the fault handler takes the thread's copy back to.
thread_local sigjmp_buf* volatile reprise = nullptr;

bool CopieGardee(void* destination, const void* source, std::size_t n) {
    sigjmp_buf point;
    // The signal mask is not saved (that would be a system call per copy):
    // after a fault the handler's signals are unblocked by hand.
    if (sigsetjmp(point, 0) != 0) {
        reprise = nullptr;
        sigset_t s;
        sigemptyset(&s);
        sigaddset(&s, SIGSEGV);
        sigaddset(&s, SIGBUS);
        pthread_sigmask(SIG_UNBLOCK, &s, nullptr);
        return false;
    }
    reprise = &point;
    // The handler reads reprise: the copy stays between the two stores.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memmove(destination, source, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    reprise = nullptr;
    return true;
}

}  // namespace

bool Lisible(const void* adresse, std::size_t n) {
    uint64_t debut = 0, fin = 0;
    if (!Fin(adresse, n, debut, fin)) return false;
    if (n == 0) return true;
    // Under valgrind a system call handed an address that cannot be touched
    // is itself reported: the list of mappings answers instead.
    if (SousValgrind()) return DansLesMappages(debut, fin, false);
    bool lisible = true;
    if (sous_gestionnaire.load(std::memory_order_relaxed)) {
        // Under the fault handler: one byte of each page read, no system call.
        char octet;
        for (uint64_t page = debut & ~(kPage - 1); lisible && page < fin; page += kPage) {
            const uint64_t a = page < debut ? debut : page;
            lisible = CopieGardee(&octet, reinterpret_cast<const void*>(static_cast<uintptr_t>(a)), 1);
        }
        return lisible;
    }
    const int erreur = errno;
    // Rights go by page: one probe at the start of each page of the range.
    for (uint64_t page = debut & ~(kPage - 1); lisible && page < fin; page += kPage) lisible = PageLisible(page);
    errno = erreur;
    return lisible;
}

bool Inscriptible(const void* adresse, std::size_t n) {
    uint64_t a = 0, fin = 0;
    if (!Fin(adresse, n, a, fin)) return false;
    if (SousValgrind()) return DansLesMappages(a, fin, true);
    Zones& z = Z();
    std::lock_guard<std::mutex> verrou(z.verrou);
    while (a < fin) {
        bool connue = false;
        for (unsigned i = 0; i < 8 && !connue; ++i) {
            if (a >= z.debut[i] && a < z.fin[i]) {
                a = z.fin[i];
                connue = true;
            }
        }
        if (connue) continue;
        uint64_t debut = 0, fin_zone = 0;
        bool ecriture = false;
        if (!Zone(a, debut, fin_zone, ecriture) || !ecriture) return false;
        z.debut[z.prochaine] = debut;
        z.fin[z.prochaine] = fin_zone;
        z.prochaine = (z.prochaine + 1) % 8;
        a = fin_zone;
    }
    return true;
}

void CopiesSousGestionnaire() {
    if (!kSousSanitizer && !SousValgrind()) sous_gestionnaire.store(true);
}

bool CopieEnCours() { return reprise != nullptr; }

bool ReprendCopie() {
    sigjmp_buf* const p = reprise;
    if (!p) return false;
    reprise = nullptr;
    siglongjmp(*p, 1);
}

bool CopieSure(void* destination, const void* source, std::size_t n) {
    uint64_t debut = 0, fin = 0;
    if (!Fin(source, n, debut, fin) || !Fin(destination, n, debut, fin)) return false;
    if (n > 0 && sous_gestionnaire.load(std::memory_order_relaxed)) return CopieGardee(destination, source, n);
    if (SousValgrind() && (!Lisible(source, n) || !Inscriptible(destination, n))) return false;
    Tube& t = T();
    const int erreur = errno;
    // A pipe closed by the module is left as it is, and another one made.
    if (!t.Valide()) t.Ouvre();
    if (t.fd[0] < 0) {
        errno = erreur;
        return false;
    }
    const char* s = static_cast<const char*>(source);
    char* d = static_cast<char*>(destination);
    bool copiee = true;
    while (copiee && n > 0) {
        // Up to a page at a time: the pipe takes it whole. The system calls
        // themselves: a sanitizer's wrappers of read and write would judge
        // the module's bytes before the kernel does.
        const std::size_t morceau = n < kPage ? n : kPage;
        const long ecrits = syscall(SYS_write, t.fd[1], s, morceau);
        const std::size_t m = ecrits > 0 ? static_cast<std::size_t>(ecrits) : 0;
        const long lus = m > 0 ? syscall(SYS_read, t.fd[0], d, m) : -1;
        copiee = lus >= 0 && static_cast<std::size_t>(lus) == m;
        s += m;
        d += m;
        n -= m;
    }
    if (!copiee) t.Vide();
    errno = erreur;
    return copiee;
}

#endif

}  // namespace passerelle
