// Where reports go, and the guarded pages, on the host build.
#include "verification/garde.h"
#include "verification/registre.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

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

void* ReservePages(size_t octets) {
    void* p = mmap(nullptr, octets, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool OuvrePages(void* debut, size_t octets) { return mprotect(debut, octets, PROT_READ | PROT_WRITE) == 0; }
void RendPages(void* debut, size_t octets) {
    // A fresh inaccessible mapping in their place: their memory goes, and
    // they read as zero when opened again.
    mmap(debut, octets, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

}  // namespace passerelle::verification
