// Built with -mrtd, which makes stdcall (the callee pops its arguments) the
// default: a function that the header declared without its convention would
// be called as stdcall while the library returns as cdecl, and the stack
// pointer would move at every call. Each call below is bracketed by reads of
// the stack pointer, which must agree. Only the header is included: any
// other declaration would also change convention under -mrtd. (A comparison
// for TriRapide cannot be written here: under GCC its type keeps the default
// convention, see TComparaison.)
#include "passerelle.h"

namespace {

unsigned long PointeurPile() {
    unsigned long esp;
    __asm__ volatile("movl %%esp, %0" : "=r"(esp));
    return esp;
}

int echecs = 0;

template <typename F>
void Verifie(F appel) {
    const unsigned long avant = PointeurPile();
    appel();
    if (PointeurPile() != avant) ++echecs;
}

}  // namespace

int __cdecl main() {
    char* p = nullptr;
    char** h = nullptr;
    char texte[12];
    long valeur = 0;
    Verifie([&] { p = NewPtr_x(16); });
    Verifie([&] { h = NewHandle_x(4); });
    Verifie([&] { SetHandleSize_x(h, 8); });
    Verifie([&] { valeur = GetHandleSize_x(h); });
    Verifie([&] { BlockMove(*h, p, 8); });
    Verifie([&] { PtrAndHand(p, h, 4); });
    Verifie([&] { EffaceMem(p, 16); });
    Verifie([&] { NombreVersChaine(-1234, texte); });
    Verifie([&] { valeur += ChaineVersNombre(texte); });
    Verifie([&] { ChangeErreur_x(7); });
    Verifie([&] { valeur += DonneErreur_x(0); });
    Verifie([&] { DisposHandle_x(h); });
    Verifie([&] { DisposPtr_x(p); });
    // 8 - 1234 + 7: the calls did their work as well.
    if (valeur != 8 - 1234 + 7) ++echecs;
    return echecs;
}
