// The exact platform calls of every pointer and handle function, read from
// the host layer's journal: the flags of each object, the sizes asked for,
// the order of the locks and releases, and the calls left out.
#include "journal_appels.h"
#include "outils_memoire.h"

#if PASSERELLE_AVEC_CONTROLES

#include <functional>
#include <vector>

namespace {

using namespace test;

// What a case works on: a pointer block, a handle, its record before the call.
struct Contexte {
    // The pointers here start null and belong to the context. The test's clean-up releases
    // whichever are still set, so an action that frees one must null it.
    char* p = nullptr;
    char** h = nullptr;
    char** variable = nullptr;  // for _TestDisposeHandle_
    // Copied by UnHandle while the handle is alive. Once the handle is released its record may not
    // be read, so the tables take the old object handles from this copy.
    MaitreHandle avant{};
    char* resultat_ptr = nullptr;
    // After a resize this is either c.h itself or null, while after NewHandle_x it is a second
    // handle to release. The clean-up tells them apart by comparing it with h.
    char** resultat_h = nullptr;
};

// One row of the table. The test runs prepare outside the journal and action inside it, then calls
// externes and verifie on the same context before anything is released.
struct Cas {
    const char* nom;
    std::function<void(Contexte&)> prepare;
    std::function<void(Contexte&)> action;
    std::vector<AppelAttendu> table;
    // Values the table names as Externe(i), read after the call.
    std::function<std::vector<uintptr_t>(const Contexte&)> externes;
    std::function<void(const Contexte&)> verifie;
};

// Reads the object handle stored just before the caller's bytes. This is valid only while the
// block is allocated.
HGLOBAL ObjetDuBloc(const char* p) { return reinterpret_cast<HGLOBAL const*>(p)[-1]; }

void Rien(Contexte&) {}
std::vector<uintptr_t> AucunExterne(const Contexte&) { return {}; }
void RienAVerifier(const Contexte&) {}

// Prepare step for the cases that need an existing handle. Its own allocations are not journaled,
// because only the action is recorded.
void UnHandle(Contexte& c, long taille) {
    c.h = NewHandle_x(taille);
    ASSERT_NE(c.h, nullptr);
    c.avant = *reinterpret_cast<MaitreHandle*>(c.h);
}

// The record and the data, now.
std::vector<uintptr_t> AvantEtApres(const Contexte& c) {
    // Reads the live record, so the handle must still exist. Index 0 is the data object before the
    // call, 1 the data object now and 2 the data address now. After a refusal 0 and 1 should be
    // the same object.
    const MaitreHandle& m = *reinterpret_cast<const MaitreHandle*>(c.h);
    return {Brut(c.avant.BlocDonnees), Brut(m.BlocDonnees), Brut(m.Donnees), Brut(c.avant.Donnees)};
}

void Redimensionne(Contexte& c, long taille, bool refuse) {
    // Armed here and not in prepare, so that the first allocation counted is the resize's own
    // GlobalReAlloc and not one made while creating the handle.
    if (refuse) RefuseMemoire(1, 1);
    c.resultat_h = SetHandleSize_x(c.h, taille);
}

// A resize: the data unlocked, reallocated as a movable zero-filled object of
// `taille` bytes, the new object locked into the record.
std::vector<AppelAttendu> SequenceRedimension(uintptr_t taille) {
    // The new object's handle is compared with what the record holds afterwards, so the table fits
    // whether or not the reallocation changed it.
    return {{"GlobalUnlock", {Externe(0)}, kQuelconque},
            {"GlobalReAlloc", {Externe(0), Vaut(taille), Vaut(kMobile)}, Externe(1)},
            {"GlobalLock", {Externe(1)}, Externe(2)}};
}

// A refused resize: the old object locked again.
std::vector<AppelAttendu> SequenceRefus(uintptr_t taille) {
    // The last lock names Externe(0), the old object. The record must then hold the address that
    // this lock returned, so the handle stays usable after the refusal.
    return {{"GlobalUnlock", {Externe(0)}, kQuelconque},
            {"GlobalReAlloc", {Externe(0), Vaut(taille), Vaut(kMobile)}, kNul},
            {"GlobalLock", {Externe(0)}, Externe(2)}};
}

// Externe(0) is the data object and Externe(1) the record's object, in the order ObjetsDuHandle
// returns them. The data's handle is stored in the record, so the record has to go last.
const std::vector<AppelAttendu> kLiberationHandle = {
    {"GlobalUnlock", {Externe(0)}, kQuelconque},
    {"GlobalFree", {Externe(0)}, kNul},
    {"GlobalUnlock", {Externe(1)}, kQuelconque},
    {"GlobalFree", {Externe(1)}, kNul},
};

std::vector<uintptr_t> ObjetsDuHandle(const Contexte& c) {
    return {Brut(c.avant.BlocDonnees), Brut(c.avant.BlocMaitre)};
}

// The handle the call made: its record and its data as the table names them.
std::vector<uintptr_t> NouveauHandle(const Contexte& c) {
    // When creation failed there is nothing to dereference, and two zeros keep both indices
    // present.
    if (!c.resultat_h) return {0, 0};
    return {Brut(c.resultat_h), Brut(*c.resultat_h)};
}

const std::vector<AppelAttendu> kCreationHandle10 = {
    {"GlobalAlloc", {Vaut(kFixe), Vaut(sizeof(MaitreHandle))}, kNonNul},
    {"GlobalAlloc", {Vaut(kMobile), Vaut(10)}, kNonNul},
    {"GlobalLock", {ResultatDe(0)}, Externe(0)},
    {"GlobalLock", {ResultatDe(1)}, Externe(1)},
};

// Builds the rows afresh at each call. The helper lambdas below return closures that capture by
// value, because those are stored in the rows and run after this function has returned.
std::vector<Cas> LesCas() {
    auto grandit = [](long taille, bool refuse) {
        return [taille, refuse](Contexte& c) { Redimensionne(c, taille, refuse); };
    };
    auto handle10 = [](Contexte& c) { UnHandle(c, 10); };
    // A rang of 0 arms no fault. Otherwise it is the 1-based allocation at which refusals start,
    // and nombre is how many follow: (2, 1) refuses only the data, (1, 2) refuses the record and
    // the data.
    auto cree = [](long taille, long rang, long nombre) {
        return [=](Contexte& c) {
            if (rang) RefuseMemoire(rang, nombre);
            c.resultat_h = NewHandle_x(taille);
        };
    };
    auto bloc = [](long taille, bool refuse) {
        return [=](Contexte& c) {
            if (refuse) RefuseMemoire(1, 1);
            c.resultat_ptr = NewPtr_x(taille);
        };
    };
    // The caller's pointer lies 4 bytes into the object, so the address GlobalLock returned is the
    // result minus 4.
    auto adresse_du_bloc = [](const Contexte& c) {
        return std::vector<uintptr_t>{c.resultat_ptr ? Brut(c.resultat_ptr - 4) : 0};
    };
    auto sans_handle = [](const Contexte& c) { EXPECT_EQ(c.resultat_h, nullptr); };
    auto meme_handle = [](const Contexte& c) { EXPECT_EQ(c.resultat_h, c.h); };
    // A pointer block of 10 bytes asks for 14, and one of 0 asks for 4. A size of -1 makes no call
    // for a pointer, but for a handle it reaches the platform as 0xFFFFFFFF and is refused with no
    // fault armed. When one of a handle's two objects is refused, the other is freed.
    return {
        // Pointer blocks: one fixed object, 4 bytes longer, locked once.
        {"NewPtr_x(10)",
         Rien,
         bloc(10, false),
         {{"GlobalAlloc", {Vaut(kFixe), Vaut(14)}, kNonNul}, {"GlobalLock", {ResultatDe(0)}, Externe(0)}},
         adresse_du_bloc,
         RienAVerifier},
        {"NewPtr_x(0)",
         Rien,
         bloc(0, false),
         {{"GlobalAlloc", {Vaut(kFixe), Vaut(4)}, kNonNul}, {"GlobalLock", {ResultatDe(0)}, Externe(0)}},
         adresse_du_bloc,
         RienAVerifier},
        {"NewPtr_x(-1)", Rien, bloc(-1, false), {}, AucunExterne, RienAVerifier},
        {"NewPtr_x(10) refused",
         Rien,
         bloc(10, true),
         {{"GlobalAlloc", {Vaut(kFixe), Vaut(14)}, kNul}},
         AucunExterne,
         [](const Contexte& c) { EXPECT_EQ(c.resultat_ptr, nullptr); }},
        {"DisposPtr_x",
         [](Contexte& c) { c.p = NewPtr_x(10); },
         [](Contexte& c) {
             // Saved before the release, since the handle sits inside the block about to be freed.
             // BlocMaitre serves here only as a place to keep it for the externes step.
             c.avant.BlocMaitre = ObjetDuBloc(c.p);
             DisposPtr_x(c.p);
             c.p = nullptr;
         },
         {{"GlobalUnlock", {Externe(0)}, kQuelconque}, {"GlobalFree", {Externe(0)}, kNul}},
         [](const Contexte& c) { return std::vector<uintptr_t>{Brut(c.avant.BlocMaitre)}; },
         RienAVerifier},

        // Handles: the record's fixed object, then the data's movable one,
        // both asked for whatever the first gave; each locked once.
        {"NewHandle_x(10)", Rien, cree(10, 0, 0), kCreationHandle10, NouveauHandle, RienAVerifier},
        {"NewHandle_x(0)",
         Rien,
         cree(0, 0, 0),
         {{"GlobalAlloc", {Vaut(kFixe), Vaut(sizeof(MaitreHandle))}, kNonNul},
          {"GlobalAlloc", {Vaut(kMobile), Vaut(0)}, kNonNul},
          {"GlobalLock", {ResultatDe(0)}, Externe(0)},
          {"GlobalLock", {ResultatDe(1)}, kNul}},
         NouveauHandle,
         RienAVerifier},
        {"NewHandle_x(10), the record refused",
         Rien,
         cree(10, 1, 1),
         {{"GlobalAlloc", {Vaut(kFixe), Vaut(sizeof(MaitreHandle))}, kNul},
          {"GlobalAlloc", {Vaut(kMobile), Vaut(10)}, kNonNul},
          {"GlobalFree", {ResultatDe(1)}, kNul}},
         AucunExterne,
         sans_handle},
        {"NewHandle_x(10), the data refused",
         Rien,
         cree(10, 2, 1),
         {{"GlobalAlloc", {Vaut(kFixe), Vaut(sizeof(MaitreHandle))}, kNonNul},
          {"GlobalAlloc", {Vaut(kMobile), Vaut(10)}, kNul},
          {"GlobalFree", {ResultatDe(0)}, kNul}},
         AucunExterne,
         sans_handle},
        {"NewHandle_x(10), both refused",
         Rien,
         cree(10, 1, 2),
         {{"GlobalAlloc", {Vaut(kFixe), Vaut(sizeof(MaitreHandle))}, kNul},
          {"GlobalAlloc", {Vaut(kMobile), Vaut(10)}, kNul}},
         AucunExterne,
         sans_handle},
        {"NewHandle_x(-1)",
         Rien,
         cree(-1, 0, 0),
         {{"GlobalAlloc", {Vaut(kFixe), Vaut(sizeof(MaitreHandle))}, kNonNul},
          {"GlobalAlloc", {Vaut(kMobile), Vaut(0xFFFFFFFFu)}, kNul},
          {"GlobalFree", {ResultatDe(0)}, kNul}},
         AucunExterne,
         sans_handle},

        // Resizes: one reallocation each, also to the same size; 0 keeps 1 byte.
        {"SetHandleSize_x grows", handle10, grandit(20, false), SequenceRedimension(20), AvantEtApres, meme_handle},
        {"SetHandleSize_x shrinks", handle10, grandit(5, false), SequenceRedimension(5), AvantEtApres, meme_handle},
        {"SetHandleSize_x to 0", handle10, grandit(0, false), SequenceRedimension(1), AvantEtApres, meme_handle},
        {"SetHandleSize_x to its size", handle10, grandit(10, false), SequenceRedimension(10), AvantEtApres,
         meme_handle},
        {"SetHandleSize_x refused", handle10, grandit(20, true), SequenceRefus(20), AvantEtApres, sans_handle},
        {"SetHandleSize_x(-1)", handle10, grandit(-1, false), SequenceRefus(0xFFFFFFFFu), AvantEtApres, sans_handle},

        // Releases: the data first, then the record, each unlocked then freed.
        {"DisposHandle_x", handle10,
         [](Contexte& c) {
             DisposHandle_x(c.h);
             c.h = nullptr;
         },
         kLiberationHandle, ObjetsDuHandle, RienAVerifier},
        {"_TestDisposeHandle_ on a handle", handle10,
         [](Contexte& c) {
             // The function gets the address of this copy and must null it, which verifie checks.
             // c.h still holds the freed handle, so it is cleared separately.
             c.variable = c.h;
             _TestDisposeHandle_(&c.variable);
             c.h = nullptr;
         },
         kLiberationHandle, ObjetsDuHandle, [](const Contexte& c) { EXPECT_EQ(c.variable, nullptr); }},
        {"_TestDisposeHandle_ on null",
         Rien,
         [](Contexte& c) { _TestDisposeHandle_(&c.variable); },
         {},
         AucunExterne,
         RienAVerifier},

        // The calls that reach no platform call.
        {"HLock_x and HUnlock_x",
         handle10,
         [](Contexte& c) {
             HLock_x(c.h);
             HUnlock_x(c.h);
         },
         {},
         AucunExterne,
         RienAVerifier},
        {"GetHandleSize_x",
         handle10,
         [](Contexte& c) { EXPECT_EQ(10, GetHandleSize_x(c.h)); },
         {},
         AucunExterne,
         RienAVerifier},
        {"EffaceMem", handle10, [](Contexte& c) { EffaceMem(*c.h, 10); }, {}, AucunExterne, RienAVerifier},
    };
}

class SequencesPlateforme : public TestSurveille {};

// All rows share one fixture, so they are kept apart only by a fresh context and by the clean-up
// at the end of each round.
TEST_F(SequencesPlateforme, EachMemoryFunctionMakesExactlyItsCalls) {
    for (const Cas& c : LesCas()) {
        SCOPED_TRACE(c.nom);
        Contexte ctx;
        c.prepare(ctx);
        const auto appels = JournalDe([&] { c.action(ctx); });
        // Disarmed before the clean-up and the next row, so that a fault the action did not use up
        // cannot refuse a later allocation.
        DesarmeFautes();
        // externes reads live records and must run before the releases below. A mismatch does not
        // stop the loop, so the clean-up and the remaining rows still run.
        EXPECT_TRUE(SuitLaTable(appels, c.table, c.externes(ctx)));
        c.verifie(ctx);
        // A successful resize returns the same handle, and without the comparison it would be
        // disposed twice.
        if (ctx.resultat_h && ctx.resultat_h != ctx.h) DisposHandle_x(ctx.resultat_h);
        if (ctx.h) DisposHandle_x(ctx.h);
        if (ctx.resultat_ptr) DisposPtr_x(ctx.resultat_ptr);
        if (ctx.p) DisposPtr_x(ctx.p);
    }
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
