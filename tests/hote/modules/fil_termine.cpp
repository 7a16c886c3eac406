// Sends one request, then ends the thread that runs the entry, which never
// returns.
#include "commun.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
#if defined(_WIN32)
    ExitThread(0);
#else
    pthread_exit(nullptr);
#endif
}
