// The channel benchmark's baseline: a child process writes N frames of 60
// bytes to its parent through a pipe, one write each, and the parent reads
// them all. `bench_tube N` prints nothing; the caller times it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Must stay at least sizeof(long), since each frame starts with its index copied over the filler.
const std::size_t kTrame = 60;

#if defined(_WIN32)

int ecrit_trames(HANDLE tube, long n) {
    char trame[kTrame];
    std::memset(trame, 'x', sizeof trame);
    for (long i = 0; i < n; ++i) {
        std::memcpy(trame, &i, sizeof i);
        DWORD ecrits = 0;
        // A short write counts as failure too, so a frame is never continued by a second call.
        if (!WriteFile(tube, trame, sizeof trame, &ecrits, nullptr) || ecrits != sizeof trame) return 1;
    }
    return 0;
}

int parent(long n) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE lecture = nullptr, ecriture = nullptr;
    if (!CreatePipe(&lecture, &ecriture, &sa, 1 << 16)) return 1;
    // Both ends were created inheritable; the child must get the write end alone.
    SetHandleInformation(lecture, HANDLE_FLAG_INHERIT, 0);
    char programme[MAX_PATH];
    const DWORD lg = GetModuleFileNameA(nullptr, programme, sizeof programme);
    // The child finds the handle under the same value because it inherits it, so the number can
    // travel as text. Two arguments after the program name give argc 3, which main takes as the
    // child's case.
    std::string ligne = "\"" + std::string(programme, lg) + "\" " + std::to_string(n) + " " +
                        std::to_string(reinterpret_cast<uintptr_t>(ecriture));
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(programme, &ligne[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return 1;
    // While the parent holds a write end, the pipe never reports its end and the read loop below
    // would block forever.
    CloseHandle(ecriture);
    static char tampon[65536];
    unsigned long long total = 0;
    DWORD lus = 0;
    while (ReadFile(lecture, tampon, sizeof tampon, &lus, nullptr) && lus > 0) total += lus;
    WaitForSingleObject(pi.hProcess, INFINITE);
    return total == static_cast<unsigned long long>(n) * kTrame ? 0 : 1;
}

#else

int ecrit_trames(int tube, long n) {
    char trame[kTrame];
    std::memset(trame, 'x', sizeof trame);
    for (long i = 0; i < n; ++i) {
        std::memcpy(trame, &i, sizeof i);
        if (write(tube, trame, sizeof trame) != static_cast<ssize_t>(sizeof trame)) return 1;
    }
    return 0;
}

int parent(long n) {
    int tube[2];
    if (pipe(tube) != 0) return 1;
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        close(tube[0]);
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(ecrit_trames(tube[1], n));
    }
    // Without this, read would never return 0 after the child exits.
    close(tube[1]);
    static char tampon[65536];
    unsigned long long total = 0;
    ssize_t lus;
    while ((lus = read(tube[0], tampon, sizeof tampon)) > 0) total += static_cast<unsigned long long>(lus);
    int statut = 0;
    waitpid(pid, &statut, 0);
    // The child's status is not consulted: a child that stops early shows as a short total. For N
    // = 1000, exactly 60000 bytes must arrive.
    return total == static_cast<unsigned long long>(n) * kTrame ? 0 : 1;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tube N\n");
        return 2;
    }
    // Text that is not a number gives 0: no frames, a total of 0, and success.
    const long n = std::atol(argv[1]);
#if defined(_WIN32)
    // The child: its pipe end's handle value comes second.
    if (argc == 3)
        return ecrit_trames(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoul(argv[2], nullptr, 10))), n);
#endif
    return parent(n);
}
