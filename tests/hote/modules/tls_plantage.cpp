// A module that crashes in a TLS callback while it is loaded, which the
// loader goes on past.
#include "commun.h"

#include <windows.h>

namespace {
volatile long* volatile nul = nullptr;

void NTAPI au_chargement(void*, DWORD raison, void*) {
    if (raison == DLL_PROCESS_ATTACH) *nul = 1;
}
}  // namespace

// The callback's slot in the image's TLS directory, between the C runtime's
// own first and last.
extern "C" {
extern const PIMAGE_TLS_CALLBACK rappel_tls;
__attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK rappel_tls = au_chargement;
}

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres**) { return 0; }
