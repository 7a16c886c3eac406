// A test module that sends every request of the interface and sums what it
// gets back, so that two builds of passerelle can be told apart by its
// result alone. With MODULE_FILS=N it does so from N threads at once, each
// MODULE_TOURS times (1 unless given). With MODULE_PLANTE it ends the
// process at once afterwards: 1 or abort as a module that crashes does, exit
// through the C runtime's exit, termine without any cleanup (TerminateProcess,
// _exit), tue by SIGKILL (the host build). With MODULE_RENDEZ_VOUS=FILE and
// MODULE_PARTENAIRE=OTHER, after its first round it makes FILE and waits for
// OTHER, which another process makes: both then record at once. With
// MODULE_FOURCHE=1 (the host build) a child made by fork after its first
// round sends one round too. With MODULE_ALERTE_NULLE=1 it sends an alert
// with a null text too.
#include "passerelle.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

TParametres** hote_partage = nullptr;
long tours = 1;
bool car = false;

unsigned long DerniereErreurSysteme() {
#if defined(_WIN32)
    return GetLastError();
#else
    return static_cast<unsigned long>(errno);
#endif
}

long Nombre(const char* variable, long defaut) {
    const char* v = std::getenv(variable);
    return v && *v ? std::strtol(v, nullptr, 10) : defaut;
}

unsigned long Toutes(TParametres** hote, long tour) {
    unsigned long somme = 0;
    char texte[40];
    std::snprintf(texte, sizeof texte, "tour %ld \"quoted\"\t\\ \xe9\n", tour);
    long longueur = 0;
    while (texte[longueur]) ++longueur;
    somme += ChangeAspect_x(hote, -2);
    ChangeLimite_x(hote, 70000);
    somme += static_cast<unsigned short>(Alerte_xx(hote, -1, texte));
    // With MODULE_ALERTE_NULLE=1, an alert with a null text: recorded as
    // null, and the host goes on.
    if (Nombre("MODULE_ALERTE_NULLE", 0)) somme += static_cast<unsigned short>(Alerte_xx(hote, 2, nullptr));
    somme += static_cast<unsigned long>(AjouteElementTexte_x(hote, -1, 100000, -3));
    // The last error that the host left: the recording build keeps it.
    somme += DerniereErreurSysteme() * 7;
    somme += static_cast<unsigned long>(AjouteElementIndestructible_x(hote, 1, -2, 3, -4));
    somme += static_cast<unsigned long>(AjouteIdentificateurStory_x(hote, 5, 6, 7));
    somme += static_cast<unsigned long>(AjouteModificateurCaractere_x(hote, static_cast<char>(0xE9), 2, 3, 4));
    somme += static_cast<unsigned long>(DonneDebutProchainBloc_x(hote, 40, -1, 9));
    InsereTexteDirect_x(hote, texte, longueur);
    EnleveEscapeDuTexte_x(hote);
    somme += static_cast<unsigned long>(RemplaceCaratere_x(hote, 1, 2, 3, 4));
    somme += static_cast<unsigned long>(AjouteAbsorbantInvisible_x(hote));
    somme += static_cast<unsigned long>(AjouteCesureInvisible_x(hote, 11, 12));
    AlloueBlocMemoireInitiale_x(hote, 4096);
    somme += static_cast<unsigned long>(AjouteMarqueurSequence_x(hote, 1, 0, 1));
    somme += static_cast<unsigned long>(InsereMarqueurSequence_x(hote, 1, 2, 30, 3));
    somme += static_cast<unsigned long>(ChangeCaractere_x(hote, 21, 22, 23));
    const long attaches = DonneNbAttaches_x(hote);
    for (long k = 0; k <= attaches; ++k) {
        long retour = -1;
        somme += static_cast<unsigned short>(DonneAttache_x(hote, k, &retour));
        somme += static_cast<unsigned long>(retour) * 3;
        somme += static_cast<unsigned long>(DonneAttache2_x(hote, k));
    }
    // The host's text read back in reads of 10 bytes: the host's short
    // windows make each one a refill.
    // With MODULE_CAR=1 the first read is of one byte, through DonneCar: the
    // same request from another export.
    CExtrait extrait(hote);
    for (long p = 0; p < 60; p += 10) {
        if (p == 0 && car) {
            somme = somme * 31 + extrait.DonneCar(0);
            continue;
        }
        const unsigned char* octets = extrait.Donne(p, 10);
        for (long i = 0; i < extrait.Debut + extrait.Longueur - p && i < 10; ++i) somme = somme * 31 + octets[i];
    }
    somme = somme * 31 + extrait.DonneCar(3);
    return somme;
}

// The meeting with another process: this one's file made, the other's
// waited for (30 s at most).
void RendezVous() {
    const char* ici = std::getenv("MODULE_RENDEZ_VOUS");
    const char* autre = std::getenv("MODULE_PARTENAIRE");
    if (!ici || !autre) return;
    if (std::FILE* f = std::fopen(ici, "w")) std::fclose(f);
    for (int k = 0; k < 3000; ++k) {
        if (std::FILE* f = std::fopen(autre, "r")) {
            std::fclose(f);
            return;
        }
#if defined(_WIN32)
        Sleep(10);
#else
        usleep(10000);
#endif
    }
}

#if !defined(_WIN32)
// MODULE_FOURCHE=1 (the host build): after the first round a child made by
// fork sends one round of its own and ends, waited for.
void Fourche() {
    if (Nombre("MODULE_FOURCHE", 0) == 0) return;
    std::fflush(nullptr);
    const pid_t enfant = fork();
    if (enfant == 0) {
        Toutes(hote_partage, 100);
        _exit(0);
    }
    // Its file is whole once it ended.
    if (enfant > 0) waitpid(enfant, nullptr, 0);
}
#endif

unsigned long Tours() {
    unsigned long somme = 0;
    for (long t = 0; t < tours; ++t) {
        somme += Toutes(hote_partage, t);
        if (t == 0) RendezVous();
#if !defined(_WIN32)
        if (t == 0) Fourche();
#endif
    }
    return somme;
}

// The end that MODULE_PLANTE names, or nothing.
void Termine() {
    const char* fin = std::getenv("MODULE_PLANTE");
    if (!fin || !*fin || std::strcmp(fin, "0") == 0) return;
    if (std::strcmp(fin, "exit") == 0) std::exit(3);
#if defined(_WIN32)
    if (std::strcmp(fin, "termine") == 0 || std::strcmp(fin, "tue") == 0) TerminateProcess(GetCurrentProcess(), 3);
#else
    if (std::strcmp(fin, "termine") == 0) _exit(3);
    if (std::strcmp(fin, "tue") == 0) kill(getpid(), SIGKILL);
#endif
    std::abort();
}

#if defined(_WIN32)
DWORD WINAPI Fil(LPVOID somme) {
    *static_cast<unsigned long*>(somme) = Tours();
    return 0;
}
#else
void* Fil(void* somme) {
    *static_cast<unsigned long*>(somme) = Tours();
    return nullptr;
}
#endif

}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    hote_partage = hote;
    tours = Nombre("MODULE_TOURS", 1);
    car = Nombre("MODULE_CAR", 0) != 0;
    const long fils = Nombre("MODULE_FILS", 0);
    if (fils <= 0) {
        const unsigned long somme = Tours();
        Termine();
        return static_cast<long>(somme & 0x7FFFFFFF);
    }
    unsigned long sommes[16] = {};
    const long n = fils < 16 ? fils : 16;
#if defined(_WIN32)
    HANDLE poignees[16];
    for (long k = 0; k < n; ++k) poignees[k] = CreateThread(nullptr, 0, Fil, &sommes[k], 0, nullptr);
    WaitForMultipleObjects(static_cast<DWORD>(n), poignees, TRUE, INFINITE);
    for (long k = 0; k < n; ++k) CloseHandle(poignees[k]);
#else
    pthread_t fils_lances[16];
    for (long k = 0; k < n; ++k) pthread_create(&fils_lances[k], nullptr, Fil, &sommes[k]);
    for (long k = 0; k < n; ++k) pthread_join(fils_lances[k], nullptr);
#endif
    // The threads' element numbers interleave: only their total is the same
    // from one run to the next.
    unsigned long somme = 0;
    for (long k = 0; k < n; ++k) somme += sommes[k];
    return static_cast<long>(somme & 0x7FFFFFFF);
}
