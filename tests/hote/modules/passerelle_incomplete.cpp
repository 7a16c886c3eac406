// A libpasserelle.so that lacks one of the names its module takes from it:
// the pointer blocks, and no handles.
#include "passerelle.h"

#include <cstdlib>

#define EXPORTE __attribute__((visibility("default")))

EXPORTE char* PASSERELLE_CDECL NewPtr_x(long n) { return static_cast<char*>(std::malloc(n > 0 ? n : 1)); }
EXPORTE void PASSERELLE_CDECL DisposPtr_x(char* p) { std::free(p); }
