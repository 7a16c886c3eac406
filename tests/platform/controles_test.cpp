// The portable layer's fault controls: refused allocations and failing file
// calls on demand, the counts behind them, moving resizes, the last cursor.
#include "plateforme.h"

#include <gtest/gtest.h>

#if PASSERELLE_AVEC_CONTROLES

#include "controles.h"
#include "fichier_temporaire.h"
#include "soutien.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using test::FichierTemporaire;
using test::kFixe;
using test::kMobile;
using test::kTemoin;
using test::OctetDeRang;

// Arms the portable layer's controls one at a time, makes ordinary memory, heap, file and cursor
// calls, and compares results, error codes, counters and untouched data with what the arming
// predicts. A rank is counted from the moment of arming, so each test finishes its own setup first
// and reads counters as differences from a baseline. File tests run through one table of five
// calls, with the file's state read by POSIX calls that the controls do not count. Faults and
// moving resizes are separate settings that would outlast a test, so the fixture resets both after
// each one.
class Controles : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early. Disarming does not turn moving resizes off,
    // hence the second call.
    void TearDown() override {
        PlateformeTest_Desarme();
        PlateformeTest_ReallocationDeplace(0);
    }
};

// ---------------------------------------------------------------------------
// Memory

struct Salve {
    // First call refused, counted from 1 at the moment of arming.
    long rang;
    // Length of the run of refused calls.
    long nombre;
};
// {2, 3} refuses calls 2, 3 and 4, while {1, 4} has no success before its run. The global memory
// and heap tests share the table.
const Salve kSalves[] = {{1, 1}, {3, 1}, {2, 3}, {1, 4}, {5, 2}};

TEST_F(Controles, NthAllocationsFailAndTheOnesAfterSucceed) {
    for (const Salve& salve : kSalves) {
        SCOPED_TRACE(::testing::Message() << "calls " << salve.rang << " to " << salve.rang + salve.nombre - 1);
        // A movable object of known bytes, resized by every other call.
        HGLOBAL objet = GlobalAlloc(kMobile, 10);
        ASSERT_NE(objet, nullptr);
        auto* debut = static_cast<unsigned char*>(GlobalLock(objet));
        // Bytes 0x30 to 0x39, checked again after the loop to show that neither a refused nor a
        // granted resize lost them.
        for (unsigned char i = 0; i < 10; ++i) debut[i] = 0x30 + i;
        GlobalUnlock(objet);
        SIZE_T taille = 10;
        std::vector<HGLOBAL> obtenus;
        size_t allocations_attendues = 0;
        // Taken with the resized object already alive, so only the new allocations may raise it.
        const long vivants = PlateformeTest_ObjetsVivants();
        // Armed after the setup allocation, which would otherwise count as call 1.
        PlateformeTest_EchecMemoire(salve.rang, salve.nombre);
        // Goes three calls past the run: {2, 3} makes 7 calls, of which 2 to 4 fail and 5 to 7
        // must succeed.
        for (long appel = 1; appel <= salve.rang + salve.nombre + 2; ++appel) {
            SCOPED_TRACE(::testing::Message() << "call " << appel);
            const bool echoue = appel >= salve.rang && appel < salve.rang + salve.nombre;
            // A known code, so that a success can be seen to leave the last error alone.
            SetLastError(kTemoin);
            // Odd calls allocate and even ones resize, which shows that both draw on one count.
            // With {2, 3} the refused calls are a resize, an allocation and a resize.
            if (appel % 2) {
                HGLOBAL h = GlobalAlloc(kMobile, 16);
                EXPECT_EQ(h == nullptr, echoue);
                if (h) obtenus.push_back(h);
                allocations_attendues += !echoue;
            } else {
                HGLOBAL h = GlobalReAlloc(objet, taille + 5, kMobile);
                EXPECT_EQ(h == nullptr, echoue);
                // A refused resize leaves the old object valid, so the handle and the expected
                // size change only on success.
                if (h) {
                    objet = h;
                    taille += 5;
                }
            }
            EXPECT_EQ(GetLastError(), echoue ? ERROR_NOT_ENOUGH_MEMORY : kTemoin);
            // Checked after allocations too: the object's size may change only through a granted
            // resize.
            EXPECT_EQ(GlobalSize(objet), taille);
        }
        // Each granted allocation adds one live object; resizes, granted or not, add none.
        EXPECT_EQ(PlateformeTest_ObjetsVivants(), vivants + static_cast<long>(obtenus.size()));
        EXPECT_EQ(obtenus.size(), allocations_attendues);
        const auto* octets = static_cast<unsigned char*>(GlobalLock(objet));
        for (unsigned char i = 0; i < 10; ++i) EXPECT_EQ(octets[i], 0x30 + i) << "byte " << int(i);
        GlobalUnlock(objet);
        for (HGLOBAL h : obtenus) GlobalFree(h);
        GlobalFree(objet);
    }
}

TEST_F(Controles, EveryAllocationCallCounts) {
    HGLOBAL objet = GlobalAlloc(kMobile, 4);
    ASSERT_NE(objet, nullptr);
    // Its address serves below as a handle that no allocation gave.
    int local = 0;
    const long avant = PlateformeTest_AppelsMemoire();
    GlobalLock(objet);
    GlobalUnlock(objet);
    GlobalSize(objet);
    EXPECT_EQ(PlateformeTest_AppelsMemoire(), avant) << "lock, unlock and size are not allocations";
    // Refused sizes and dead handles count too, so the Nth call is the Nth one made.
    PlateformeTest_EchecMemoire(3, 1);
    // Call 1 of the armed count: refused for its size, not by the control, which is set for call
    // 3.
    EXPECT_EQ(GlobalAlloc(kMobile, 0x80000000u), nullptr);
    SetLastError(kTemoin);
    // Call 2: the bad handle gives its own code, so the armed fault has not struck yet.
    EXPECT_EQ(GlobalReAlloc(&local, 8, kMobile), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Call 3 is valid in itself, so only the control can refuse it.
    EXPECT_EQ(GlobalReAlloc(objet, 8, kMobile), nullptr) << "the third call fails";
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalSize(objet), 4u);
    EXPECT_EQ(PlateformeTest_AppelsMemoire(), avant + 3);
    EXPECT_EQ(GlobalFree(objet), nullptr);
    // Freeing does not count as an allocation call.
    EXPECT_EQ(PlateformeTest_AppelsMemoire(), avant + 3);
}

TEST_F(Controles, MemoryFaultIsDisarmed) {
    // Either zero is enough to disarm: a zero rank whatever the run length, or a zero length
    // whatever the rank. The general disarming is the fourth way.
    const std::function<void()> desarmements[] = {
        [] { PlateformeTest_EchecMemoire(0, 0); },
        [] { PlateformeTest_EchecMemoire(0, 5); },
        [] { PlateformeTest_EchecMemoire(1, 0); },
        [] { PlateformeTest_Desarme(); },
    };
    int i = 0;
    for (const auto& desarme : desarmements) {
        SCOPED_TRACE(::testing::Message() << "disarming " << i++);
        // Armed on the very next call, so a disarming that did nothing would make the allocation
        // below fail.
        PlateformeTest_EchecMemoire(1, 3);
        desarme();
        HGLOBAL h = GlobalAlloc(kMobile, 8);
        ASSERT_NE(h, nullptr);
        GlobalFree(h);
    }
}

// The library's malloc calls, which its link sends to the layer under the
// linker's name for them; called here as the library's code calls them.
extern "C" void* __wrap_malloc(size_t taille);

// A run of the library's malloc calls gives null and the calls around it
// get memory; every call counts, and none is a global memory call.
TEST_F(Controles, NthHeapCallsGiveNullAndTheOnesAfterSucceed) {
    for (const Salve& salve : kSalves) {
        SCOPED_TRACE(::testing::Message() << "calls " << salve.rang << " to " << salve.rang + salve.nombre - 1);
        // Both counters are kept, to show that heap calls raise their own and leave the other
        // still.
        const long tas = PlateformeTest_AppelsTas(), memoire = PlateformeTest_AppelsMemoire();
        PlateformeTest_EchecTas(salve.rang, salve.nombre);
        // {5, 2} makes 9 calls: 5 and 6 give null, and the heap count still rises by 9.
        const long appels = salve.rang + salve.nombre + 2;
        for (long appel = 1; appel <= appels; ++appel) {
            const bool echoue = appel >= salve.rang && appel < salve.rang + salve.nombre;
            void* p = __wrap_malloc(32);
            EXPECT_EQ(p == nullptr, echoue) << "call " << appel;
            // Writes the whole block, since a non-null result must stand for 32 usable bytes.
            if (p) std::memset(p, 0x5A, 32);
            // Takes null as well, so refused calls need no branch. The wrapped malloc must give
            // blocks that the plain free accepts.
            free(p);
        }
        EXPECT_EQ(PlateformeTest_AppelsTas(), tas + appels);
        EXPECT_EQ(PlateformeTest_AppelsMemoire(), memoire);
    }
}

TEST_F(Controles, HeapFaultIsDisarmedAndSharesNothingWithGlobalMemory) {
    const std::function<void()> desarmements[] = {
        [] { PlateformeTest_EchecTas(0, 0); },
        [] { PlateformeTest_EchecTas(1, 0); },
        [] { PlateformeTest_Desarme(); },
    };
    for (const auto& desarme : desarmements) {
        // Three failures are armed from the next call on, so one surviving the disarming would
        // show at once.
        PlateformeTest_EchecTas(1, 3);
        desarme();
        void* p = __wrap_malloc(8);
        EXPECT_NE(p, nullptr);
        free(p);
    }
    // Each control refuses its own calls alone.
    PlateformeTest_EchecTas(1, 1);
    // Must succeed with the heap fault armed, and must not use that fault up.
    HGLOBAL h = GlobalAlloc(kMobile, 8);
    EXPECT_NE(h, nullptr);
    GlobalFree(h);
    // The heap fault is still waiting and strikes here.
    EXPECT_EQ(__wrap_malloc(8), nullptr);
    PlateformeTest_EchecMemoire(1, 1);
    // The same check the other way round: the heap call passes by the armed memory fault, which
    // the last allocation then meets.
    void* p = __wrap_malloc(8);
    EXPECT_NE(p, nullptr);
    free(p);
    EXPECT_EQ(GlobalAlloc(kMobile, 8), nullptr);
}

TEST_F(Controles, LiveObjectsAreCounted) {
    const long base = PlateformeTest_ObjetsVivants();
    // One fixed and one movable object, as both kinds must be counted.
    HGLOBAL fixe = GlobalAlloc(GMEM_ZEROINIT, 8);
    // A movable object of size zero still has a handle, so it counts as alive until it is freed.
    HGLOBAL mobile = GlobalAlloc(kMobile, 0);
    ASSERT_NE(fixe, nullptr);
    ASSERT_NE(mobile, nullptr);
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), base + 2);
    ASSERT_NE(GlobalReAlloc(mobile, 100, kMobile), nullptr);
    GlobalLock(mobile);
    GlobalUnlock(mobile);
    ASSERT_NE(GlobalReAlloc(mobile, 0, kMobile), nullptr);  // discarded, not freed
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), base + 2);
    // One refusal for the size and one from the control: neither may leave an object in the count.
    EXPECT_EQ(GlobalAlloc(kMobile, 0x80000000u), nullptr);
    PlateformeTest_EchecMemoire(1, 1);
    EXPECT_EQ(GlobalAlloc(kMobile, 8), nullptr);
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), base + 2) << "failed allocations leave nothing";
    EXPECT_EQ(GlobalFree(mobile), nullptr);
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), base + 1);
    EXPECT_EQ(GlobalFree(fixe), nullptr);
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), base);
    SetLastError(kTemoin);
    // GlobalFree reports failure by giving the handle back. The count must not drop a second time,
    // or it would fall below the baseline.
    EXPECT_EQ(GlobalFree(fixe), fixe) << "freed twice";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), base);
}

// With the control on, every resize that succeeds moves the bytes; either
// way the result, the kept bytes and the zero fill are the same.
TEST_F(Controles, ResizesMoveWhenAsked) {
    struct Cas {
        const char* nom;
        // Flags of the first allocation; the resize has its own, in drapeaux.
        UINT genre;
        SIZE_T de, vers;
        UINT drapeaux;
    };
    // The shrinking cases and the one that keeps its size could stay in place, so they prove that
    // the control forces the move. The fixed block grows with the movable flags, which allow it to
    // change address.
    const Cas cas[] = {
        {"movable growing", kMobile, 100, 300, kMobile},
        {"movable shrinking", kMobile, 100, 40, kMobile},
        {"movable keeping its size", kMobile, 100, 100, kMobile},
        {"movable of 1 MB growing by 16", kMobile, 1u << 20, (1u << 20) + 16, kMobile},
        {"fixed shrinking in place", kFixe, 100, 40, GMEM_ZEROINIT},
        {"fixed growing, allowed to move", kFixe, 100, 5000, kMobile},
    };
    // Runs with the control on, then off, so that the second pass also shows it can be turned off
    // without changing results.
    for (int deplace = 1; deplace >= 0; --deplace) {
        PlateformeTest_ReallocationDeplace(deplace);
        for (const Cas& c : cas) {
            SCOPED_TRACE(::testing::Message() << c.nom << (deplace ? ", moving" : ", in place where it can"));
            HGLOBAL h = GlobalAlloc(c.genre, c.de);
            ASSERT_NE(h, nullptr);
            // Kept after the resize for comparing addresses only; the bytes behind it may be gone
            // by then.
            auto* avant = static_cast<unsigned char*>(GlobalLock(h));
            for (SIZE_T i = 0; i < c.de; ++i) avant[i] = OctetDeRang(i);
            GlobalUnlock(h);
            SetLastError(kTemoin);
            // The handle must stay the same even when the bytes behind it move.
            ASSERT_EQ(GlobalReAlloc(h, c.vers, c.drapeaux), h);
            EXPECT_EQ(GetLastError(), kTemoin);
            EXPECT_EQ(GlobalSize(h), c.vers);
            auto* apres = static_cast<unsigned char*>(GlobalLock(h));
            ASSERT_NE(apres, nullptr);
            // With the control off a resize may move or not, so the address is not checked.
            if (deplace) {
                EXPECT_NE(apres, avant);
            }
            SIZE_T faux = 0;
            // For 100 to 300, bytes 0 to 99 keep their pattern and 100 to 299 are zero; for 100 to
            // 40 only the first 40 are compared. Wrong bytes are summed so that the 1 MB case
            // gives one message at most.
            for (SIZE_T i = 0; i < c.vers; ++i) faux += apres[i] != (i < c.de ? OctetDeRang(i) : 0);
            EXPECT_EQ(faux, 0u);
            GlobalUnlock(h);
            EXPECT_EQ(GlobalFree(h), nullptr);
        }
    }
}

TEST_F(Controles, MovingResizesAreNotAFaultToDisarm) {
    PlateformeTest_ReallocationDeplace(1);
    // Clears faults only; the moving mode set just before must survive it.
    PlateformeTest_Desarme();
    HGLOBAL h = GlobalAlloc(kMobile, 64);
    ASSERT_NE(h, nullptr);
    void* avant = GlobalLock(h);
    GlobalUnlock(h);
    // A shrink from 64 to 32 fits where it is, so a new address can only come from the moving
    // mode.
    ASSERT_EQ(GlobalReAlloc(h, 32, kMobile), h);
    EXPECT_NE(GlobalLock(h), avant);
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST_F(Controles, ThreadsShareTheRegistryAndTheCount) {
    constexpr int kFils = 4, kTours = 500;
    // Both baselines come before the shared object is made, so its allocation is part of the
    // expected total.
    const long vivants = PlateformeTest_ObjetsVivants();
    const long appels = PlateformeTest_AppelsMemoire();
    // Each thread resizes and frees its own objects and also a shared one,
    // locking and unlocking it.
    HGLOBAL partage = GlobalAlloc(kMobile, 64);
    ASSERT_NE(partage, nullptr);
    // One slot per thread, read after the joins, so the counts need no lock.
    int erreurs[kFils] = {};
    std::thread fils[kFils];
    for (int f = 0; f < kFils; ++f) {
        fils[f] = std::thread([f, partage, &erreurs] {
            for (int i = 0; i < kTours; ++i) {
                // Starts at 1 to 50 bytes and grows to between 100 and 169, so each resize is a
                // real growth.
                HGLOBAL h = GlobalAlloc(kMobile, 1 + static_cast<SIZE_T>(i % 50));
                // A failed allocation skips the resize and leaves null, which the next line counts
                // as an error.
                HGLOBAL g = h ? GlobalReAlloc(h, 100 + static_cast<SIZE_T>(i % 70), kMobile) : nullptr;
                erreurs[f] += g == nullptr;
                if (g) {
                    auto* p = static_cast<unsigned char*>(GlobalLock(g));
                    // Byte 99 exists in the smallest resized block and lies past the largest first
                    // one, so it must come from the zero fill.
                    erreurs[f] += p == nullptr || p[99] != 0;
                    GlobalUnlock(g);
                    erreurs[f] += GlobalFree(g) != nullptr;
                }
                // The threads lock and unlock one object at the same time; a lost update would
                // leave its lock count wrong after the joins.
                erreurs[f] += GlobalLock(partage) == nullptr;
                GlobalUnlock(partage);
            }
        });
    }
    for (std::thread& fil : fils) fil.join();
    for (int f = 0; f < kFils; ++f) EXPECT_EQ(erreurs[f], 0) << "thread " << f;
    // One shared allocation plus an allocation and a resize per round: 1 + 2 * 4 * 500 = 4001.
    // Locks and frees add nothing.
    EXPECT_EQ(PlateformeTest_AppelsMemoire(), appels + 1 + 2L * kFils * kTours);
    SetLastError(kTemoin);
    EXPECT_EQ(GlobalUnlock(partage), FALSE);  // every lock was given back
    // Giving back the last lock also returns FALSE, so only the code shows that none was left.
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    GlobalFree(partage);
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), vivants);
}

// ---------------------------------------------------------------------------
// Files

// One file call, made on a ten-byte file whose pointer stands at 3; true
// when it reports success.
struct AppelFichier {
    const char* nom;
    // Names the call to the controls; its value also goes into the error code that a test arms.
    PlateformeAppelFichier appel;
    // Only the read and the write fill compte; the other three leave it as it was.
    std::function<bool(HANDLE, DWORD* compte)> fait;
};

// Outside the lambdas, so that a test can see whether a refused read touched it.
char tampon_lecture[8];

// SetEndOfFile cuts the file at the pointer, position 3, so running it changes what later calls
// find. The entries report success alone and not how many bytes moved.
const AppelFichier kAppels[] = {
    {"ReadFile", PLATEFORME_READFILE,
     [](HANDLE h, DWORD* compte) { return ReadFile(h, tampon_lecture, 4, compte, nullptr) != FALSE; }},
    {"WriteFile", PLATEFORME_WRITEFILE,
     [](HANDLE h, DWORD* compte) { return WriteFile(h, "wxyz", 4, compte, nullptr) != FALSE; }},
    {"SetFilePointer", PLATEFORME_SETFILEPOINTER,
     [](HANDLE h, DWORD*) { return SetFilePointer(h, 7, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER; }},
    {"SetEndOfFile", PLATEFORME_SETENDOFFILE, [](HANDLE h, DWORD*) { return SetEndOfFile(h) != FALSE; }},
    {"GetFileSize", PLATEFORME_GETFILESIZE,
     [](HANDLE h, DWORD*) { return GetFileSize(h, nullptr) != INVALID_FILE_SIZE; }},
};

// The pointer and the contents, read with POSIX calls, out of the controls' count.
struct Etat {
    off_t position;
    std::string contenu;
    // Compares both parts, so a call that moved the pointer without changing a byte is caught too.
    bool operator==(const Etat& autre) const { return position == autre.position && contenu == autre.contenu; }
};
Etat EtatDe(const FichierTemporaire& f) {
    // A move by zero reads the handle's position and leaves it where it is.
    Etat etat{lseek(test::EnEntier(f.Poignee()), 0, SEEK_CUR), {}};
    // The separate descriptor has its own offset, so reading the contents does not move the
    // pointer under test.
    int fd = ::open(f.Chemin().c_str(), O_RDONLY);
    char morceau[256];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, morceau, sizeof morceau)) > 0) etat.contenu.append(morceau, n);
    if (fd >= 0) ::close(fd);
    return etat;
}

TEST_F(Controles, NthFileCallFailsWithTheCodeAndMovesNothing) {
    const long rangs[] = {1, 2, 4};
    for (const AppelFichier& a : kAppels) {
        for (long rang : rangs) {
            SCOPED_TRACE(::testing::Message() << a.nom << ", call " << rang);
            FichierTemporaire f("0123456789");
            HANDLE h = f.Poignee();
            // A different code for each call, so a failure shows that the code given at arming is
            // the one reported.
            const DWORD code = 1000u + static_cast<DWORD>(a.appel);
            PlateformeTest_EchecFichier(a.appel, rang, code);
            for (long n = 1; n < rang; ++n) {
                // Done with lseek because SetFilePointer would use up ranks when it is the armed
                // call.
                lseek(test::EnEntier(h), 3, SEEK_SET);
                DWORD compte = 0;
                EXPECT_TRUE(a.fait(h, &compte)) << "call " << n << " comes before the failure";
            }
            ASSERT_EQ(lseek(test::EnEntier(h), 3, SEEK_SET), 3);
            // Taken after the earlier successes, which may have changed the file: one write has
            // already made it "012wxyz789".
            const Etat avant = EtatDe(f);
            // Seven dashes and the terminating zero fill the eight bytes, so the string comparison
            // below stays within the buffer.
            std::memcpy(tampon_lecture, "-------", 8);
            // Not zero, so the check below shows that a refused read or write sets the count
            // itself.
            DWORD compte = 77;
            SetLastError(kTemoin);
            EXPECT_FALSE(a.fait(h, &compte));
            EXPECT_EQ(GetLastError(), code);
            if (a.appel == PLATEFORME_READFILE || a.appel == PLATEFORME_WRITEFILE) {
                EXPECT_EQ(compte, 0u);
            }
            EXPECT_STREQ(tampon_lecture, "-------");
            EXPECT_TRUE(EtatDe(f) == avant) << "the file or its pointer changed";
            // One failure per arming: the next call goes through.
            SetLastError(kTemoin);
            EXPECT_TRUE(a.fait(h, &compte));
            EXPECT_EQ(GetLastError(), kTemoin);
        }
    }
}

TEST_F(Controles, FileFaultHitsOnlyItsOwnCall) {
    // One file serves all the rounds. Once SetEndOfFile has cut it at 3, a read there gets no
    // bytes but still succeeds.
    FichierTemporaire f("0123456789");
    for (const AppelFichier& arme : kAppels) {
        SCOPED_TRACE(::testing::Message() << "armed: " << arme.nom);
        PlateformeTest_EchecFichier(arme.appel, 1, 1000);
        for (const AppelFichier& a : kAppels) {
            if (a.appel == arme.appel) continue;
            lseek(test::EnEntier(f.Poignee()), 3, SEEK_SET);
            DWORD compte = 0;
            EXPECT_TRUE(a.fait(f.Poignee(), &compte)) << a.nom;
        }
        DWORD compte = 0;
        // The fault must still be waiting after the four other calls, which shows that they did
        // not advance its rank.
        EXPECT_FALSE(arme.fait(f.Poignee(), &compte));
    }
}

TEST_F(Controles, EveryFileCallCounts) {
    FichierTemporaire f("0123456789");
    const HANDLE invalide = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234));
    for (const AppelFichier& a : kAppels) {
        SCOPED_TRACE(a.nom);
        const long avant = PlateformeTest_AppelsFichier(a.appel);
        DWORD compte = 0;
        a.fait(f.Poignee(), &compte);
        // Calls refused for their handle count like the others, which makes three with the null
        // one.
        a.fait(invalide, &compte);
        a.fait(nullptr, &compte);
        EXPECT_EQ(PlateformeTest_AppelsFichier(a.appel), avant + 3);
        // A fault armed on the second call from now hits the invalid handle
        // with its own code.
        PlateformeTest_EchecFichier(a.appel, 2, 1001);
        EXPECT_TRUE(a.fait(f.Poignee(), &compte));
        SetLastError(kTemoin);
        // The armed code wins over the invalid handle's own, so the control is consulted first;
        // the call after it gets the ordinary error back.
        EXPECT_FALSE(a.fait(invalide, &compte));
        EXPECT_EQ(GetLastError(), 1001u);
        EXPECT_FALSE(a.fait(invalide, &compte));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // A value that names none of the calls in the table reads as zero.
    EXPECT_EQ(PlateformeTest_AppelsFichier(static_cast<PlateformeAppelFichier>(PLATEFORME_NB_APPELS_FICHIER)), 0);
}

TEST_F(Controles, FileFaultIsDisarmed) {
    FichierTemporaire f("0123456789");
    for (const AppelFichier& a : kAppels) {
        SCOPED_TRACE(a.nom);
        PlateformeTest_EchecFichier(a.appel, 1, 1000);
        // Rank zero disarms this one call, whatever the code.
        PlateformeTest_EchecFichier(a.appel, 0, 1000);
        DWORD compte = 0;
        lseek(test::EnEntier(f.Poignee()), 3, SEEK_SET);
        EXPECT_TRUE(a.fait(f.Poignee(), &compte));
    }
    // Five faults wait at once, so the single disarming below must clear each of them.
    for (const AppelFichier& a : kAppels) PlateformeTest_EchecFichier(a.appel, 1, 1000);
    PlateformeTest_Desarme();
    for (const AppelFichier& a : kAppels) {
        SCOPED_TRACE(::testing::Message() << a.nom << " after disarming all");
        DWORD compte = 0;
        lseek(test::EnEntier(f.Poignee()), 3, SEEK_SET);
        EXPECT_TRUE(a.fait(f.Poignee(), &compte));
    }
}

// ---------------------------------------------------------------------------
// Cursor

TEST_F(Controles, LastCursorSetIsRecordedAcrossThreads) {
    HCURSOR attente = LoadCursorA(nullptr, IDC_WAIT);
    HCURSOR fleche = LoadCursorA(nullptr, IDC_ARROW);
    // Kept to give the thread its own cursor back at the end.
    HCURSOR avant = SetCursor(attente);
    EXPECT_EQ(PlateformeTest_DernierCurseur(), attente);
    std::thread fil([fleche] { SetCursor(fleche); });
    fil.join();
    EXPECT_EQ(PlateformeTest_DernierCurseur(), fleche) << "set on another thread";
    EXPECT_EQ(GetCursor(), attente) << "this thread's cursor stays";
    // A cursor that is not one refuses the call and records nothing.
    int faux = 0;
    SetLastError(kTemoin);
    EXPECT_EQ(SetCursor(&faux), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
    EXPECT_EQ(PlateformeTest_DernierCurseur(), fleche);
    // Gives the wait cursor back, so the refused call did not change the current one either.
    EXPECT_EQ(SetCursor(nullptr), attente);
    // Null is recorded as a setting of its own and does not leave the arrow in place.
    EXPECT_EQ(PlateformeTest_DernierCurseur(), nullptr);
    SetCursor(avant);
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
