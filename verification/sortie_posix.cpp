// Where reports go, on the host build.
#include "verification/registre.h"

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
