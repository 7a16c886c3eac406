// Where a call came from, and where reports go, on the host build.
#include "verification/registre.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace passerelle::verification {

bool TrouveModule(const void* adresse, Origine& origine, uintptr_t& base) {
    Dl_info info;
    if (!dladdr(adresse, &info) || !info.dli_fname) return false;
    const char* nom = std::strrchr(info.dli_fname, '/');
    std::snprintf(origine.module, sizeof origine.module, "%s", nom ? nom + 1 : info.dli_fname);
    base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    return true;
}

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
