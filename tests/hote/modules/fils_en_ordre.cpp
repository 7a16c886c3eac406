// Four threads, started one after the other in the reverse of the order that
// its session recorded them in: thread k sends its two requests with slot 1
// at k and checks the answers that the session gives thread k.
#include "commun.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

TParametres** hote_partage = nullptr;

// The thread's number in, its faults out.
long travaille(long k) {
    long fautes = 0;
    for (long tour = 0; tour < 2; ++tour)
        if (AjouteElementTexte_x(hote_partage, static_cast<short>(k), 10 * k, tour) != 7000 + 10 * k + tour) ++fautes;
    return fautes;
}

#if defined(_WIN32)
DWORD WINAPI fil(void* k) {
    *static_cast<long*>(k) = travaille(*static_cast<long*>(k));
    return 0;
}
#else
void* fil(void* k) {
    *static_cast<long*>(k) = travaille(*static_cast<long*>(k));
    return nullptr;
}
#endif

}  // namespace

// The answers that were not the session's thread's (0 expected).
MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    hote_partage = hote;
    long fautes = 0;
    for (long k = 4; k >= 1; --k) {
        long v = k;
#if defined(_WIN32)
        HANDLE f = CreateThread(nullptr, 0, fil, &v, 0, nullptr);
        WaitForSingleObject(f, INFINITE);
        CloseHandle(f);
#else
        pthread_t f;
        pthread_create(&f, nullptr, fil, &v);
        pthread_join(f, nullptr);
#endif
        fautes += v;
    }
    return fautes;
}
