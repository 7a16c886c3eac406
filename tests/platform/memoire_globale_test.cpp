// What the library relies on from Windows global memory, pinned on both
// builds: the portable layer must give what Windows gives.
#include "plateforme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr UINT kFixe = GMEM_ZEROINIT;
constexpr UINT kMobile = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr DWORD kTemoin = 0x5EA1u;  // an error code no call here sets

unsigned char* Octets(HGLOBAL h) { return static_cast<unsigned char*>(GlobalLock(h)); }

// A byte that differs from 0 and from its neighbours.
unsigned char Motif(size_t i) { return static_cast<unsigned char>(0xA0u + (i % 31u)); }

void Remplit(unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = Motif(i);
}

struct Drapeaux {
    const char* nom;
    UINT drapeaux;
};
const Drapeaux kGenres[] = {{"fixed", kFixe}, {"movable", kMobile}};

TEST(MemoireGlobale, AllocationIsZeroFilledAndLocksToItsBytes) {
    const SIZE_T tailles[] = {1, 4, 10, 4096, 65537, 1u << 20};
    for (const Drapeaux& genre : kGenres) {
        for (SIZE_T n : tailles) {
            SCOPED_TRACE(::testing::Message() << genre.nom << " object of " << n << " bytes");
            HGLOBAL h = GlobalAlloc(genre.drapeaux, n);
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(GlobalSize(h), n);
            unsigned char* p = Octets(h);
            ASSERT_NE(p, nullptr);
            SIZE_T non_nuls = 0;
            for (SIZE_T i = 0; i < n; ++i) non_nuls += p[i] != 0;
            EXPECT_EQ(non_nuls, 0u);
            Remplit(p, n);  // the whole object is writable
            GlobalUnlock(h);
            EXPECT_EQ(GlobalFree(h), nullptr);
        }
    }
}

TEST(MemoireGlobale, FixedObjectOfZeroBytesHasAnAddress) {
    HGLOBAL h = GlobalAlloc(kFixe, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, FixedObjectKeepsItsAddressAcrossLocks) {
    HGLOBAL h = GlobalAlloc(kFixe, 16);
    ASSERT_NE(h, nullptr);
    void* premiere = GlobalLock(h);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalLock(h), premiere);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, MovableObjectOfZeroBytesLocksToNull) {
    HGLOBAL h = GlobalAlloc(kMobile, 0);
    ASSERT_NE(h, nullptr);
    SetLastError(0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
    EXPECT_EQ(GlobalSize(h), 0u);
    HGLOBAL g = GlobalReAlloc(h, 10, kMobile);
    ASSERT_EQ(g, h);
    EXPECT_EQ(GlobalSize(g), 10u);
    unsigned char* octets = Octets(g);
    ASSERT_NE(octets, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(octets[i], 0) << i;
    GlobalUnlock(g);
    EXPECT_EQ(GlobalFree(g), nullptr);
}

TEST(MemoireGlobale, MovableObjectOfZeroBytesCanBeFreed) {
    HGLOBAL h = GlobalAlloc(kMobile, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// 2 GB and more is refused outright, and so is 2 GB less one byte; sizes
// between the layer's cap and the address space's limit are not tried.
const SIZE_T kTaillesRefusees[] = {0x7FFFFFFFu, 0x80000000u, 0x80000003u, 0xC0000000u, 0xFFFFFFFFu};

TEST(MemoireGlobale, HugeAllocationIsRefusedWithNotEnoughMemory) {
    for (const Drapeaux& genre : kGenres) {
        for (SIZE_T n : kTaillesRefusees) {
            SCOPED_TRACE(::testing::Message() << genre.nom << " object of 0x" << std::hex << n << " bytes");
            SetLastError(kTemoin);
            EXPECT_EQ(GlobalAlloc(genre.drapeaux, n), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        }
    }
}

TEST(MemoireGlobale, RefusedReallocationKeepsSizeAndBytes) {
    for (SIZE_T n : kTaillesRefusees) {
        SCOPED_TRACE(::testing::Message() << "resize to 0x" << std::hex << n);
        HGLOBAL h = GlobalAlloc(kMobile, 10);
        ASSERT_NE(h, nullptr);
        Remplit(Octets(h), 10);
        GlobalUnlock(h);
        SetLastError(kTemoin);
        EXPECT_EQ(GlobalReAlloc(h, n, kMobile), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        EXPECT_EQ(GlobalSize(h), 10u);
        unsigned char* p = Octets(h);
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < 10; ++i) EXPECT_EQ(p[i], Motif(i)) << i;
        GlobalUnlock(h);
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

// A chain of resizes of one movable object, each with GMEM_ZEROINIT: the
// bytes up to the smallest size seen so far keep their pattern, every byte
// past it reads zero.
struct ChaineTailles {
    SIZE_T tailles[4];
    size_t nombre;
};

TEST(MemoireGlobale, ReallocationZeroFillsPastThePreviousSize) {
    const ChaineTailles chaines[] = {
        {{10, 5, 10}, 3},        {{10, 1, 5}, 3},  {{10, 20}, 2},       {{10, 4000, 3, 70000}, 4},
        {{4096, 4095, 4096}, 3}, {{1, 100000}, 2}, {{100000, 7, 8}, 3},
    };
    for (const ChaineTailles& c : chaines) {
        ::testing::Message trace;
        for (size_t k = 0; k < c.nombre; ++k) trace << (k ? " -> " : "") << c.tailles[k];
        SCOPED_TRACE(trace);
        HGLOBAL h = GlobalAlloc(kMobile, c.tailles[0]);
        ASSERT_NE(h, nullptr);
        Remplit(Octets(h), c.tailles[0]);
        GlobalUnlock(h);
        SIZE_T gardes = c.tailles[0];
        for (size_t k = 1; k < c.nombre; ++k) {
            HGLOBAL g = GlobalReAlloc(h, c.tailles[k], kMobile);
            ASSERT_NE(g, nullptr);
            h = g;
            if (c.tailles[k] < gardes) gardes = c.tailles[k];
            EXPECT_EQ(GlobalSize(h), c.tailles[k]);
        }
        const SIZE_T fin = c.tailles[c.nombre - 1];
        unsigned char* p = Octets(h);
        ASSERT_NE(p, nullptr);
        SIZE_T faux = 0, premier_faux = fin;
        for (SIZE_T i = 0; i < fin; ++i) {
            unsigned char attendu = i < gardes ? Motif(i) : 0;
            if (p[i] != attendu) {
                if (!faux) premier_faux = i;
                ++faux;
            }
        }
        EXPECT_EQ(faux, 0u) << "first wrong byte at " << premier_faux;
        GlobalUnlock(h);
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST(MemoireGlobale, ResizeToZeroDiscardsAnUnlockedMovableObject) {
    HGLOBAL h = GlobalAlloc(kMobile, 10);
    ASSERT_NE(h, nullptr);
    HGLOBAL g = GlobalReAlloc(h, 0, kMobile);
    ASSERT_EQ(g, h);
    EXPECT_EQ(GlobalSize(h), 0u);
    SetLastError(0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
    // A discarded object gets memory again, zero-filled, when it grows.
    g = GlobalReAlloc(h, 6, kMobile);
    ASSERT_EQ(g, h);
    unsigned char* p = Octets(h);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[i], 0) << i;
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, ResizeToOneByteKeepsTheObjectUsable) {
    HGLOBAL h = GlobalAlloc(kMobile, 10);
    ASSERT_NE(h, nullptr);
    Remplit(Octets(h), 10);
    GlobalUnlock(h);
    h = GlobalReAlloc(h, 1, kMobile);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 1u);
    unsigned char* p = Octets(h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], Motif(0));
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, ResizeToZeroOfALockedMovableObjectIsRefused) {
    HGLOBAL h = GlobalAlloc(kMobile, 10);
    ASSERT_NE(h, nullptr);
    unsigned char* p = Octets(h);
    ASSERT_NE(p, nullptr);
    Remplit(p, 10);
    EXPECT_EQ(GlobalReAlloc(h, 0, kMobile), nullptr);
    EXPECT_EQ(GlobalSize(h), 10u);
    EXPECT_EQ(Octets(h), p);  // still there, still locked
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(p[i], Motif(i)) << i;
    EXPECT_EQ(GlobalUnlock(h), TRUE);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, ResizeToZeroWithoutMoveableIsAnInvalidParameter) {
    HGLOBAL h = GlobalAlloc(kMobile, 10);
    ASSERT_NE(h, nullptr);
    Remplit(Octets(h), 10);
    GlobalUnlock(h);
    SetLastError(kTemoin);
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalSize(h), 10u);
    unsigned char* p = Octets(h);
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(p[i], Motif(i)) << i;
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, LockedMovableObjectCanBeResized) {
    HGLOBAL h = GlobalAlloc(kMobile, 8);
    ASSERT_NE(h, nullptr);
    unsigned char* p = Octets(h);
    ASSERT_NE(p, nullptr);
    Remplit(p, 8);
    // The object may move while locked: the old address is not used again.
    HGLOBAL g = GlobalReAlloc(h, 100000, kMobile);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(GlobalSize(g), 100000u);
    p = Octets(g);
    ASSERT_NE(p, nullptr);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(p[i], Motif(i)) << i;
    SIZE_T non_nuls = 0;
    for (SIZE_T i = 8; i < 100000; ++i) non_nuls += p[i] != 0;
    EXPECT_EQ(non_nuls, 0u);
    // Two locks are held now, so the first unlock leaves one.
    EXPECT_NE(GlobalUnlock(g), FALSE);
    EXPECT_EQ(GlobalUnlock(g), FALSE);
    EXPECT_EQ(GlobalFree(g), nullptr);
}

TEST(MemoireGlobale, MovableObjectKeepsItsAddressWhileLocked) {
    HGLOBAL h = GlobalAlloc(kMobile, 32);
    ASSERT_NE(h, nullptr);
    void* premiere = GlobalLock(h);
    ASSERT_NE(premiere, nullptr);
    EXPECT_EQ(GlobalLock(h), premiere);
    GlobalUnlock(h);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, UnlockOfMovableObjectCountsLocks) {
    for (int verrous = 1; verrous <= 4; ++verrous) {
        SCOPED_TRACE(::testing::Message() << verrous << " locks");
        HGLOBAL h = GlobalAlloc(kMobile, 10);
        ASSERT_NE(h, nullptr);
        for (int i = 0; i < verrous; ++i) ASSERT_NE(GlobalLock(h), nullptr);
        SetLastError(kTemoin);
        for (int i = verrous - 1; i > 0; --i) EXPECT_EQ(GlobalUnlock(h), TRUE) << i << " locks left";
        EXPECT_EQ(GetLastError(), kTemoin);
        // The last unlock gives 0 and says that nothing failed.
        EXPECT_EQ(GlobalUnlock(h), FALSE);
        EXPECT_EQ(GetLastError(), NO_ERROR);
        // One unlock too many: nothing is locked any more.
        EXPECT_EQ(GlobalUnlock(h), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
        // The object is still whole.
        EXPECT_NE(GlobalLock(h), nullptr);
        EXPECT_EQ(GlobalUnlock(h), FALSE);
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST(MemoireGlobale, UnlockOfMovableObjectWithoutMemoryIsNotLocked) {
    HGLOBAL h = GlobalAlloc(kMobile, 0);
    ASSERT_NE(h, nullptr);
    SetLastError(kTemoin);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, UnlockOfFixedObjectAlwaysGivesOne) {
    HGLOBAL h = GlobalAlloc(kFixe, 10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalUnlock(h), TRUE);  // never locked
    ASSERT_NE(GlobalLock(h), nullptr);
    ASSERT_NE(GlobalLock(h), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(GlobalUnlock(h), TRUE) << i;
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(MemoireGlobale, LockedObjectsCanBeFreed) {
    for (const Drapeaux& genre : kGenres) {
        SCOPED_TRACE(genre.nom);
        HGLOBAL h = GlobalAlloc(genre.drapeaux, 10);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(GlobalLock(h), nullptr);
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST(MemoireGlobale, SuccessfulCallsLeaveTheLastErrorAlone) {
    for (const Drapeaux& genre : kGenres) {
        SCOPED_TRACE(genre.nom);
        SetLastError(kTemoin);
        HGLOBAL h = GlobalAlloc(genre.drapeaux, 10);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetLastError(), kTemoin) << "GlobalAlloc";
        ASSERT_NE(GlobalLock(h), nullptr);
        ASSERT_NE(GlobalLock(h), nullptr);
        EXPECT_EQ(GetLastError(), kTemoin) << "GlobalLock";
        EXPECT_EQ(GlobalSize(h), 10u);
        EXPECT_EQ(GetLastError(), kTemoin) << "GlobalSize";
        EXPECT_EQ(GlobalUnlock(h), TRUE);
        EXPECT_EQ(GetLastError(), kTemoin) << "GlobalUnlock";
        HGLOBAL g = GlobalReAlloc(h, 100, GMEM_MOVEABLE | GMEM_ZEROINIT);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(GetLastError(), kTemoin) << "GlobalReAlloc";
        EXPECT_EQ(GlobalFree(g), nullptr);
        EXPECT_EQ(GetLastError(), kTemoin) << "GlobalFree";
    }
}

}  // namespace
