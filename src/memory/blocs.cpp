// Pointer blocks and handles on Windows global memory.
//
// A pointer block is a fixed object one word longer than asked: the word
// holds the object, the caller's bytes follow it. A handle is the address of
// a MaitreHandle record in a fixed object; the data lives in a movable object
// that stays locked for the handle's whole life, given back only for the span
// of a resize.
#include "memory/redimensionne.h"
#include "passerelle.h"
#include "plateforme.h"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(MaitreHandle) == 16, "a handle record is four 32-bit fields");
static_assert(offsetof(MaitreHandle, Donnees) == 0, "*h is the data's address");
static_assert(offsetof(MaitreHandle, Taille) == 4 && offsetof(MaitreHandle, BlocDonnees) == 8 &&
                  offsetof(MaitreHandle, BlocMaitre) == 12,
              "the record's fields keep their order");
static_assert(sizeof(HGLOBAL) == sizeof(void*), "a memory object fits a record field");

namespace {

constexpr UINT kFixe = GMEM_ZEROINIT;
constexpr UINT kMobile = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr SIZE_T kMotPrefixe = sizeof(HGLOBAL);

MaitreHandle* Maitre(char** h) { return reinterpret_cast<MaitreHandle*>(h); }

// The size that the platform sees: a negative long reads as 2 GB or more,
// which the platform refuses.
SIZE_T TaillePlateforme(long n) { return static_cast<SIZE_T>(static_cast<uint32_t>(n)); }

void Libere(HGLOBAL objet) {
    GlobalUnlock(objet);
    GlobalFree(objet);
}

}  // namespace

char* NewPtr_x(long n) {
    if (n < 0) return nullptr;
    // n + 4 fits 32 bits for every non-negative long.
    HGLOBAL objet = GlobalAlloc(kFixe, TaillePlateforme(n) + kMotPrefixe);
    if (!objet) return nullptr;
    auto* debut = static_cast<HGLOBAL*>(GlobalLock(objet));
    *debut = objet;
    return reinterpret_cast<char*>(debut + 1);
}

void DisposPtr_x(char* p) {
    if (!p) return;
    Libere(reinterpret_cast<HGLOBAL*>(p)[-1]);
}

char** NewHandle_x(long n) {
    // Both requests are made, whatever the first one gave.
    HGLOBAL bloc_maitre = GlobalAlloc(kFixe, sizeof(MaitreHandle));
    HGLOBAL bloc_donnees = GlobalAlloc(kMobile, TaillePlateforme(n));
    if (!bloc_maitre || !bloc_donnees) {
        if (bloc_donnees) GlobalFree(bloc_donnees);
        if (bloc_maitre) GlobalFree(bloc_maitre);
        return nullptr;
    }
    auto* maitre = static_cast<MaitreHandle*>(GlobalLock(bloc_maitre));
    maitre->BlocMaitre = bloc_maitre;
    maitre->BlocDonnees = bloc_donnees;
    maitre->Taille = n;
    // A movable object of 0 bytes locks to null: the handle's data address
    // until its first resize.
    maitre->Donnees = static_cast<char*>(GlobalLock(bloc_donnees));
    return reinterpret_cast<char**>(maitre);
}

void DisposHandle_x(char** h) {
    if (!h) return;
    // The record's own memory goes last, so its fields are copied first.
    const MaitreHandle copie = *Maitre(h);
    Libere(copie.BlocDonnees);
    Libere(copie.BlocMaitre);
}

char** SetHandleSize_x(char** h, long n) {
    MaitreHandle* maitre = Maitre(h);
    GlobalUnlock(maitre->BlocDonnees);
    // A request for 0 bytes keeps 1: resizing a movable object to 0 would
    // discard it.
    HGLOBAL nouveau = GlobalReAlloc(maitre->BlocDonnees, n == 0 ? 1 : TaillePlateforme(n), kMobile);
    if (!nouveau) {
        maitre->Donnees = static_cast<char*>(GlobalLock(maitre->BlocDonnees));
        return nullptr;
    }
    maitre->BlocDonnees = nouveau;
    maitre->Taille = n;
    maitre->Donnees = static_cast<char*>(GlobalLock(nouveau));
    return h;
}

long GetHandleSize_x(char** h) { return passerelle::TailleHandle(h); }

void HLock_x([[maybe_unused]] char** h) {}

void HUnlock_x([[maybe_unused]] char** h) {}

void _TestDisposeHandle_(void* variable) {
    auto* emplacement = static_cast<char***>(variable);
    char** h = *emplacement;
    *emplacement = nullptr;
    if (h) DisposHandle_x(h);
}

// The library's own fill loop, calling no runtime service: the compiler may
// widen it, but is kept from turning it into a call of memset.
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void EffaceMem(void* p, long n) {
    auto* octet = static_cast<unsigned char*>(p);
    for (long i = 0; i < n; ++i) octet[i] = 0;
}
