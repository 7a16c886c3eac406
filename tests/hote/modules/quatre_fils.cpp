// Four threads that use lists and handles and send requests at the same
// time: every count and sequence number must come out right.
#include "commun.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

const long kTours = 250;

TParametres** hote_partage = nullptr;

long travaille() {
    long fautes = 0;
    for (long i = 0; i < kTours; ++i) {
        void* liste = ListeICreer(4, 2);
        long v = i;
        ListeIAjouteElement(liste, &v);
        char** h = NewHandle_x(16);
        if (!liste || !h || reinterpret_cast<EnteteListeI*>(*static_cast<char**>(liste))->NbElements != 1) ++fautes;
        SetHandleSize_x(h, 64);
        AjouteElementTexte_x(hote_partage, 1, i, 0);
        DisposHandle_x(h);
        DisposHandle_x(static_cast<char**>(liste));
    }
    return fautes;
}

#if defined(_WIN32)
DWORD WINAPI fil(void* fautes) {
    *static_cast<long*>(fautes) = travaille();
    return 0;
}
#else
void* fil(void* fautes) {
    *static_cast<long*>(fautes) = travaille();
    return nullptr;
}
#endif

}  // namespace

// The number of faults the threads saw (0 expected).
MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    hote_partage = hote;
    long fautes[4] = {};
#if defined(_WIN32)
    HANDLE fils[4];
    for (int k = 0; k < 4; ++k) fils[k] = CreateThread(nullptr, 0, fil, &fautes[k], 0, nullptr);
    WaitForMultipleObjects(4, fils, TRUE, INFINITE);
#else
    pthread_t fils[4];
    for (int k = 0; k < 4; ++k) pthread_create(&fils[k], nullptr, fil, &fautes[k]);
    for (pthread_t f : fils) pthread_join(f, nullptr);
#endif
    return fautes[0] + fautes[1] + fautes[2] + fautes[3];
}
