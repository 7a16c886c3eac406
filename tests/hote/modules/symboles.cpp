// A module built with debug information at -O2, whose faults lie a few
// calls deep in its own helpers: the reports must name each place by its
// function and line, and the calls above it. The helpers keep their own
// frames (noinline), as larger functions would; the lines that the tests
// name are marked with their tag at the end.
#include "commun.h"

#define HELPER extern "C" __attribute__((noinline))

volatile long* volatile nulle = nullptr;
volatile long temoin = 0;

HELPER void ecrit_resultat(long v) {
    *nulle = v;  // @ecrit
    temoin = temoin + 1;
}

HELPER void calcule(long v) {
    ecrit_resultat(v * 3);  // @calcule
    temoin = temoin + 1;
}

HELPER void traite(long v) {
    calcule(v + 1);  // @traite
    temoin = temoin + 1;
}

HELPER char** garde_un_handle(long taille) {
    char** h = NewHandle_x(taille);  // @garde
    temoin = temoin + 1;
    return h;
}

HELPER char** prepare_tampon(long taille) {
    char** h = garde_un_handle(taille + 2);  // @prepare
    temoin = temoin + 1;
    return h;
}

HELPER void libere(char** h) {
    DisposHandle_x(h);  // @libere
    temoin = temoin + 1;
}

HELPER void envoie(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);  // @envoie
    temoin = temoin + 1;
}

// A crash three calls deep.
MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
    traite(temoin);
    return 0;
}

// A handle left unreleased, made two calls deep.
MODULE_EXPORT long PASSERELLE_CDECL Fuite(TParametres**) {
    prepare_tampon(8);  // @fuite
    return 0;
}

// A handle released twice (under --verify).
MODULE_EXPORT long PASSERELLE_CDECL DoubleLiberation(TParametres**) {
    char** h = NewHandle_x(4);
    libere(h);
    libere(h);  // @double
    return 0;
}

// A crash inside the library's BlockMove, after a call of SetHandleSize_x
// that left its return address in the stack's unused words: the export
// named is the one running.
MODULE_EXPORT long PASSERELLE_CDECL CopieMorte(TParametres**) {
    char tampon[8];
    char** h = NewHandle_x(4);
    SetHandleSize_x(h, 64);
    DisposHandle_x(h);
    BlockMove(reinterpret_cast<void*>(static_cast<uintptr_t>(16)), tampon, 8);  // @copie
    return tampon[0];
}

// Requests without end: the timeout is placed at the module's call.
MODULE_EXPORT long PASSERELLE_CDECL BoucleRequetes(TParametres** hote) {
    for (;;) envoie(hote);  // @boucle
}
