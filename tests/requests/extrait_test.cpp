// The text window reader: hits served from the buffer, refills through the
// host, the buffer's growth, and the reader's behaviour when memory fails.
#include "hote_enregistreur.h"
#include "passerelle.h"
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>

namespace {

constexpr long kDonneTexte = 1026;
constexpr long kCapaciteInitiale = 4096;

long Adresse(const void* p) { return static_cast<long>(reinterpret_cast<unsigned long>(p)); }

// A text of n bytes in which every byte value occurs and neighbours differ.
std::string TexteDe(size_t n) {
    std::string t(n, '\0');
    unsigned long x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        t[i] = static_cast<char>(x >> 16);
    }
    return t;
}

// The usable size of a pointer block: its memory object holds one word more,
// the object itself, just before the bytes.
long TailleBloc(const unsigned char* bloc) {
    HGLOBAL objet = reinterpret_cast<HGLOBAL const*>(bloc)[-1];
    return static_cast<long>(GlobalSize(objet) - sizeof(HGLOBAL));
}

class Extrait : public test::TestSurveille {
protected:
    // The host reports `compte` delivered bytes for every refill and writes none.
    void Annonce(long compte) {
        hote.Script = [compte](long selecteur, TParametres* bloc) {
            if (selecteur == kDonneTexte && bloc) bloc->Emplacement[0] = compte;
        };
    }

    // The last refill asked for `position` into the reader's buffer, the whole
    // buffer's size, with no other slot written.
    void VerifieDernierRemplissage(const CExtrait& e, long position) {
        ASSERT_FALSE(hote.Appels.empty());
        const test::AppelHote& a = hote.Appels.back();
        EXPECT_EQ(a.selecteur, kDonneTexte);
        EXPECT_EQ(a.contexte, hote.Contexte());
        ASSERT_FALSE(a.bloc_nul);
        const std::array<long, 10> attendu{0, position, Adresse(e.Tampon), e.Capacite};
        EXPECT_EQ(a.emplacements, attendu);
    }

    test::HoteEnregistreur hote;
};

TEST_F(Extrait, ANewReaderHoldsAnEmptyWindowAndAZeroedBufferWithoutCallingTheHost) {
    CExtrait e(hote.Hote());
    EXPECT_EQ(e.Parametres, hote.Hote());
    EXPECT_EQ(e.Debut, 0);
    EXPECT_EQ(e.Longueur, 0);
    EXPECT_EQ(e.Capacite, kCapaciteInitiale);
    ASSERT_NE(e.Tampon, nullptr);
    EXPECT_EQ(TailleBloc(e.Tampon), kCapaciteInitiale);
    for (long i = 0; i < kCapaciteInitiale; ++i) ASSERT_EQ(e.Tampon[i], 0) << i;
    EXPECT_EQ(e.Donne(0, 0), e.Tampon);
    EXPECT_TRUE(hote.Appels.empty());
}

TEST_F(Extrait, AnyReadOfOneByteOrMoreOnANewReaderCallsTheHostFirst) {
    hote.Texte = TexteDe(100);
    CExtrait e(hote.Hote());
    EXPECT_EQ(e.DonneCar(0), static_cast<unsigned char>(hote.Texte[0]));
    EXPECT_EQ(hote.Nombre(kDonneTexte), 1u);
    VerifieDernierRemplissage(e, 0);
    EXPECT_EQ(e.Longueur, 100);
}

// A window refilled at 100 with 500 bytes, then one read.
struct CasFenetre {
    long position, nombre;
    bool servi;  // from the buffer, without a host call
};

TEST_F(Extrait, ReadsInsideTheWindowAreServedAndOthersRefillAtThePositionRead) {
    hote.Texte = TexteDe(600);
    const CasFenetre cas[] = {
        {150, 20, true},  {590, 10, true}, {100, 500, true}, {100, 0, true},  {600, 0, true},
        {590, 11, false}, {99, 1, false},  {99, 0, false},   {600, 1, false}, {0, 700, false},
    };
    for (const CasFenetre& c : cas) {
        SCOPED_TRACE(testing::Message() << "read of " << c.nombre << " at " << c.position);
        CExtrait e(hote.Hote());
        e.Donne(100, 1);
        ASSERT_EQ(e.Debut, 100);
        ASSERT_EQ(e.Longueur, 500);
        const size_t avant = hote.Appels.size();
        unsigned char* tampon = e.Tampon;
        unsigned char* p = e.Donne(c.position, c.nombre);
        if (c.servi) {
            EXPECT_EQ(hote.Appels.size(), avant);
            EXPECT_EQ(p, tampon + (c.position - 100));
            EXPECT_EQ(e.Debut, 100);
            EXPECT_EQ(0, std::memcmp(p, hote.Texte.data() + c.position, static_cast<size_t>(c.nombre)));
        } else {
            EXPECT_EQ(hote.Appels.size(), avant + 1);
            VerifieDernierRemplissage(e, c.position);
            EXPECT_EQ(e.Debut, c.position);
            EXPECT_EQ(p, e.Tampon);
        }
    }
}

TEST_F(Extrait, AReadOfTheWholeCapacityRefillsTheSameBufferAndOneByteMoreGrowsItToExactlyThat) {
    hote.Texte = TexteDe(20000);
    CExtrait e(hote.Hote());
    unsigned char* premier = e.Tampon;
    unsigned char* p = e.Donne(1000, kCapaciteInitiale);
    EXPECT_EQ(p, premier);
    EXPECT_EQ(e.Capacite, kCapaciteInitiale);
    VerifieDernierRemplissage(e, 1000);
    EXPECT_EQ(0, std::memcmp(p, hote.Texte.data() + 1000, kCapaciteInitiale));

    p = e.Donne(5000, kCapaciteInitiale + 1);
    EXPECT_EQ(e.Capacite, kCapaciteInitiale + 1);
    EXPECT_EQ(TailleBloc(e.Tampon), kCapaciteInitiale + 1);
    EXPECT_EQ(p, e.Tampon);
    VerifieDernierRemplissage(e, 5000);
    EXPECT_EQ(e.Longueur, kCapaciteInitiale + 1);
    EXPECT_EQ(0, std::memcmp(p, hote.Texte.data() + 5000, kCapaciteInitiale + 1));

    // The capacity never shrinks: every later refill asks for 4097 bytes.
    for (long position : {15000L, 0L, 19999L}) {
        e.DonneCar(position);
        VerifieDernierRemplissage(e, position);
        EXPECT_EQ(e.Capacite, kCapaciteInitiale + 1);
    }
    EXPECT_EQ(e.Longueur, 1);  // one byte was left at 19999
}

TEST_F(Extrait, AZeroByteDeliveryAnchorsAnEmptyWindowAndLeavesTheBufferAsItWas) {
    hote.Texte = "ABCDEFGH";
    CExtrait e(hote.Hote());
    e.Donne(0, 4);
    const size_t avant = hote.Appels.size();
    unsigned char* p = e.Donne(500, 1);  // past the host's text: nothing delivered
    EXPECT_EQ(p, e.Tampon);
    EXPECT_EQ(e.Debut, 500);
    EXPECT_EQ(e.Longueur, 0);
    EXPECT_EQ(hote.Appels.size(), avant + 1);
    // The read misses again, each time, and gives the first byte left behind.
    EXPECT_EQ(e.DonneCar(500), 'A');
    EXPECT_EQ(e.DonneCar(500), 'A');
    EXPECT_EQ(hote.Appels.size(), avant + 3);
}

TEST_F(Extrait, AShortDeliveryIsKeptAndAReadPastItsEndRefills) {
    hote.Texte = TexteDe(10);
    CExtrait e(hote.Hote());
    unsigned char* p = e.Donne(4, 50);  // six bytes are left
    EXPECT_EQ(p, e.Tampon);
    EXPECT_EQ(e.Longueur, 6);
    EXPECT_EQ(0, std::memcmp(p, hote.Texte.data() + 4, 6));
    EXPECT_EQ(p[6], 0);  // the rest of a fresh buffer is zero
    EXPECT_EQ(e.DonneCar(9), static_cast<unsigned char>(hote.Texte[9]));
    EXPECT_EQ(hote.Appels.size(), 1u);
    e.Donne(4, 50);
    EXPECT_EQ(hote.Appels.size(), 2u);
}

TEST_F(Extrait, NegativePositionsGoToTheHostUnchanged) {
    Annonce(10);
    for (long position : {-1L, -4096L, LONG_MIN}) {
        SCOPED_TRACE(position);
        CExtrait e(hote.Hote());
        EXPECT_EQ(e.Donne(position, 1), e.Tampon);
        VerifieDernierRemplissage(e, position);
        EXPECT_EQ(e.Debut, position);
        EXPECT_EQ(e.Longueur, 10);
        // The window covers position .. position + 9.
        const size_t avant = hote.Appels.size();
        EXPECT_EQ(e.Donne(position + 5, 5), e.Tampon + 5);
        EXPECT_EQ(hote.Appels.size(), avant);
        e.Donne(position + 5, 6);
        EXPECT_EQ(hote.Appels.size(), avant + 1);
    }
}

TEST_F(Extrait, ReadingForwardByteByByteCostsOneHostCallPerBuffer) {
    for (size_t n : {size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{8192}, size_t{100000}}) {
        SCOPED_TRACE(n);
        hote.Appels.clear();
        hote.Texte = TexteDe(n);
        CExtrait e(hote.Hote());
        size_t differents = 0;
        for (size_t i = 0; i < n; ++i)
            differents += e.DonneCar(static_cast<long>(i)) != static_cast<unsigned char>(hote.Texte[i]);
        EXPECT_EQ(differents, 0u);
        const size_t attendu = (n + kCapaciteInitiale - 1) / kCapaciteInitiale;
        ASSERT_EQ(hote.Nombre(kDonneTexte), attendu);
        for (size_t k = 0; k < attendu; ++k)
            EXPECT_EQ(hote.Appels[k].emplacements[1], static_cast<long>(k * kCapaciteInitiale));
    }
}

TEST_F(Extrait, ADeliveredCountOutsideTheBufferIsTakenToTheNearestBound) {
    struct {
        long annonce, longueur;
    } const cas[] = {{-7, 0}, {LONG_MIN, 0}, {5000, kCapaciteInitiale}, {LONG_MAX, kCapaciteInitiale}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.annonce);
        Annonce(c.annonce);
        CExtrait e(hote.Hote());
        e.Donne(1000, 1);
        EXPECT_EQ(e.Debut, 1000);
        EXPECT_EQ(e.Longueur, c.longueur);
        // The window ends where the clamped count says, never past the buffer.
        const size_t avant = hote.Appels.size();
        if (c.longueur > 0) {
            EXPECT_EQ(e.Donne(1000 + c.longueur - 1, 1), e.Tampon + c.longueur - 1);
            EXPECT_EQ(hote.Appels.size(), avant);
        }
        e.Donne(1000 + c.longueur, 1);
        EXPECT_EQ(hote.Appels.size(), avant + 1);
    }
}

TEST_F(Extrait, TheHitTestDoesNotWrapNearTheEndsOfTheRange) {
    {
        // A window that ends at LONG_MAX: a read whose end lies past it misses.
        Annonce(0xFF);
        CExtrait e(hote.Hote());
        e.Donne(0x7FFFFF00, 1);
        ASSERT_EQ(e.Longueur, 0xFF);
        EXPECT_EQ(e.Donne(0x7FFFFFFE, 1), e.Tampon + 0xFE);
        EXPECT_EQ(hote.Appels.size(), 1u);
        EXPECT_EQ(e.Donne(0x7FFFFFF0, 0x20), e.Tampon);
        EXPECT_EQ(hote.Appels.size(), 2u);
        VerifieDernierRemplissage(e, 0x7FFFFFF0);
    }
    {
        // A window whose end lies past LONG_MAX still covers LONG_MAX.
        Annonce(0x1000);
        CExtrait e(hote.Hote());
        e.Donne(0x7FFFFF00, 1);
        const size_t avant = hote.Appels.size();
        EXPECT_EQ(e.Donne(LONG_MAX, 1), e.Tampon + 0xFF);
        EXPECT_EQ(hote.Appels.size(), avant);
    }
    {
        // A window at LONG_MIN does not reach around to LONG_MAX.
        Annonce(10);
        CExtrait e(hote.Hote());
        e.Donne(LONG_MIN, 1);
        const size_t avant = hote.Appels.size();
        EXPECT_EQ(e.Donne(LONG_MAX, 1), e.Tampon);
        EXPECT_EQ(hote.Appels.size(), avant + 1);
        EXPECT_EQ(e.Debut, LONG_MAX);
    }
    // A window at LONG_MAX does not reach around to LONG_MIN either: a read
    // there lies below the window's start and asks the host again, through
    // Donne and through DonneCar alike.
    for (bool car : {false, true}) {
        SCOPED_TRACE(car ? "DonneCar" : "Donne");
        Annonce(10);
        CExtrait e(hote.Hote());
        e.Donne(LONG_MAX, 1);
        ASSERT_EQ(e.Debut, LONG_MAX);
        ASSERT_EQ(e.Longueur, 10);
        const size_t avant = hote.Appels.size();
        if (car) {
            e.DonneCar(LONG_MIN);
        } else {
            EXPECT_EQ(e.Donne(LONG_MIN, 1), e.Tampon);
        }
        EXPECT_EQ(hote.Appels.size(), avant + 1);
        VerifieDernierRemplissage(e, LONG_MIN);
        EXPECT_EQ(e.Debut, LONG_MIN);
    }
}

TEST_F(Extrait, ANegativeCountNeverHandsOutAnAddressPastTheWindowsEnd) {
    Annonce(500);
    struct {
        long position, nombre;
        bool servi;
    } const cas[] = {{300, -50, true}, {600, -1, true}, {601, -1000, false}, {900, -400, false}, {5100, -5000, false}};
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << c.nombre << " at " << c.position);
        CExtrait e(hote.Hote());
        e.Donne(100, 1);
        const size_t avant = hote.Appels.size();
        unsigned char* p = e.Donne(c.position, c.nombre);
        if (c.servi) {
            EXPECT_EQ(p, e.Tampon + (c.position - 100));
            EXPECT_EQ(hote.Appels.size(), avant);
        } else {
            EXPECT_EQ(p, e.Tampon);
            EXPECT_EQ(hote.Appels.size(), avant + 1);
            VerifieDernierRemplissage(e, c.position);
        }
        EXPECT_LE(p, e.Tampon + e.Longueur);
        EXPECT_EQ(e.Capacite, kCapaciteInitiale);
    }
}

TEST_F(Extrait, EveryRefillReachesTheHostsBlockAnew) {
    hote.Texte = TexteDe(10000);
    CExtrait e(hote.Hote());
    e.DonneCar(0);
    hote.DeplaceBloc();
    EXPECT_EQ(e.DonneCar(5000), static_cast<unsigned char>(hote.Texte[5000]));
    hote.DeplaceBloc();
    e.DonneCar(9500);
    EXPECT_EQ(hote.AppelsBlocPerime, 0u);
    EXPECT_EQ(hote.Nombre(kDonneTexte), 3u);
}

// A read that no buffer can hold fails without calling the host: the old
// buffer went first, so the reader holds none, and the next read gets one.
TEST_F(Extrait, AReadTooLargeForAnyBufferFailsWithoutCallingTheHost) {
    hote.Texte = TexteDe(100);
    CExtrait e(hote.Hote());
    e.DonneCar(0);
    EXPECT_EQ(e.Donne(0, LONG_MAX), nullptr);
    EXPECT_EQ(e.Tampon, nullptr);
    EXPECT_EQ(e.Capacite, 0);
    EXPECT_EQ(e.Longueur, 0);
    EXPECT_EQ(hote.Appels.size(), 1u);
    EXPECT_EQ(e.DonneCar(50), static_cast<unsigned char>(hote.Texte[50]));
    EXPECT_EQ(e.Capacite, kCapaciteInitiale);
    EXPECT_EQ(hote.Appels.size(), 2u);
}

#if PASSERELLE_AVEC_CONTROLES

// A deliberate choice: a reader that cannot get a buffer at construction
// holds none, fails its reads without calling the host, and takes a buffer of
// at least the initial size at the first read once memory can be had.
TEST_F(Extrait, WithoutABufferAtConstructionReadsFailUntilOneCanBeHad) {
    hote.Texte = TexteDe(10000);
    const long vivants = test::ObjetsMemoireVivants();
    test::RefuseMemoire(1, 1000);
    {
        CExtrait e(hote.Hote());
        EXPECT_EQ(e.Tampon, nullptr);
        EXPECT_EQ(e.Capacite, 0);
        EXPECT_EQ(e.Debut, 0);
        EXPECT_EQ(e.Longueur, 0);
        EXPECT_EQ(e.Donne(0, 0), nullptr);
        EXPECT_EQ(e.Donne(0, 1), nullptr);
        EXPECT_EQ(e.Donne(10, 5000), nullptr);
        EXPECT_EQ(e.DonneCar(3), 0);
        EXPECT_TRUE(hote.Appels.empty());
        EXPECT_EQ(e.Tampon, nullptr);

        test::DesarmeFautes();
        EXPECT_EQ(e.DonneCar(3), static_cast<unsigned char>(hote.Texte[3]));
        ASSERT_NE(e.Tampon, nullptr);
        EXPECT_EQ(e.Capacite, kCapaciteInitiale);
        EXPECT_EQ(TailleBloc(e.Tampon), kCapaciteInitiale);
        VerifieDernierRemplissage(e, 3);
        EXPECT_EQ(e.Longueur, kCapaciteInitiale);
    }
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
}

TEST_F(Extrait, WithoutABufferAtConstructionALargeFirstReadGetsExactlyItsSize) {
    hote.Texte = TexteDe(10000);
    test::RefuseMemoire(1, 1);
    CExtrait e(hote.Hote());
    ASSERT_EQ(e.Tampon, nullptr);
    unsigned char* p = e.Donne(100, 5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(e.Capacite, 5000);
    EXPECT_EQ(TailleBloc(e.Tampon), 5000);
    VerifieDernierRemplissage(e, 100);
    EXPECT_EQ(0, std::memcmp(p, hote.Texte.data() + 100, 5000));
}

TEST_F(Extrait, TheDestructorOfAReaderWithoutABufferReleasesNothing) {
    const long vivants = test::ObjetsMemoireVivants();
    test::RefuseMemoire(1, 1);
    { CExtrait e(hote.Hote()); }
    test::DesarmeFautes();
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
    EXPECT_TRUE(hote.Appels.empty());
}

// A growth releases the old buffer, then asks for the new one, so the two are
// never held at once. When the new one is refused the reader holds no buffer,
// as after a refused construction: the read fails without calling the host,
// and so does every read until memory can be had again.
TEST_F(Extrait, AGrowthThatFailsLeavesTheReaderWithoutABuffer) {
    hote.Texte = TexteDe(20000);
    CExtrait e(hote.Hote());
    e.DonneCar(100);
    const long vivants = test::ObjetsMemoireVivants();
    test::RefuseMemoire(1, 1000);

    EXPECT_EQ(e.Donne(0, 5000), nullptr);
    EXPECT_EQ(hote.Appels.size(), 1u);
    EXPECT_EQ(e.Tampon, nullptr);
    EXPECT_EQ(e.Capacite, 0);
    EXPECT_EQ(e.Longueur, 0);
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants - 1);

    // The old window is gone with its buffer.
    EXPECT_EQ(e.Donne(200, 10), nullptr);
    EXPECT_EQ(e.DonneCar(100), 0);
    EXPECT_EQ(hote.Appels.size(), 1u);

    // Once memory can be had, the next read gets a buffer of exactly the size
    // asked for and a refill.
    test::DesarmeFautes();
    unsigned char* p = e.Donne(0, 5000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, e.Tampon);
    EXPECT_EQ(e.Capacite, 5000);
    EXPECT_EQ(TailleBloc(e.Tampon), 5000);
    VerifieDernierRemplissage(e, 0);
    EXPECT_EQ(0, std::memcmp(p, hote.Texte.data(), 5000));
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
}

// After a refused growth, a small read takes a buffer of the initial size,
// as the first read of a reader built without one does.
TEST_F(Extrait, AfterARefusedGrowthASmallReadTakesTheInitialSize) {
    hote.Texte = TexteDe(20000);
    CExtrait e(hote.Hote());
    e.DonneCar(0);
    test::RefuseMemoire(1, 1);
    EXPECT_EQ(e.Donne(0, 5000), nullptr);
    ASSERT_EQ(e.Tampon, nullptr);
    EXPECT_EQ(e.DonneCar(7), static_cast<unsigned char>(hote.Texte[7]));
    ASSERT_NE(e.Tampon, nullptr);
    EXPECT_EQ(e.Capacite, kCapaciteInitiale);
    EXPECT_EQ(TailleBloc(e.Tampon), kCapaciteInitiale);
    VerifieDernierRemplissage(e, 7);
    EXPECT_EQ(hote.Appels.size(), 2u);
}

TEST_F(Extrait, TheDestructorReleasesTheBufferGrownOrNot) {
    hote.Texte = TexteDe(100000);
    const long vivants = test::ObjetsMemoireVivants();
    {
        CExtrait e(hote.Hote());
        EXPECT_EQ(test::ObjetsMemoireVivants(), vivants + 1);
    }
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
    {
        CExtrait e(hote.Hote());
        e.Donne(0, 5000);
        e.Donne(0, 70000);
        EXPECT_EQ(test::ObjetsMemoireVivants(), vivants + 1);
    }
    EXPECT_EQ(test::ObjetsMemoireVivants(), vivants);
}

#endif  // PASSERELLE_AVEC_CONTROLES

}  // namespace

#ifdef _WIN32
// Only the DLL carries the constructor under the MSVC ABI's name: a thiscall
// function that must give back the object's address, as MSVC-built callers
// use the constructor's result.
namespace {

TEST(ExtraitMsvc, TheConstructorUnderItsMsvcNameBuildsTheReaderAndReturnsIt) {
    HMODULE dll = GetModuleHandleA("passerelle.dll");
    ASSERT_NE(dll, nullptr);
    using Constructeur = CExtrait*(__attribute__((thiscall))*)(CExtrait*, TParametres**);
    auto construit = reinterpret_cast<Constructeur>(
        reinterpret_cast<void*>(GetProcAddress(dll, "??0CExtrait@@QAE@PAPAUTParametres@@@Z")));
    ASSERT_NE(construit, nullptr);

    test::HoteEnregistreur hote;
    alignas(CExtrait) unsigned char place[sizeof(CExtrait)];
    std::memset(place, 0xA5, sizeof place);
    CExtrait* e = construit(reinterpret_cast<CExtrait*>(place), hote.Hote());
    ASSERT_EQ(static_cast<void*>(e), static_cast<void*>(place));
    EXPECT_EQ(e->Parametres, hote.Hote());
    EXPECT_EQ(e->Debut, 0);
    EXPECT_EQ(e->Longueur, 0);
    EXPECT_EQ(e->Capacite, kCapaciteInitiale);
    EXPECT_NE(e->Tampon, nullptr);
    EXPECT_TRUE(hote.Appels.empty());
    e->~CExtrait();
}

}  // namespace
#endif
