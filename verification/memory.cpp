// The checking wrappers of the pointer blocks, the handles, the block move
// and the handle editing functions.
#include "verification/interne.h"
#include "verification/registre.h"

using passerelle::Lisible;
using passerelle::verification::BlocContenant;
using passerelle::verification::BlocDe;
using passerelle::verification::Constat;
using passerelle::verification::Constate;
using passerelle::verification::Genre;
using passerelle::verification::HandleVivant;
using passerelle::verification::HorsDonnees;
using passerelle::verification::kBasInterdit;
using passerelle::verification::NoteLibere;
using passerelle::verification::NoteNouveau;
using passerelle::verification::PasUneListe;
using passerelle::verification::Plage;
using passerelle::verification::PointeurVivant;
using passerelle::verification::Rafraichit;
using passerelle::verification::Verdict;

namespace {

// Shared by the wrappers whose handle is their first parameter; those that take it elsewhere spell
// out their own position, so that a report points at the right argument.
constexpr const char* kHandle = "argument 1 (the handle)";

// The handle's Taille as the registry holds it, for a handle already tested.
long Taille(char** h) { return BlocDe(h).maitre.Taille; }

}  // namespace

// The registry is given the size that the caller asked for, not one read back from the block.
char* NewPtr_x(long n) {
    PASSERELLE_APPEL("NewPtr_x");
    char* p = passerelle_impl_NewPtr_x(n);
    NoteNouveau(p, Genre::Pointeur, n);
    return p;
}

// The library's own release is not called here: a live block is only handed to the registry, which
// keeps it in quarantine. A refused pointer leaves the registry as it was.
void DisposPtr_x(char* p) {
    PASSERELLE_APPEL("DisposPtr_x");
    if (!p) return;  // accepted: nothing to release
    if (!PointeurVivant(appel, "argument 1 (the pointer block)", p)) return;
    NoteLibere(p);  // released once it leaves the quarantine
}

char** NewHandle_x(long n) {
    PASSERELLE_APPEL("NewHandle_x");
    char** h = passerelle_impl_NewHandle_x(n);
    NoteNouveau(h, Genre::Handle, n);
    return h;
}

void DisposHandle_x(char** h) {
    PASSERELLE_APPEL("DisposHandle_x");
    if (!h) return;  // accepted: nothing to release
    if (!HandleVivant(appel, kHandle, h)) return;
    NoteLibere(h);  // released once it leaves the quarantine
}

// A handle that is not live stops the call with null, before the library sees it.
char** SetHandleSize_x(char** h, long n) {
    PASSERELLE_APPEL("SetHandleSize_x");
    if (!HandleVivant(appel, kHandle, h)) return nullptr;
    // The result is not used: unlike the test above, this one does not stop the call, and the
    // resize goes ahead either way.
    PasUneListe(appel, kHandle, h);
    char** resultat = passerelle_impl_SetHandleSize_x(h, n);
    // The resize may have moved the data or changed its size, so the registry's record is renewed
    // before any later check relies on it. This happens whatever the library returned.
    Rafraichit(h);
    return resultat;
}

// A refused handle gives 0, the same value as an empty one; only the report tells them apart.
long GetHandleSize_x(char** h) {
    PASSERELLE_APPEL("GetHandleSize_x");
    if (!HandleVivant(appel, kHandle, h)) return 0;
    return passerelle_impl_GetHandleSize_x(h);
}

void HLock_x(char** h) {
    PASSERELLE_APPEL("HLock_x");
    if (HandleVivant(appel, kHandle, h)) passerelle_impl_HLock_x(h);
}

void HUnlock_x(char** h) {
    PASSERELLE_APPEL("HUnlock_x");
    if (HandleVivant(appel, kHandle, h)) passerelle_impl_HUnlock_x(h);
}

void _TestDisposeHandle_(void* variable) {
    PASSERELLE_APPEL("_TestDisposeHandle_");
    if (!variable) {
        appel.Signale("argument 1 (the handle variable)", "a null address: it must be that of a handle variable");
        return;
    }
    // Read only once the system says it can be: a variable outside every
    // known block is asked about.
    const uintptr_t adresse = reinterpret_cast<uintptr_t>(variable);
    // The order matters: low addresses are refused first, then the registry is consulted, and the
    // system is asked only when no known block holds the variable.
    if (adresse < kBasInterdit || (!BlocContenant(variable).connue && !Lisible(variable, sizeof(uintptr_t)))) {
        appel.Signale("argument 1 (the handle variable)", "0x%08lx is not readable memory: not a handle variable",
                      static_cast<unsigned long>(adresse));
        return;
    }
    char** h = *static_cast<char***>(variable);
    // The address itself is looked up as if it were a handle, to catch a call given h instead of
    // &h. In that case the value just read is the handle's data pointer, which is not a live
    // handle, while the address is one. A variable that does hold a live handle never enters this
    // branch.
    const Constat c = Constate(variable);
    if (h && Constate(h).verdict != Verdict::Vivant && c.verdict == Verdict::Vivant &&
        (c.genre == Genre::Handle || c.genre == Genre::Liste)) {
        // The variable's address was meant, not its value.
        appel.Signale("argument 1 (the handle variable)",
                      "0x%08lx is itself a live handle, not a variable that holds one: pass the variable's "
                      "address (&h)",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(variable)));
        return;
    }
    // A refusal leaves the variable unchanged. A null value passes, and then nothing is released.
    if (h && !HandleVivant(appel, "the handle held in the variable (argument 1)", h)) return;
    *static_cast<char***>(variable) = nullptr;
    // The variable is cleared before this step, so the write still reaches live memory even if the
    // variable lies inside the handle's own data.
    if (h) NoteLibere(h);  // released once it leaves the quarantine
}

void EffaceMem(void* p, long n) {
    PASSERELLE_APPEL("EffaceMem");
    // All or nothing: when the range is refused, not even its valid part is cleared.
    if (!Plage(appel, "arguments 1 and 2 (the bytes to clear)", p, n)) return;
    passerelle_impl_EffaceMem(p, n);
}

void BlockMove(void* source, void* destination, long nombre) {
    PASSERELLE_APPEL("BlockMove");
    // A zero or negative count, or a move onto itself, skips the range checks but still reaches
    // the library.
    if (nombre > 0 && source != destination) {
        // Both ranges are tested before returning, so one call can report a bad source and a bad
        // destination together.
        const bool source_ok = Plage(appel, "arguments 1 and 3 (the source bytes)", source, nombre);
        const bool destination_ok = Plage(appel, "arguments 2 and 3 (the destination bytes)", destination, nombre);
        if (!source_ok || !destination_ok) return;
    }
    passerelle_impl_BlockMove(source, destination, nombre);
}

// Returns 1 for each refusal made here, otherwise the library's own result. The handle is tested
// first because the overlap test below looks up its data.
int PtrAndHand(char* p, char** h, long n) {
    PASSERELLE_APPEL("PtrAndHand");
    if (!HandleVivant(appel, "argument 2 (the handle)", h)) return 1;
    if (!Plage(appel, "arguments 1 and 3 (the bytes to append)", p, n)) return 1;
    if (!HorsDonnees(appel, "arguments 1 and 3 (the bytes to append)", p, n, h,
                     "the bytes to append lie inside the data of the handle being changed, which the resize may move"))
        return 1;
    PasUneListe(appel, "argument 2 (the handle)", h);
    const int resultat = passerelle_impl_PtrAndHand(p, h, n);
    Rafraichit(h);
    return resultat;
}

// Both handles are tested before returning, so that each can be reported. Only the receiving one
// is refreshed, as the other is just read. The same handle given twice is not refused here.
int HandAndHand(char** a, char** b) {
    PASSERELLE_APPEL("HandAndHand");
    const bool a_ok = HandleVivant(appel, "argument 1 (the handle appended)", a);
    const bool b_ok = HandleVivant(appel, "argument 2 (the receiving handle)", b);
    if (!a_ok || !b_ok) return 1;
    PasUneListe(appel, "argument 2 (the receiving handle)", b);
    const int resultat = passerelle_impl_HandAndHand(a, b);
    Rafraichit(b);
    return resultat;
}

// Refusals return -1. The search bytes are checked only if they fit between the start and the
// registry's size: with 10 bytes in the handle and 4 to find, a start of 6 is checked (6 + 4 =
// 10), a start of 8 is not (12). The sum is made in 64 bits, since two large longs could overflow
// a 32-bit one.
long Munger(char** h, long depart, char* cherche, long lg_cherche, char* remplace, long lg_remplace) {
    PASSERELLE_APPEL("Munger");
    if (!HandleVivant(appel, kHandle, h)) return -1;
    // A null replacement skips both tests, whatever its length says; the library receives the pair
    // as given.
    if (remplace) {
        if (!Plage(appel, "arguments 5 and 6 (the replacement)", remplace, lg_remplace)) return -1;
        if (!HorsDonnees(appel, "arguments 5 and 6 (the replacement)", remplace, lg_remplace, h,
                         "the replacement lies inside the data of the handle being changed, which the resize may "
                         "move"))
            return -1;
    }
    // The search bytes may lie anywhere, the handle's own data included;
    // they are read only when the search can start.
    if (cherche && depart >= 0 && int64_t{depart} + lg_cherche <= Taille(h) &&
        !Plage(appel, "arguments 3 and 4 (the search bytes)", cherche, lg_cherche))
        return -1;
    PasUneListe(appel, kHandle, h);
    const long resultat = passerelle_impl_Munger(h, depart, cherche, lg_cherche, remplace, lg_remplace);
    // The next call's search test compares against the registry's size, which would be stale
    // without this.
    Rafraichit(h);
    return resultat;
}
