// A module that breaks its host in every way a real one can, one entry
// each (--entry NAME): the simulator must end each run with its status and
// say what happened.
#include "commun.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

// The pointer is volatile as well as its target, so the compiler must load it at each use and
// cannot assume it is null and drop the store.
volatile long* volatile nul = nullptr;
// Starts at 0, which keeps the recursion test in profond true; being volatile, it also keeps the
// counting loop in Boucle from being optimised away.
volatile long compteur = 0;

// Each frame holds at least 512 bytes, so 1 MiB of stack lasts at most 2048 calls. The addition
// after the inner call keeps that frame in use, and the volatile test hides from the compiler that
// the recursion has no end.
long PASSERELLE_CDECL profond(long n) {
    volatile char tampon[512];
    tampon[0] = static_cast<char>(n);
    if (compteur >= 0) return profond(n + 1) + tampon[0];
    return 0;
}

#if defined(_WIN32)
LONG WINAPI filtre_du_module(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

DWORD WINAPI fil_qui_plante(void*) {
    *nul = 2;
    return 0;
}

void dans_un_fil() {
    HANDLE fil = CreateThread(nullptr, 0, fil_qui_plante, nullptr, 0, nullptr);
    // Keeps the entry from returning before the thread has faulted.
    WaitForSingleObject(fil, INFINITE);
}
#else
// Ends with status 0, so the exit status alone looks like a success; _exit also skips the atexit
// handlers.
void sur_faute_du_module(int) { _exit(0); }

void* fil_qui_plante(void*) {
    *nul = 2;
    return nullptr;
}

void dans_un_fil() {
    pthread_t fil;
    pthread_create(&fil, nullptr, fil_qui_plante, nullptr);
    pthread_join(fil, nullptr);
}
#endif

}  // namespace

// Never returns, sending nothing.
MODULE_EXPORT long PASSERELLE_CDECL Boucle(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    for (;;) compteur = compteur + 1;
}

// Never returns, sending requests.
MODULE_EXPORT long PASSERELLE_CDECL BoucleRequetes(TParametres** hote) {
    for (;;) AjouteElementTexte_x(hote, 1, 2, 3);
}

// Leaves through the C runtime with a handle still held, so atexit handlers run although the entry
// never returns.
MODULE_EXPORT long PASSERELLE_CDECL Sortie(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    NewHandle_x(10);
    std::exit(0);
}

MODULE_EXPORT long PASSERELLE_CDECL SortieBrute(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
#if defined(_WIN32)
    ExitProcess(0);
#else
    _exit(0);
#endif
}

// Neither call lets the process run any cleanup: SIGKILL cannot be caught, and TerminateProcess
// does not notify the loaded DLLs.
MODULE_EXPORT long PASSERELLE_CDECL Termine(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), 0);
#else
    kill(getpid(), SIGKILL);
#endif
    return 0;
}

MODULE_EXPORT long PASSERELLE_CDECL Abandon(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    std::abort();
}

MODULE_EXPORT long PASSERELLE_CDECL Exception(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    throw std::runtime_error("the module gives up");
}

MODULE_EXPORT long PASSERELLE_CDECL Pile(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    return profond(0);
}

// Its own handler of faults, which ends the process quietly.
MODULE_EXPORT long PASSERELLE_CDECL Filtre(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
#if defined(_WIN32)
    // Replaces whatever top-level filter the process had set before this call.
    SetUnhandledExceptionFilter(filtre_du_module);
#else
    std::signal(SIGSEGV, sur_faute_du_module);
#endif
    *nul = 1;
    return 0;
}

// The fault happens on a thread other than the one that called the entry, so a handler tied to the
// calling thread does not see it.
MODULE_EXPORT long PASSERELLE_CDECL Fil(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    dans_un_fil();
    return 0;
}

MODULE_EXPORT long PASSERELLE_CDECL Zero(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    // Volatile, so the call really goes through the null address: the fault is in fetching code,
    // not in writing data.
    long(PASSERELLE_CDECL* volatile f)(TParametres**) = nullptr;
    return f(hote);
}

// Writes over the heap's own bookkeeping, then crashes.
MODULE_EXPORT long PASSERELLE_CDECL Tas(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    char* p = static_cast<char*>(std::malloc(16));
    volatile char* octets = p;
    // Covers 64 bytes before the 16-byte block and 176 after it (indices 16 to 191).
    for (int i = -64; i < 192; ++i) octets[i] = 0x5A;
    std::free(p);
    *nul = 1;
    return 0;
}

// Requests with lengths that no allocation could hold, then a sound one.
MODULE_EXPORT long PASSERELLE_CDECL Longueurs(TParametres** hote) {
    static char texte[] = "abc";
    const long longueurs[] = {0x7FFFFFFF, 0x40000000, 0x3FFFFFFF};
    for (long n : longueurs) {
        TParametres bloc;
        EffaceBlocParametres(&bloc);
        // The slot carries the address as a long, so the address must fit in one.
        bloc.Emplacement[1] = static_cast<long>(reinterpret_cast<uintptr_t>(texte));
        bloc.Emplacement[2] = n;
        appelle_hote(hote, PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT, &bloc);
    }
    InsereTexteDirect_x(hote, texte, 3);
    return 0;
}

// A request with a context value that is not the host's.
MODULE_EXPORT long PASSERELLE_CDECL Contexte(TParametres** hote) {
    TParametres bloc;
    EffaceBlocParametres(&bloc);
    bloc.Emplacement[1] = 1;
    TRappelHote rappel = reinterpret_cast<TRappelHote>(
        static_cast<uintptr_t>(static_cast<unsigned long>((*hote)->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL])));
    // Only the context is shifted, by 16; the callback address is intact, so the request still
    // reaches the host.
    rappel((*hote)->Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] + 16, PASSERELLE_SELECTEUR_CHANGE_ASPECT, &bloc);
    return 0;
}
