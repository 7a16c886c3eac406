// The C runtime's heap as the library reaches it on the host build: the
// library is linked with --wrap=malloc, so that each of its malloc calls
// comes here, where the tests can refuse it. Nothing else is wrapped: the
// library's free goes to the C runtime, as does everyone else's malloc.
#include "interne.h"

#include <stdlib.h>

// The name that the linker's --wrap gives; reserved, as the linker wants it.
extern "C" PLATEFORME_API void* __wrap_malloc(size_t taille) {
    if (posix::FauteTas()) return nullptr;
    return malloc(taille);
}
