// Writes far past a small block of its own, over the heads of the blocks
// that follow, then returns; built with TAS_SUITE, it goes on allocating
// and releasing over the damage first.
#include "commun.h"

#include <stdlib.h>

// Kept where the compiler cannot drop the blocks or the writes.
static char* volatile blocs[8];

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres**) {
    for (int i = 0; i < 8; ++i) blocs[i] = static_cast<char*>(malloc(24));
    volatile char* octets = blocs[0];
    for (int i = 0; i < 600; ++i) octets[i] = 0x5A;
#if defined(TAS_SUITE)
    {
        for (int i = 0; i < 200; ++i) {
            void* p = malloc(static_cast<size_t>(16 + i % 64));
            free(p);
        }
        for (int i = 1; i < 8; ++i) free(blocs[i]);
    }
#endif
    return 42;
}
