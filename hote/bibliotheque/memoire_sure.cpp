// Copies that test their addresses first, so that a module's bad address is
// reported instead of crashing the host. Windows asks VirtualQuery about each
// region. Linux copies under the simulator's fault handler where it runs, and
// otherwise lets the kernel touch the bytes through a pipe, which fails with
// EFAULT instead of faulting.
#include "copie_gardee.h"
#include "passerelle_hote.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstdio>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace passerelle_hote {

#if defined(_WIN32)

namespace {

bool accessible(const void* adresse, std::size_t n, bool ecriture) {
    uintptr_t debut = reinterpret_cast<uintptr_t>(adresse);
    if (n == 0) return true;
    if (debut + n < debut) return false;
    uintptr_t fin = debut + n;
    while (debut < fin) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(debut), &info, sizeof info) == 0) return false;
        if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS))) return false;
        DWORD p = info.Protect & 0xFF;
        bool lit = p == PAGE_READONLY || p == PAGE_READWRITE || p == PAGE_WRITECOPY || p == PAGE_EXECUTE_READ ||
                   p == PAGE_EXECUTE_READWRITE || p == PAGE_EXECUTE_WRITECOPY;
        bool ecrit =
            p == PAGE_READWRITE || p == PAGE_WRITECOPY || p == PAGE_EXECUTE_READWRITE || p == PAGE_EXECUTE_WRITECOPY;
        if (!(ecriture ? ecrit : lit)) return false;
        uintptr_t suivant = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (suivant <= debut) return false;
        debut = suivant;
    }
    return true;
}

}  // namespace

bool lisible(const void* source, std::size_t n) { return accessible(source, n, false); }

bool copie_sure(void* destination, const void* source, std::size_t n) {
    if (!accessible(source, n, false) || !accessible(destination, n, true)) return false;
    std::memmove(destination, source, n);
    return true;
}

void copies_sous_gestionnaire() {}
bool reprend_copie() { return false; }

#else

namespace {

struct Tube {
    int fd[2] = {-1, -1};
    Tube() {
        if (pipe(fd) == 0) {
            fcntl(fd[0], F_SETFL, O_NONBLOCK);
            fcntl(fd[1], F_SETFL, O_NONBLOCK);
            fcntl(fd[0], F_SETFD, FD_CLOEXEC);
            fcntl(fd[1], F_SETFD, FD_CLOEXEC);
        }
    }
    ~Tube() {
        if (fd[0] >= 0) close(fd[0]);
        if (fd[1] >= 0) close(fd[1]);
    }
    Tube(const Tube&) = delete;
    Tube& operator=(const Tube&) = delete;
    // Empties the pipe of what a failed step left in it.
    void vide() {
        char poubelle[4096];
        while (::read(fd[0], poubelle, sizeof poubelle) > 0) {}
    }
};

// One pipe per thread: copies from several threads never mix their bytes.
Tube& tube() {
    thread_local Tube t;
    return t;
}

// Under valgrind a system call handed an address that cannot be touched is
// itself reported: the address is first looked up in the process's mappings.
bool dans_les_mappages(const void* adresse, std::size_t n, bool ecriture) {
#if defined(RUNNING_ON_VALGRIND)
    if (!RUNNING_ON_VALGRIND || n == 0) return true;
    uintptr_t debut = reinterpret_cast<uintptr_t>(adresse);
    if (debut + n < debut) return false;
    uintptr_t fin = debut + n;
    std::FILE* f = std::fopen("/proc/self/maps", "r");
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
#else
    (void)adresse;
    (void)n;
    (void)ecriture;
    return true;
#endif
}

}  // namespace

bool lisible(const void* source, std::size_t n) {
    if (reinterpret_cast<uintptr_t>(source) + n < reinterpret_cast<uintptr_t>(source)) return false;
    // A page at a time through a buffer of its own: nothing is allocated.
    char tampon[4096];
    for (std::size_t fait = 0; fait < n; fait += sizeof tampon) {
        const std::size_t morceau = n - fait < sizeof tampon ? n - fait : sizeof tampon;
        if (!copie_sure(tampon, static_cast<const char*>(source) + fait, morceau)) return false;
    }
    return true;
}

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

bool copie_gardee(void* destination, const void* source, std::size_t n) {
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

void copies_sous_gestionnaire() {
#if defined(RUNNING_ON_VALGRIND)
    if (RUNNING_ON_VALGRIND) return;
#endif
    if (!kSousSanitizer) sous_gestionnaire.store(true);
}

bool reprend_copie() {
    sigjmp_buf* const p = reprise;
    if (!p) return false;
    reprise = nullptr;
    siglongjmp(*p, 1);
}

bool copie_sure(void* destination, const void* source, std::size_t n) {
    if (reinterpret_cast<uintptr_t>(source) + n < reinterpret_cast<uintptr_t>(source) ||
        reinterpret_cast<uintptr_t>(destination) + n < reinterpret_cast<uintptr_t>(destination))
        return false;
    if (sous_gestionnaire.load(std::memory_order_relaxed)) return copie_gardee(destination, source, n);
    if (!dans_les_mappages(source, n, false) || !dans_les_mappages(destination, n, true)) return false;
    Tube& t = tube();
    if (t.fd[0] < 0) return false;
    const char* s = static_cast<const char*>(source);
    char* d = static_cast<char*>(destination);
    while (n > 0) {
        // Up to a page at a time: the pipe takes it whole.
        std::size_t morceau = n < 4096 ? n : 4096;
        // The system calls themselves: a sanitizer's wrappers of read and
        // write would judge the module's bytes before the kernel does.
        ssize_t ecrits = syscall(SYS_write, t.fd[1], s, morceau);
        if (ecrits <= 0) {
            t.vide();
            return false;
        }
        std::size_t m = static_cast<std::size_t>(ecrits);
        ssize_t lus = syscall(SYS_read, t.fd[0], d, m);
        if (lus < 0 || static_cast<std::size_t>(lus) != m) {
            t.vide();
            return false;
        }
        s += m;
        d += m;
        n -= m;
    }
    return true;
}

#endif

}  // namespace passerelle_hote
