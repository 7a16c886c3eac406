// The portable layer's journal of platform calls: each journaled call once,
// in order, with its arguments as passed and its result, for the thread that
// started the journal alone.
#include "plateforme.h"

#include <gtest/gtest.h>

#if PASSERELLE_AVEC_CONTROLES

#include "controles.h"
#include "fichier_temporaire.h"
#include "journal_appels.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

using test::Brut;
using test::Decrit;
using test::FichierTemporaire;

// Makes platform calls while the journal records and compares each entry, name, four argument
// slots and result, with what the test built. The table kCas holds one lambda per call; one test
// runs each row on its own file and memory object, and the lambda returns the entry it expects.
// The tests after it cover order, start and stop, range, capacity and threads, mostly on the
// fixture's object. They share a single journal, which a start empties and a stop leaves readable,
// so calls that prepare or clean up must fall outside the recorded span.
constexpr UINT kMobile = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A made-up value, never obtained from an allocation. The rows that pass it expect 0x1234 back in
// the first argument slot, even though the call fails.
HANDLE PoigneeInvalide() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234)); }

// An entry as a test expects it.
struct Attendu {
    std::string fonction;
    // Slots a function does not use are expected to be 0, since EstEntree compares all four.
    uintptr_t arguments[4];
    uintptr_t resultat;
};

::testing::AssertionResult EstEntree(long i, const Attendu& attendu) {
    const PlateformeAppel a = PlateformeTest_JournalAppel(i);
    // The null test must come first: an entry out of range has no name, and comparing a
    // std::string with a null pointer is undefined. A missing entry thus fails the test instead of
    // crashing it.
    const bool egal = a.fonction && attendu.fonction == a.fonction && a.resultat == attendu.resultat &&
                      std::memcmp(a.arguments, attendu.arguments, sizeof a.arguments) == 0;
    if (egal) return ::testing::AssertionSuccess();
    // voulu only borrows the characters of attendu.fonction, which outlives this use.
    PlateformeAppel voulu{attendu.fonction.c_str(), {}, attendu.resultat};
    std::memcpy(voulu.arguments, attendu.arguments, sizeof voulu.arguments);
    return ::testing::AssertionFailure() << "entry " << i << " is " << Decrit(a) << ", expected " << Decrit(voulu);
}

// Gives each test an unlocked, movable ten-byte object and the address it locks to, so that a
// later GlobalLock entry can be checked against a known result.
class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        objet_ = GlobalAlloc(kMobile, 10);
        ASSERT_NE(objet_, nullptr);
        adresse_ = GlobalLock(objet_);
        ASSERT_NE(adresse_, nullptr);
        // Back to no locks, so that one lock and one unlock in a test end with GlobalUnlock giving
        // FALSE.
        GlobalUnlock(objet_);
    }
    void TearDown() override {
        // Also needed when an ASSERT leaves a test early with the journal still on; the free below
        // then goes unrecorded.
        PlateformeTest_JournalArrete();
        PlateformeTest_Desarme();
        GlobalFree(objet_);
    }

    FichierTemporaire fichier_{"0123456789"};
    HGLOBAL objet_ = nullptr;
    void* adresse_ = nullptr;
};

// One call, made while the journal records, and the one entry it must leave.
struct Cas {
    const char* nom;
    // Runs with the journal already on and returns the expected entry, built at run time because
    // handles and addresses are not known before. A row that needs other journaled calls stops the
    // journal or starts it again around them.
    std::function<Attendu(HANDLE fichier, HGLOBAL objet, void* adresse)> appelle;
};

// At file scope because the lambdas capture nothing, yet need the addresses that go into the
// expected entries.
char tampon[16];
DWORD compte;
LONG haut;

const Cas kCas[] = {
    {"GlobalAlloc",
     [](HANDLE, HGLOBAL, void*) {
         HGLOBAL h = GlobalAlloc(kMobile, 24);
         EXPECT_NE(h, nullptr);
         Attendu a{"GlobalAlloc", {kMobile, 24, 0, 0}, Brut(h)};
         // Stopped before the free, which would otherwise add a second entry where the test
         // demands exactly one.
         PlateformeTest_JournalArrete();
         GlobalFree(h);
         return a;
     }},
    {"GlobalAlloc refused",
     [](HANDLE, HGLOBAL, void*) {
         // A refused call is journaled like any other, with 0 as its result.
         EXPECT_EQ(GlobalAlloc(GMEM_ZEROINIT, 0x80000000u), nullptr);
         return Attendu{"GlobalAlloc", {GMEM_ZEROINIT, 0x80000000u, 0, 0}, 0};
     }},
    {"GlobalLock",
     [](HANDLE, HGLOBAL objet, void* adresse) {
         EXPECT_EQ(GlobalLock(objet), adresse);
         PlateformeTest_JournalArrete();
         GlobalUnlock(objet);
         return Attendu{"GlobalLock", {Brut(objet), 0, 0, 0}, Brut(adresse)};
     }},
    {"GlobalLock of an invalid handle",
     [](HANDLE, HGLOBAL, void*) {
         EXPECT_EQ(GlobalLock(PoigneeInvalide()), nullptr);
         return Attendu{"GlobalLock", {0x1234, 0, 0, 0}, 0};
     }},
    {"GlobalUnlock",
     [](HANDLE, HGLOBAL objet, void*) {
         // These two locks are recorded at first, but the start that follows empties the journal.
         // With two held, the recorded unlock leaves one and gives TRUE; the unlock after the stop
         // releases the last.
         GlobalLock(objet);
         GlobalLock(objet);
         PlateformeTest_JournalDemarre();
         EXPECT_EQ(GlobalUnlock(objet), TRUE);
         PlateformeTest_JournalArrete();
         GlobalUnlock(objet);
         return Attendu{"GlobalUnlock", {Brut(objet), 0, 0, 0}, TRUE};
     }},
    {"GlobalReAlloc",
     [](HANDLE, HGLOBAL objet, void*) {
         EXPECT_EQ(GlobalReAlloc(objet, 300, kMobile), objet);
         return Attendu{"GlobalReAlloc", {Brut(objet), 300, kMobile, 0}, Brut(objet)};
     }},
    {"GlobalReAlloc refused",
     [](HANDLE, HGLOBAL objet, void*) {
         // The failure is armed before the call, so growing from 10 to 20 bytes gives null. The
         // object must survive this, as the test still frees it afterwards.
         PlateformeTest_EchecMemoire(1, 1);
         EXPECT_EQ(GlobalReAlloc(objet, 20, GMEM_MOVEABLE), nullptr);
         return Attendu{"GlobalReAlloc", {Brut(objet), 20, GMEM_MOVEABLE, 0}, 0};
     }},
    {"GlobalFree",
     [](HANDLE, HGLOBAL, void*) {
         // The allocation is kept out of the journal, so that the free is its only entry.
         PlateformeTest_JournalArrete();
         HGLOBAL h = GlobalAlloc(GMEM_ZEROINIT, 4);
         EXPECT_NE(h, nullptr);
         PlateformeTest_JournalDemarre();
         EXPECT_EQ(GlobalFree(h), nullptr);
         return Attendu{"GlobalFree", {Brut(h), 0, 0, 0}, 0};
     }},
    {"GlobalFree of an invalid handle",
     [](HANDLE, HGLOBAL, void*) {
         // GlobalFree gives null on success and the handle itself on failure, hence the result
         // 0x1234.
         EXPECT_EQ(GlobalFree(PoigneeInvalide()), PoigneeInvalide());
         return Attendu{"GlobalFree", {0x1234, 0, 0, 0}, 0x1234};
     }},
    {"GlobalSize",
     [](HANDLE, HGLOBAL objet, void*) {
         EXPECT_EQ(GlobalSize(objet), 10u);
         return Attendu{"GlobalSize", {Brut(objet), 0, 0, 0}, 10};
     }},
    {"ReadFile",
     [](HANDLE f, HGLOBAL, void*) {
         EXPECT_EQ(ReadFile(f, tampon, 4, &compte, nullptr), TRUE);
         EXPECT_EQ(compte, 4u);
         // ReadFile takes five arguments but an entry has four slots: the last one, the overlapped
         // pointer, is not kept. The same holds for WriteFile.
         return Attendu{"ReadFile", {Brut(f), Brut(tampon), 4, Brut(&compte)}, TRUE};
     }},
    {"ReadFile failing",
     [](HANDLE f, HGLOBAL, void*) {
         PlateformeTest_EchecFichier(PLATEFORME_READFILE, 1, ERROR_DISK_FULL);
         EXPECT_EQ(ReadFile(f, tampon, 3, nullptr, nullptr), FALSE);
         return Attendu{"ReadFile", {Brut(f), Brut(tampon), 3, 0}, FALSE};
     }},
    {"WriteFile",
     [](HANDLE f, HGLOBAL, void*) {
         static const char kOctets[] = "abcdef";
         EXPECT_EQ(WriteFile(f, kOctets, 6, &compte, nullptr), TRUE);
         return Attendu{"WriteFile", {Brut(f), Brut(kOctets), 6, Brut(&compte)}, TRUE};
     }},
    {"SetFilePointer",
     [](HANDLE f, HGLOBAL, void*) {
         // Three bytes back from the end of a ten-byte file is position 7.
         EXPECT_EQ(SetFilePointer(f, -3, nullptr, FILE_END), 7u);
         return Attendu{"SetFilePointer", {Brut(f), Brut(LONG{-3}), 0, FILE_END}, 7};
     }},
    {"SetFilePointer with a high part",
     [](HANDLE f, HGLOBAL, void*) {
         // The high part is read as well as written: it is the upper half of the distance, so a
         // leftover value would change the move.
         haut = 0;
         EXPECT_EQ(SetFilePointer(f, 5, &haut, FILE_BEGIN), 5u);
         return Attendu{"SetFilePointer", {Brut(f), 5, Brut(&haut), FILE_BEGIN}, 5};
     }},
    {"SetFilePointer refused",
     [](HANDLE f, HGLOBAL, void*) {
         // The pointer would land before the start of the file, so the move is refused.
         EXPECT_EQ(SetFilePointer(f, -20, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
         return Attendu{"SetFilePointer", {Brut(f), Brut(LONG{-20}), 0, FILE_BEGIN}, INVALID_SET_FILE_POINTER};
     }},
    {"GetFileSize",
     [](HANDLE f, HGLOBAL, void*) {
         DWORD haute = 99;
         EXPECT_EQ(GetFileSize(f, &haute), 10u);
         return Attendu{"GetFileSize", {Brut(f), Brut(&haute), 0, 0}, 10};
     }},
    {"SetEndOfFile",
     [](HANDLE f, HGLOBAL, void*) {
         // Cuts the file at its pointer, here 0, which empties it. Rows do not share a file, so
         // the next one still finds ten bytes.
         EXPECT_EQ(SetEndOfFile(f), TRUE);
         return Attendu{"SetEndOfFile", {Brut(f), 0, 0, 0}, TRUE};
     }},
    {"SetEndOfFile of an invalid handle",
     [](HANDLE, HGLOBAL, void*) {
         EXPECT_EQ(SetEndOfFile(PoigneeInvalide()), FALSE);
         return Attendu{"SetEndOfFile", {0x1234, 0, 0, 0}, FALSE};
     }},
    {"LoadCursorA",
     [](HANDLE, HGLOBAL, void*) {
         HCURSOR c = LoadCursorA(nullptr, IDC_WAIT);
         EXPECT_NE(c, nullptr);
         // The cursor name is a resource number carried in a pointer, so the slot holds the number
         // itself, 32514 for IDC_WAIT.
         return Attendu{"LoadCursorA", {0, 32514, 0, 0}, Brut(c)};
     }},
    {"LoadCursorA of an unknown cursor",
     [](HANDLE, HGLOBAL, void*) {
         EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
         return Attendu{"LoadCursorA", {0, 1, 0, 0}, 0};
     }},
    {"SetCursor",
     [](HANDLE, HGLOBAL, void*) {
         PlateformeTest_JournalArrete();
         HCURSOR attente = LoadCursorA(nullptr, IDC_WAIT);
         // SetCursor returns the cursor it replaces. Setting the wait cursor off the record makes
         // the result of the recorded call known, and that call also puts the earlier cursor back.
         HCURSOR avant = SetCursor(attente);
         PlateformeTest_JournalDemarre();
         EXPECT_EQ(SetCursor(avant), attente);
         return Attendu{"SetCursor", {Brut(avant), 0, 0, 0}, Brut(attente)};
     }},
};

TEST_F(Journal, EachCallIsJournaledOnceWithItsArgumentsAndResult) {
    for (const Cas& c : kCas) {
        SCOPED_TRACE(c.nom);
        // A ten-byte file with its pointer at 0, and a movable object of ten
        // bytes, unlocked, whose address is known.
        FichierTemporaire fichier("0123456789");
        HGLOBAL objet = GlobalAlloc(kMobile, 10);
        ASSERT_NE(objet, nullptr);
        void* adresse = GlobalLock(objet);
        GlobalUnlock(objet);
        PlateformeTest_JournalDemarre();
        const Attendu attendu = c.appelle(fichier.Poignee(), objet, adresse);
        PlateformeTest_JournalArrete();
        // Exactly one: a call entered twice, or a second journaled call left inside the recorded
        // span, fails here.
        EXPECT_EQ(PlateformeTest_JournalTaille(), 1);
        EXPECT_TRUE(EstEntree(0, attendu));
        EXPECT_EQ(PlateformeTest_JournalPerdus(), 0);
        // Clears a failure armed by this row before the next one runs.
        PlateformeTest_Desarme();
        EXPECT_EQ(GlobalFree(objet), nullptr);
    }
}

TEST_F(Journal, EntriesComeInCallOrder) {
    HANDLE f = fichier_.Poignee();
    PlateformeTest_JournalDemarre();
    GlobalSize(objet_);
    SetFilePointer(f, 2, nullptr, FILE_BEGIN);
    ReadFile(f, tampon, 5, &compte, nullptr);
    GlobalLock(objet_);
    GlobalUnlock(objet_);
    GetFileSize(f, nullptr);
    PlateformeTest_JournalArrete();
    ASSERT_EQ(PlateformeTest_JournalTaille(), 6);
    EXPECT_TRUE(EstEntree(0, {"GlobalSize", {Brut(objet_), 0, 0, 0}, 10}));
    EXPECT_TRUE(EstEntree(1, {"SetFilePointer", {Brut(f), 2, 0, FILE_BEGIN}, 2}));
    EXPECT_TRUE(EstEntree(2, {"ReadFile", {Brut(f), Brut(tampon), 5, Brut(&compte)}, TRUE}));
    EXPECT_TRUE(EstEntree(3, {"GlobalLock", {Brut(objet_), 0, 0, 0}, Brut(adresse_)}));
    // FALSE is not a failure here: the only lock has been released.
    EXPECT_TRUE(EstEntree(4, {"GlobalUnlock", {Brut(objet_), 0, 0, 0}, FALSE}));
    EXPECT_TRUE(EstEntree(5, {"GetFileSize", {Brut(f), 0, 0, 0}, 10}));
}

TEST_F(Journal, OnlyCallsBetweenStartAndStopAreJournaled) {
    PlateformeTest_JournalDemarre();
    GlobalSize(objet_);
    PlateformeTest_JournalArrete();
    GlobalSize(objet_);
    GlobalLock(objet_);
    GlobalUnlock(objet_);
    EXPECT_EQ(PlateformeTest_JournalTaille(), 1) << "calls after the stop";
    EXPECT_TRUE(EstEntree(0, {"GlobalSize", {Brut(objet_), 0, 0, 0}, 10})) << "read after the stop";
    // A new start empties the journal.
    PlateformeTest_JournalDemarre();
    EXPECT_EQ(PlateformeTest_JournalTaille(), 0);
    GlobalLock(objet_);
    GlobalUnlock(objet_);
    // Counted while still recording: reading the size or an entry adds nothing to the journal.
    EXPECT_EQ(PlateformeTest_JournalTaille(), 2);
    EXPECT_TRUE(EstEntree(0, {"GlobalLock", {Brut(objet_), 0, 0, 0}, Brut(adresse_)}));
}

TEST_F(Journal, TheErrorCodeOpeningAndClosingCallsAreNotJournaled) {
    PlateformeTest_JournalDemarre();
    SetLastError(5);
    EXPECT_EQ(GetLastError(), 5u);
    HANDLE h = fichier_.Rouvre(GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    GetCursor();
    char dossier[512];
    GetTempPathA(sizeof dossier, dossier);
    DeleteFileA("/nonexistent/passerelle-journal");
    EXPECT_EQ(PlateformeTest_JournalTaille(), 0);
}

TEST_F(Journal, OutOfRangeEntriesHaveNoName) {
    PlateformeTest_JournalDemarre();
    GlobalSize(objet_);
    // With one entry, only index 0 is valid. These are the index below it, the two just past it,
    // and the first that even a full journal cannot hold.
    const long rangs[] = {-1, 1, 2, PLATEFORME_JOURNAL_CAPACITE};
    for (long i : rangs) {
        SCOPED_TRACE(i);
        const PlateformeAppel a = PlateformeTest_JournalAppel(i);
        EXPECT_EQ(a.fonction, nullptr);
        EXPECT_EQ(a.resultat, 0u);
        for (uintptr_t v : a.arguments) EXPECT_EQ(v, 0u);
    }
    EXPECT_NE(PlateformeTest_JournalAppel(0).fonction, nullptr);
}

TEST_F(Journal, AFullJournalDropsAndCountsTheRest) {
    constexpr long kEnTrop = 37;
    PlateformeTest_JournalDemarre();
    for (long i = 0; i < PLATEFORME_JOURNAL_CAPACITE; ++i) GlobalSize(objet_);
    // A different function from the one that filled the journal, so the check of the last entry
    // would show if a late call had overwritten it.
    GlobalLock(objet_);  // the first one dropped
    // Starts at 1 because the lock above was the first call dropped: 1 + 36 = 37.
    for (long i = 1; i < kEnTrop; ++i) GlobalUnlock(objet_);
    PlateformeTest_JournalArrete();
    EXPECT_EQ(PlateformeTest_JournalTaille(), PLATEFORME_JOURNAL_CAPACITE);
    EXPECT_EQ(PlateformeTest_JournalPerdus(), kEnTrop);
    EXPECT_TRUE(EstEntree(PLATEFORME_JOURNAL_CAPACITE - 1, {"GlobalSize", {Brut(objet_), 0, 0, 0}, 10}));
    PlateformeTest_JournalDemarre();
    EXPECT_EQ(PlateformeTest_JournalPerdus(), 0) << "a start clears the count";
}

TEST_F(Journal, OtherThreadsCallsNeverAppear) {
    // Hands the turn over: 1 lets the other thread make its calls, 2 says they are done. Its 101
    // calls therefore all fall between this thread's lock and unlock, while the journal is on.
    std::atomic<int> etape{0};
    HGLOBAL objet = objet_;
    std::thread fil([&etape, objet] {
        while (etape.load() != 1) {}
        for (int i = 0; i < 100; ++i) GlobalSize(objet);
        LoadCursorA(nullptr, IDC_ARROW);
        etape.store(2);
    });
    PlateformeTest_JournalDemarre();
    GlobalLock(objet_);
    etape.store(1);
    while (etape.load() != 2) {}
    GlobalUnlock(objet_);
    fil.join();
    PlateformeTest_JournalArrete();
    ASSERT_EQ(PlateformeTest_JournalTaille(), 2);
    EXPECT_TRUE(EstEntree(0, {"GlobalLock", {Brut(objet_), 0, 0, 0}, Brut(adresse_)}));
    EXPECT_TRUE(EstEntree(1, {"GlobalUnlock", {Brut(objet_), 0, 0, 0}, FALSE}));
}

TEST_F(Journal, AStartOnAnotherThreadTakesTheJournalOver) {
    PlateformeTest_JournalDemarre();
    GlobalLock(objet_);
    HGLOBAL objet = objet_;
    std::thread fil([objet] {
        // Empties the journal, so the GlobalLock recorded by the first thread is gone, and from
        // here only this thread's calls are entered.
        PlateformeTest_JournalDemarre();
        GlobalSize(objet);
    });
    fil.join();
    GlobalUnlock(objet_);  // this thread records no more
    // Only the other thread's GlobalSize remains: the lock was cleared by its start, and the
    // unlock came from a thread that no longer records.
    ASSERT_EQ(PlateformeTest_JournalTaille(), 1);
    EXPECT_TRUE(EstEntree(0, {"GlobalSize", {Brut(objet_), 0, 0, 0}, 10}));
    // The other thread has ended; starting here again records here.
    PlateformeTest_JournalDemarre();
    GlobalSize(objet_);
    EXPECT_EQ(PlateformeTest_JournalTaille(), 1);
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
