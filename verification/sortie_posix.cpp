// Where reports go, and what the system says of an address, on the host
// build.
#include "verification/garde.h"
#include "verification/registre.h"

#include <fcntl.h>
#include <sys/mman.h>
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

namespace {

// The writable mappings found lately: a name in one of them is asked no
// more (the list of mappings costs tens of microseconds to read).
struct Zones {
    std::mutex verrou;
    uintptr_t debut[8] = {}, fin[8] = {};
    unsigned prochaine = 0;
};

Zones& Z() {
    static Zones* zones = new Zones;
    return *zones;
}

// The mapping that holds a, from the system's list: its end, and whether it
// is writable; false when no mapping holds it.
bool Zone(uintptr_t a, uintptr_t& debut, uintptr_t& fin, bool& ecriture) {
    std::FILE* f = std::fopen("/proc/self/maps", "re");
    if (!f) return false;
    char ligne[512];
    bool trouvee = false;
    while (!trouvee && std::fgets(ligne, sizeof ligne, f)) {
        unsigned long d = 0, e = 0;
        char droits[8] = {};
        if (std::sscanf(ligne, "%lx-%lx %7s", &d, &e, droits) != 3 || a < d || a >= e) continue;
        debut = static_cast<uintptr_t>(d);
        fin = static_cast<uintptr_t>(e);
        ecriture = droits[1] == 'w';
        trouvee = true;
    }
    std::fclose(f);
    return trouvee;
}

}  // namespace

// Every byte of the range in a writable mapping, as the system lists them.
bool Inscriptible(const void* p, size_t n) {
    Zones& z = Z();
    std::lock_guard<std::mutex> verrou(z.verrou);
    uint64_t a = reinterpret_cast<uintptr_t>(p);
    const uint64_t fin = a + n;
    while (a < fin) {
        bool connue = false;
        for (unsigned i = 0; i < 8 && !connue; ++i) {
            if (a >= z.debut[i] && a < z.fin[i]) {
                a = z.fin[i];
                connue = true;
            }
        }
        if (connue) continue;
        uintptr_t debut = 0, fin_zone = 0;
        bool ecriture = false;
        if (!Zone(static_cast<uintptr_t>(a), debut, fin_zone, ecriture) || !ecriture) return false;
        z.debut[z.prochaine] = debut;
        z.fin[z.prochaine] = fin_zone;
        z.prochaine = (z.prochaine + 1) % 8;
        a = fin_zone;
    }
    return true;
}

}  // namespace passerelle::verification

namespace passerelle::verification {

void* ReservePages(size_t octets) {
    void* p = mmap(nullptr, octets, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool OuvrePages(void* debut, size_t octets) { return mprotect(debut, octets, PROT_READ | PROT_WRITE) == 0; }

bool FermePages(void* debut, size_t octets) { return mprotect(debut, octets, PROT_NONE) == 0; }

bool LisiblesSeulement(void* debut, size_t octets) { return mprotect(debut, octets, PROT_READ) == 0; }

void RendPages(void* debut, size_t octets) {
    // Private anonymous pages read as zero once given back.
    madvise(debut, octets, MADV_DONTNEED);
    mprotect(debut, octets, PROT_NONE);
}

}  // namespace passerelle::verification
