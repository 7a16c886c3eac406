// Changes what its host's process relies on: the x87 precision, the SSE
// rounding, the current directory.
#include "commun.h"

#if defined(_WIN32)
#include <direct.h>
#define change_dossier _chdir
#else
#include <unistd.h>
#define change_dossier chdir
#endif

MODULE_EXPORT long PASSERELLE_CDECL X87(TParametres**) {
    // Precision to 24 bits.
    unsigned short cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    cw = static_cast<unsigned short>(cw & ~0x0300u);
    __asm__ __volatile__("fldcw %0" : : "m"(cw));
    return 0;
}

MODULE_EXPORT long PASSERELLE_CDECL Mxcsr(TParametres**) {
    // Rounding towards zero.
    unsigned int m = 0;
    __asm__ __volatile__("stmxcsr %0" : "=m"(m));
    m |= 0x6000u;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(m));
    return 0;
}

MODULE_EXPORT long PASSERELLE_CDECL Dossier(TParametres**) { return change_dossier(".."); }

// Changes the x87 precision and puts it back: nothing to report.
MODULE_EXPORT long PASSERELLE_CDECL RemisEnPlace(TParametres** hote) {
    unsigned short avant = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(avant));
    X87(hote);
    __asm__ __volatile__("fldcw %0" : : "m"(avant));
    return 0;
}
