// A thread that goes on sending requests after the entry returned. Run with
// --repeat 2: the first run's entry starts the thread and returns once it has
// sent one request; during the second run the thread sends three more to the
// first run's host, then stops, and the second entry returns.
#include "commun.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

TParametres** premier_hote = nullptr;
volatile long etape = 0;  // 1: the thread sent its first; 2: the second run; 3: the thread is done

long lit_etape() { return __atomic_load_n(&etape, __ATOMIC_SEQ_CST); }
void passe_a(long e) { __atomic_store_n(&etape, e, __ATOMIC_SEQ_CST); }

void travaille() {
    AjouteElementTexte_x(premier_hote, 2, 0, 0);
    passe_a(1);
    while (lit_etape() < 2) {}
    for (long i = 1; i <= 3; ++i) AjouteElementTexte_x(premier_hote, 2, i, 0);
    passe_a(3);
}

#if defined(_WIN32)
DWORD WINAPI fil(void*) {
    travaille();
    return 0;
}
#else
void* fil(void*) {
    travaille();
    return nullptr;
}
#endif

}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    if (premier_hote) {
        passe_a(2);
        while (lit_etape() < 3) {}
        return 42;
    }
    premier_hote = hote;
#if defined(_WIN32)
    HANDLE h = CreateThread(nullptr, 0, fil, nullptr, 0, nullptr);
    if (!h) return -1;
    CloseHandle(h);
#else
    pthread_t t;
    if (pthread_create(&t, nullptr, fil, nullptr) != 0) return -1;
    pthread_detach(t);
#endif
    while (lit_etape() < 1) {}
    return 42;
}
