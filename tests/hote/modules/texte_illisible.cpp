// Inserts five bytes from an address that cannot be read.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    InsereTexteDirect_x(hote, reinterpret_cast<char*>(static_cast<uintptr_t>(0x10)), 5);
    return 0;
}
