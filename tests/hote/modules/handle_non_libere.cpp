// Takes a handle of 10 bytes and a pointer block of 20, and releases only the
// pointer block.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres**) {
    char** h = NewHandle_x(10);
    char* p = NewPtr_x(20);
    DisposPtr_x(p);
    return h ? 0 : -1;
}
