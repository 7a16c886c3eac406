// Where reports go, and what the system says of an address, on the host
// build.
#include "verification/registre.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace passerelle::verification {

void EcritLigne(const char* ligne) {
    char tampon[700];
    const int n = std::snprintf(tampon, sizeof tampon, "%s\n", ligne);
    if (n > 0) {
        // Nothing to do when standard error is closed.
        ssize_t ecrit =
            write(2, tampon, static_cast<size_t>(n) < sizeof tampon ? static_cast<size_t>(n) : sizeof tampon - 1);
        (void)ecrit;
    }
}

}  // namespace passerelle::verification

namespace passerelle::verification {

namespace {

// A pipe that the kernel copies the bytes into: a range it cannot read gives
// EFAULT, not a fault in this process.
struct Sonde {
    std::mutex verrou;
    int bouts[2] = {-1, -1};
    Sonde() {
        if (pipe2(bouts, O_NONBLOCK | O_CLOEXEC) != 0) bouts[0] = bouts[1] = -1;
    }
};

Sonde& S() {
    static Sonde* sonde = new Sonde;
    return *sonde;
}

}  // namespace

bool Lisible(const void* p, size_t n) {
    Sonde& s = S();
    std::lock_guard<std::mutex> verrou(s.verrou);
    if (s.bouts[1] < 0) return true;  // nothing to ask: taken as readable
    const auto* octets = static_cast<const unsigned char*>(p);
    while (n > 0) {
        unsigned char vidange[256];
        const size_t morceau = n < sizeof vidange ? n : sizeof vidange;
        const ssize_t ecrit = write(s.bouts[1], octets, morceau);
        if (ecrit < 0) return errno != EFAULT;
        ssize_t lu = read(s.bouts[0], vidange, sizeof vidange);
        (void)lu;
        octets += ecrit;
        n -= static_cast<size_t>(ecrit);
    }
    return true;
}

// The mappings of the process, as the system lists them: every byte of the
// range in a writable one.
bool Inscriptible(const void* p, size_t n) {
    std::FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f) return true;  // nothing to ask: taken as writable
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    const uint64_t fin = uint64_t{a} + n;
    char ligne[512];
    bool couvert = false;
    while (std::fgets(ligne, sizeof ligne, f)) {
        unsigned long debut = 0, fin_zone = 0;
        char droits[8] = {};
        if (std::sscanf(ligne, "%lx-%lx %7s", &debut, &fin_zone, droits) != 3) continue;
        if (a < debut || a >= fin_zone) continue;
        if (droits[1] != 'w') break;
        if (fin <= fin_zone) {
            couvert = true;
            break;
        }
        a = static_cast<uintptr_t>(fin_zone);  // the range goes on in the next mapping
    }
    std::fclose(f);
    return couvert;
}

}  // namespace passerelle::verification
