// Pointer blocks and handles: their layout on the platform's memory objects,
// zero fills, resizes, refusals and releases.
#include "outils_memoire.h"

#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using memoire_test::Contenu;
using memoire_test::HandleDe;
using memoire_test::Memoire;
using test::OctetsPseudoAleatoires;

// The memory object recorded in the word before a pointer block.
HGLOBAL ObjetDuPointeur(char* p) { return reinterpret_cast<HGLOBAL*>(p)[-1]; }

MaitreHandle* Maitre(char** h) { return reinterpret_cast<MaitreHandle*>(h); }

// The record's fields agree with the platform: the record is the locked
// fixed object, the data object holds `octets` bytes and one lock of the
// handle's whose address is *h.
void VerifieHandle(char** h, SIZE_T octets) {
    MaitreHandle* m = Maitre(h);
    EXPECT_EQ(GlobalLock(m->BlocMaitre), static_cast<void*>(h));
    EXPECT_EQ(GlobalSize(m->BlocMaitre), sizeof(MaitreHandle));
    EXPECT_EQ(GlobalSize(m->BlocDonnees), octets);
    if (octets == 0) return;  // a 0-byte movable object cannot be locked
    EXPECT_EQ(GlobalLock(m->BlocDonnees), static_cast<void*>(*h));
    EXPECT_NE(GlobalUnlock(m->BlocDonnees), 0) << "the handle's own lock must remain";
}

using Pointeurs = Memoire;

TEST_F(Pointeurs, ZeroBytesGiveAnAddressBehindTheObjectWord) {
    char* p = NewPtr_x(0);
    ASSERT_NE(p, nullptr);
    HGLOBAL objet = ObjetDuPointeur(p);
    EXPECT_EQ(GlobalLock(objet), static_cast<void*>(p - 4));
    EXPECT_EQ(GlobalSize(objet), 4u);
    DisposPtr_x(p);
}

TEST_F(Pointeurs, GiveZeroBytesThatTheCallerMayOverwriteEntirely) {
    for (long n : {1L, 3L, 4L, 5L, 100L, 65536L + 7}) {
        SCOPED_TRACE(n);
        char* p = NewPtr_x(n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(std::string(p, static_cast<size_t>(n)), std::string(static_cast<size_t>(n), '\0'));
        HGLOBAL objet = ObjetDuPointeur(p);
        EXPECT_EQ(GlobalSize(objet), static_cast<SIZE_T>(n) + 4);
        std::memset(p, 0xA5, static_cast<size_t>(n));
        EXPECT_EQ(ObjetDuPointeur(p), objet) << "the caller's bytes must not cover the object word";
        DisposPtr_x(p);
    }
}

TEST_F(Pointeurs, RefuseNegativeAndHugeSizes) {
    for (long n : {-1L, -4L, LONG_MIN, LONG_MAX, LONG_MAX - 3}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(NewPtr_x(n), nullptr);
    }
}

TEST_F(Pointeurs, NullReleaseDoesNothing) {
    char* p = NewPtr_x(8);
    ASSERT_NE(p, nullptr);
    DisposPtr_x(nullptr);
    DisposPtr_x(p);
}

using Handles = Memoire;

TEST_F(Handles, GiveTheSizeAskedInZeroBytes) {
    for (long n : {1L, 10L, 4096L, 65536L + 3}) {
        SCOPED_TRACE(n);
        char** h = NewHandle_x(n);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetHandleSize_x(h), n);
        ASSERT_NE(*h, nullptr);
        EXPECT_EQ(Contenu(h), std::string(static_cast<size_t>(n), '\0'));
        EXPECT_EQ(Maitre(h)->Taille, n);
        VerifieHandle(h, static_cast<SIZE_T>(n));
        std::memset(*h, 0x5A, static_cast<size_t>(n));
        DisposHandle_x(h);
    }
}

TEST_F(Handles, RefuseNegativeSizes) {
    for (long n : {-1L, -10L, LONG_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(NewHandle_x(n), nullptr);
    }
}

// A handle of 0 bytes has a data object with no memory behind it: its
// lock gives null, and every operation still works on it. Each row is what
// is done to it before it is released (unless the row released it).
struct SuiteVide {
    const char* nom;
    void (*suite)(char**& h);
};
// Named by what the row does: the default would print the struct's bytes,
// addresses that change from one build to the next.
std::ostream& operator<<(std::ostream& os, const SuiteVide& s) { return os << s.nom; }
const SuiteVide kSuitesVides[] = {
    {"released at once", [](char**&) {}},
    {"released through the variable",
     [](char**& h) {
         _TestDisposeHandle_(&h);
         EXPECT_EQ(h, nullptr);
     }},
    {"grown",
     [](char**& h) {
         EXPECT_EQ(SetHandleSize_x(h, 7), h);
         EXPECT_EQ(GetHandleSize_x(h), 7);
         ASSERT_NE(*h, nullptr);
         EXPECT_EQ(Contenu(h), std::string(7, '\0'));
         VerifieHandle(h, 7);
         std::memset(*h, 1, 7);
     }},
    {"refused a negative size, then grown",
     [](char**& h) {
         EXPECT_EQ(SetHandleSize_x(h, -1), nullptr);
         EXPECT_EQ(GetHandleSize_x(h), 0);
         EXPECT_EQ(*h, nullptr);
         EXPECT_EQ(SetHandleSize_x(h, 3), h);
         ASSERT_NE(*h, nullptr);
         EXPECT_EQ(Contenu(h), std::string(3, '\0'));
     }},
    {"resized to 0",
     [](char**& h) {
         EXPECT_EQ(SetHandleSize_x(h, 0), h);
         EXPECT_EQ(GetHandleSize_x(h), 0);
         ASSERT_NE(*h, nullptr);
         VerifieHandle(h, 1);
         **h = 'x';
     }},
    {"locked and unlocked",
     [](char**& h) {
         HLock_x(h);
         HUnlock_x(h);
         EXPECT_EQ(GetHandleSize_x(h), 0);
         EXPECT_EQ(*h, nullptr);
     }},
};

class HandleVide : public Memoire, public ::testing::WithParamInterface<SuiteVide> {};

TEST_P(HandleVide, TakesEveryOperation) {
    SCOPED_TRACE(GetParam().nom);
    char** h = NewHandle_x(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetHandleSize_x(h), 0);
    EXPECT_EQ(*h, nullptr);
    VerifieHandle(h, 0);
    GetParam().suite(h);
    if (h) DisposHandle_x(h);
}

INSTANTIATE_TEST_SUITE_P(Suites, HandleVide, ::testing::ValuesIn(kSuitesVides));

TEST_F(Handles, SizeZeroKeepsOneByteAtAValidAddress) {
    char** h = HandleDe("ABCDEFGHIJ");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SetHandleSize_x(h, 0), h);
    EXPECT_EQ(GetHandleSize_x(h), 0);
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(**h, 'A');
    VerifieHandle(h, 1);
    DisposHandle_x(h);
}

TEST_F(Handles, ShrinkThenGrowKeepsThePrefixAndZeroFillsTheRest) {
    struct Cas {
        long petite;
        long grande;
        std::string attendu;
    };
    const Cas cas[] = {
        {5, 10, std::string("ABCDE") + std::string(5, '\0')},
        {0, 5, std::string("A") + std::string(4, '\0')},
        {1, 12, std::string("A") + std::string(11, '\0')},
        {9, 10, std::string("ABCDEFGHI") + std::string(1, '\0')},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(::testing::Message() << c.petite << " -> " << c.grande);
        char** h = HandleDe("ABCDEFGHIJ");
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(SetHandleSize_x(h, c.petite), h);
        EXPECT_EQ(GetHandleSize_x(h), c.petite);
        ASSERT_EQ(SetHandleSize_x(h, c.grande), h);
        EXPECT_EQ(GetHandleSize_x(h), c.grande);
        EXPECT_EQ(Contenu(h), c.attendu);
        VerifieHandle(h, static_cast<SIZE_T>(c.grande));
        DisposHandle_x(h);
    }
}

TEST_F(Handles, ResizeToTheCurrentSizeKeepsTheBytes) {
    const std::string octets = OctetsPseudoAleatoires(300);
    char** h = HandleDe(octets);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SetHandleSize_x(h, 300), h);
    EXPECT_EQ(GetHandleSize_x(h), 300);
    EXPECT_EQ(Contenu(h), octets);
    VerifieHandle(h, 300);
    DisposHandle_x(h);
}

TEST_F(Handles, RefusedResizeLeavesTheHandleAsItWas) {
    for (long n : {-1L, -10L, LONG_MIN, LONG_MAX}) {
        SCOPED_TRACE(n);
        char** h = HandleDe("ABCDEFGHIJ");
        ASSERT_NE(h, nullptr);
        char* avant = *h;
        EXPECT_EQ(SetHandleSize_x(h, n), nullptr);
        EXPECT_EQ(GetHandleSize_x(h), 10);
        EXPECT_EQ(*h, avant);
        EXPECT_EQ(Contenu(h), "ABCDEFGHIJ");
        VerifieHandle(h, 10);
        // Still fully usable.
        EXPECT_EQ(SetHandleSize_x(h, 12), h);
        EXPECT_EQ(Contenu(h), std::string("ABCDEFGHIJ") + std::string(2, '\0'));
        DisposHandle_x(h);
    }
}

TEST_F(Handles, LockAndUnlockChangeNothing) {
    char** h = HandleDe("ABCDEFGHIJ");
    ASSERT_NE(h, nullptr);
    char* avant = *h;
    const MaitreHandle copie = *Maitre(h);
    HLock_x(h);
    HLock_x(h);
    HUnlock_x(h);
    HUnlock_x(h);
    HUnlock_x(h);
    EXPECT_EQ(*h, avant);
    EXPECT_EQ(GetHandleSize_x(h), 10);
    EXPECT_EQ(Contenu(h), "ABCDEFGHIJ");
    EXPECT_EQ(std::memcmp(&copie, Maitre(h), sizeof copie), 0);
    VerifieHandle(h, 10);
    DisposHandle_x(h);
}

TEST_F(Handles, DisposeThroughTheVariable) {
    char** vide = nullptr;
    _TestDisposeHandle_(&vide);
    EXPECT_EQ(vide, nullptr);

    char** h = HandleDe("ABC");
    ASSERT_NE(h, nullptr);
    const long vivants = test::ObjetsMemoireVivants();
    _TestDisposeHandle_(&h);
    EXPECT_EQ(h, nullptr);
    if (test::kAvecControles) {
        EXPECT_EQ(test::ObjetsMemoireVivants(), vivants - 2);
    }
}

TEST_F(Handles, NullReleaseDoesNothing) {
    char** h = NewHandle_x(4);
    ASSERT_NE(h, nullptr);
    DisposHandle_x(nullptr);
    DisposHandle_x(h);
}

TEST(EffaceMem, ClearsExactlyTheCountGiven) {
    for (long n : {0L, 1L, 7L, 64L, 513L}) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> tampon(static_cast<size_t>(n) + 2, 0xAA);
        EffaceMem(tampon.data() + 1, n);
        EXPECT_EQ(tampon.front(), 0xAA);
        for (long i = 0; i < n; ++i) ASSERT_EQ(tampon[static_cast<size_t>(i) + 1], 0) << i;
        EXPECT_EQ(tampon.back(), 0xAA) << "the byte after the count was touched";
    }
}

#if PASSERELLE_AVEC_CONTROLES

// The platform call sequences, seen through the layer's fault controls.
using Sequences = Memoire;

TEST_F(Sequences, FailedPointerBlockLeavesNothing) {
    test::RefuseMemoire(1, 1);
    char* p = nullptr;
    EXPECT_EQ(Appels([&] { p = NewPtr_x(16); }), 1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants_);
}

TEST_F(Sequences, HandleAsksForBothObjectsAndReleasesWhatItGot) {
    struct Cas {
        long rang;    // first failing allocation: 1 the record, 2 the data
        long nombre;  // consecutive failures
    };
    for (const Cas c : {Cas{1, 1}, Cas{2, 1}, Cas{1, 2}}) {
        for (long taille : {0L, 10L}) {
            SCOPED_TRACE(::testing::Message() << "failing from " << c.rang << " x" << c.nombre << ", size " << taille);
            test::RefuseMemoire(c.rang, c.nombre);
            char** h = nullptr;
            EXPECT_EQ(Appels([&] { h = NewHandle_x(taille); }), 2) << "the data request is made whatever";
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(test::ObjetsMemoireVivants(), vivants_);
            test::DesarmeFautes();
        }
    }
}

TEST_F(Sequences, NegativeSizesReachThePlatformAndAreRefused) {
    char** h = nullptr;
    EXPECT_EQ(Appels([&] { h = NewHandle_x(-1); }), 2);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants_);
    h = HandleDe("ABC");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Appels([&] { EXPECT_EQ(SetHandleSize_x(h, -1), nullptr); }), 1);
    EXPECT_EQ(Contenu(h), "ABC");
    DisposHandle_x(h);
    // A pointer block refuses a negative size before asking.
    EXPECT_EQ(Appels([&] { EXPECT_EQ(NewPtr_x(-1), nullptr); }), 0);
}

TEST_F(Sequences, OneAllocationPerObjectAndOneReallocationPerResize) {
    char** h = nullptr;
    EXPECT_EQ(Appels([&] { h = NewHandle_x(10); }), 2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants_ + 2);
    for (long n : {10L, 20L, 5L, 0L, 0L, 3L}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Appels([&] { SetHandleSize_x(h, n); }), 1);
    }
    EXPECT_EQ(Appels([&] {
                  GetHandleSize_x(h);
                  HLock_x(h);
                  HUnlock_x(h);
              }),
              0);
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants_ + 2);
    DisposHandle_x(h);
    char* p = nullptr;
    EXPECT_EQ(Appels([&] { p = NewPtr_x(10); }), 1);
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants_ + 1);
    DisposPtr_x(p);
}

TEST_F(Sequences, RefusedResizeKeepsTheHandleFullyUsable) {
    for (long n : {0L, 5L, 10L, 11L, 100000L}) {
        SCOPED_TRACE(n);
        const std::string octets = OctetsPseudoAleatoires(10, 3);
        char** h = HandleDe(octets);
        ASSERT_NE(h, nullptr);
        test::RefuseMemoire(1, 1);
        EXPECT_EQ(SetHandleSize_x(h, n), nullptr);
        EXPECT_EQ(GetHandleSize_x(h), 10);
        EXPECT_EQ(Contenu(h), octets);
        VerifieHandle(h, 10);
        std::memset(*h, 0x11, 10);
        EXPECT_EQ(SetHandleSize_x(h, n), h);
        EXPECT_EQ(GetHandleSize_x(h), n);
        DisposHandle_x(h);
        EXPECT_EQ(test::ObjetsMemoireVivants(), vivants_);
    }
}

TEST_F(Sequences, RefusedFirstResizeOfAnEmptyHandle) {
    char** h = NewHandle_x(0);
    ASSERT_NE(h, nullptr);
    test::RefuseMemoire(1, 1);
    EXPECT_EQ(SetHandleSize_x(h, 8), nullptr);
    EXPECT_EQ(GetHandleSize_x(h), 0);
    EXPECT_EQ(*h, nullptr);
    EXPECT_EQ(SetHandleSize_x(h, 8), h);
    ASSERT_NE(*h, nullptr);
    EXPECT_EQ(Contenu(h), std::string(8, '\0'));
    DisposHandle_x(h);
}

#endif  // PASSERELLE_AVEC_CONTROLES

}  // namespace
