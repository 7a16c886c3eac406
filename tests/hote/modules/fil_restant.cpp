// Leaves a thread of its own running when the entry returns: ModuleMain's
// spins in the module's code, Dort's waits in the system's.
#include "commun.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

volatile long tours = 0;

void tourne() {
    for (;;) tours = tours + 1;
}

void dort() {
    for (;;) {
#if defined(_WIN32)
        Sleep(1000);
#else
        sleep(1);
#endif
    }
}

#if defined(_WIN32)
DWORD WINAPI lance_tourne(void*) {
    tourne();
    return 0;
}
DWORD WINAPI lance_dort(void*) {
    dort();
    return 0;
}
void demarre(LPTHREAD_START_ROUTINE f) { CloseHandle(CreateThread(nullptr, 0, f, nullptr, 0, nullptr)); }
#else
void* lance_tourne(void*) {
    tourne();
    return nullptr;
}
void* lance_dort(void*) {
    dort();
    return nullptr;
}
void demarre(void* (*f)(void*)) {
    pthread_t fil;
    if (pthread_create(&fil, nullptr, f, nullptr) == 0) pthread_detach(fil);
}
#endif

}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    demarre(lance_tourne);
    return DonneNbAttaches_x(hote);
}

MODULE_EXPORT long PASSERELLE_CDECL Dort(TParametres** hote) {
    demarre(lance_dort);
    return DonneNbAttaches_x(hote);
}
