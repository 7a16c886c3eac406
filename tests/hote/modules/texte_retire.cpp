// Sends a large text for insertion while a thread of its own unmaps it, at
// a moment found by halving: a round whose text the host took moves the next
// unmap earlier, one refused moves it later, so that the rounds close in on
// the host's copy of the bytes. The last round sends the text once unmapped.
#include "commun.h"

#include <atomic>
#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace {

const unsigned long kTaille = 2UL << 20;

char* projette() {
#if defined(_WIN32)
    return static_cast<char*>(VirtualAlloc(nullptr, kTaille, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
#else
    void* p = mmap(nullptr, kTaille, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
#endif
}

void retire(char* p) {
#if defined(_WIN32)
    VirtualFree(p, 0, MEM_RELEASE);
#else
    munmap(p, kTaille);
#endif
}

void insere(TParametres** hote, char* texte) {
    TParametres bloc{};
    bloc.Emplacement[1] = static_cast<long>(reinterpret_cast<uintptr_t>(texte));
    bloc.Emplacement[2] = static_cast<long>(kTaille);
    appelle_hote(hote, PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT, &bloc);
}

// Whether the host's text reaches `longueur` bytes: one byte read at its end.
bool atteint(TParametres** hote, unsigned long longueur) {
    char octet = 0;
    TParametres bloc{};
    bloc.Emplacement[1] = static_cast<long>(longueur - 1);
    bloc.Emplacement[2] = static_cast<long>(reinterpret_cast<uintptr_t>(&octet));
    bloc.Emplacement[3] = 1;
    appelle_hote(hote, PASSERELLE_SELECTEUR_DONNE_TEXTE, &bloc);
    return bloc.Emplacement[PASSERELLE_EMPLACEMENT_REPONSE] == 1;
}

char* rempli() {
    char* texte = projette();
    if (texte)
        for (unsigned long i = 0; i < kTaille; ++i) texte[i] = static_cast<char>('a' + i % 26);
    return texte;
}

}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    typedef std::chrono::steady_clock Horloge;
    char* texte = rempli();
    if (!texte) return -1;
    const Horloge::time_point debut = Horloge::now();
    insere(hote, texte);
    Horloge::duration tot = Horloge::duration::zero(), tard = Horloge::now() - debut;
    retire(texte);
    unsigned long longueur = kTaille;
    for (int tour = 0; tour < 14; ++tour) {
        texte = rempli();
        if (!texte) return -1;
        std::atomic<bool> pret{false}, parti{false};
        const Horloge::duration delai = tot + (tard - tot) / 2;
        std::thread fil([&] {
            pret.store(true);
            while (!parti.load()) {}
            const Horloge::time_point fin = Horloge::now() + delai;
            while (Horloge::now() < fin) {}
            retire(texte);
        });
        while (!pret.load()) {}
        parti.store(true);
        insere(hote, texte);
        fil.join();
        if (atteint(hote, longueur + kTaille)) {
            longueur += kTaille;
            tard = delai;
        } else {
            tot = delai;
        }
    }
    // Once unmapped: the host's check before the copy.
    insere(hote, texte);
    return 0;
}
