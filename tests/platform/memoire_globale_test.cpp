// What the library relies on from Windows global memory, pinned on both
// builds: the portable layer must give what Windows gives. On the host build
// every test runs twice, with resizes in place where the allocator can and
// with every resize moving, and must give the same either way.
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using test::kFixe;
using test::kMobile;
using test::kTemoin;
using test::OctetDeRang;

unsigned char* Octets(HGLOBAL h) { return static_cast<unsigned char*>(GlobalLock(h)); }

void Remplit(unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = OctetDeRang(i);
}

struct Drapeaux {
    const char* nom;
    UINT drapeaux;
};
const Drapeaux kGenres[] = {{"fixed", kFixe}, {"movable", kMobile}};

// The parameter: whether every resize moves (host build only).
class MemoireGlobale : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { test::DeplaceReallocations(GetParam()); }
    void TearDown() override { test::DeplaceReallocations(false); }
};

const std::vector<bool> kModes = test::kAvecControles ? std::vector<bool>{false, true} : std::vector<bool>{false};
INSTANTIATE_TEST_SUITE_P(, MemoireGlobale, ::testing::ValuesIn(kModes), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "resizes_moving" : "resizes_in_place");
});

TEST_P(MemoireGlobale, AllocationIsZeroFilledAndLocksToItsBytes) {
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

TEST_P(MemoireGlobale, FixedObjectOfZeroBytesHasAnAddress) {
    HGLOBAL h = GlobalAlloc(kFixe, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(GlobalLock(h), nullptr);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_P(MemoireGlobale, FixedObjectKeepsItsAddressAcrossLocks) {
    HGLOBAL h = GlobalAlloc(kFixe, 16);
    ASSERT_NE(h, nullptr);
    void* premiere = GlobalLock(h);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalLock(h), premiere);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_P(MemoireGlobale, MovableObjectOfZeroBytesLocksToNull) {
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

TEST_P(MemoireGlobale, MovableObjectOfZeroBytesCanBeFreed) {
    HGLOBAL h = GlobalAlloc(kMobile, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

// 2 GB and more is refused outright, and so is 2 GB less one byte; sizes
// between the layer's cap and the address space's limit are not tried.
const SIZE_T kTaillesRefusees[] = {0x7FFFFFFFu, 0x80000000u, 0x80000003u, 0xC0000000u, 0xFFFFFFFFu};

TEST_P(MemoireGlobale, HugeAllocationIsRefusedWithNotEnoughMemory) {
    for (const Drapeaux& genre : kGenres) {
        for (SIZE_T n : kTaillesRefusees) {
            SCOPED_TRACE(::testing::Message() << genre.nom << " object of 0x" << std::hex << n << " bytes");
            SetLastError(kTemoin);
            EXPECT_EQ(GlobalAlloc(genre.drapeaux, n), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        }
    }
}

// A resize of a ten-byte movable object holding a pattern, locked or not:
// what it gives, the last error after it (kTemoin: left alone), and the
// object after it.
struct Redimensionnement {
    const char* nom;
    bool verrouille;
    SIZE_T taille;
    UINT drapeaux;
    bool reussit;
    DWORD code;
    SIZE_T taille_apres;
};

std::vector<Redimensionnement> Redimensionnements() {
    std::vector<Redimensionnement> cas = {
        {"to one byte", false, 1, kMobile, true, kTemoin, 1},
        // A locked object cannot be discarded; Windows refuses without a code.
        {"to zero while locked", true, 0, kMobile, false, kTemoin, 10},
        // Only GMEM_MOVEABLE asks for a discard.
        {"to zero without GMEM_MOVEABLE", false, 0, GMEM_ZEROINIT, false, ERROR_INVALID_PARAMETER, 10},
    };
    for (SIZE_T n : kTaillesRefusees)
        cas.push_back({"to a huge size", false, n, kMobile, false, ERROR_NOT_ENOUGH_MEMORY, 10});
    return cas;
}

TEST_P(MemoireGlobale, ResizeGivesItsResultAndKeepsTheBytes) {
    for (const Redimensionnement& c : Redimensionnements()) {
        SCOPED_TRACE(::testing::Message()
                     << c.nom << " (0x" << std::hex << c.taille << ")" << (c.verrouille ? ", locked" : ""));
        HGLOBAL h = GlobalAlloc(kMobile, 10);
        ASSERT_NE(h, nullptr);
        unsigned char* p = Octets(h);
        ASSERT_NE(p, nullptr);
        Remplit(p, 10);
        if (!c.verrouille) GlobalUnlock(h);
        SetLastError(kTemoin);
        HGLOBAL g = GlobalReAlloc(h, c.taille, c.drapeaux);
        EXPECT_EQ(g, c.reussit ? h : nullptr);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_EQ(GlobalSize(h), c.taille_apres);
        unsigned char* apres = Octets(h);
        ASSERT_NE(apres, nullptr);
        // A refused resize leaves the object where it was.
        if (!c.reussit) {
            EXPECT_EQ(apres, p);
        }
        for (size_t i = 0; i < c.taille_apres; ++i) EXPECT_EQ(apres[i], OctetDeRang(i)) << i;
        // Every lock taken is still counted: the last unlock gives 0.
        if (c.verrouille) {
            EXPECT_EQ(GlobalUnlock(h), TRUE);
        }
        EXPECT_EQ(GlobalUnlock(h), FALSE);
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

TEST_P(MemoireGlobale, ReallocationZeroFillsPastThePreviousSize) {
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
            unsigned char attendu = i < gardes ? OctetDeRang(i) : 0;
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

TEST_P(MemoireGlobale, ResizeToZeroDiscardsAnUnlockedMovableObject) {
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

TEST_P(MemoireGlobale, LockedMovableObjectCanBeResized) {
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
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(p[i], OctetDeRang(i)) << i;
    SIZE_T non_nuls = 0;
    for (SIZE_T i = 8; i < 100000; ++i) non_nuls += p[i] != 0;
    EXPECT_EQ(non_nuls, 0u);
    // Two locks are held now, so the first unlock leaves one.
    EXPECT_NE(GlobalUnlock(g), FALSE);
    EXPECT_EQ(GlobalUnlock(g), FALSE);
    EXPECT_EQ(GlobalFree(g), nullptr);
}

TEST_P(MemoireGlobale, MovableObjectKeepsItsAddressWhileLocked) {
    HGLOBAL h = GlobalAlloc(kMobile, 32);
    ASSERT_NE(h, nullptr);
    void* premiere = GlobalLock(h);
    ASSERT_NE(premiere, nullptr);
    EXPECT_EQ(GlobalLock(h), premiere);
    GlobalUnlock(h);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_P(MemoireGlobale, UnlockOfMovableObjectCountsLocks) {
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

TEST_P(MemoireGlobale, UnlockOfMovableObjectWithoutMemoryIsNotLocked) {
    HGLOBAL h = GlobalAlloc(kMobile, 0);
    ASSERT_NE(h, nullptr);
    SetLastError(kTemoin);
    EXPECT_EQ(GlobalUnlock(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_P(MemoireGlobale, UnlockOfFixedObjectAlwaysGivesOne) {
    HGLOBAL h = GlobalAlloc(kFixe, 10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalUnlock(h), TRUE);  // never locked
    ASSERT_NE(GlobalLock(h), nullptr);
    ASSERT_NE(GlobalLock(h), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(GlobalUnlock(h), TRUE) << i;
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_P(MemoireGlobale, LockedObjectsCanBeFreed) {
    for (const Drapeaux& genre : kGenres) {
        SCOPED_TRACE(genre.nom);
        HGLOBAL h = GlobalAlloc(genre.drapeaux, 10);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(GlobalLock(h), nullptr);
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST_P(MemoireGlobale, SuccessfulCallsLeaveTheLastErrorAlone) {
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
