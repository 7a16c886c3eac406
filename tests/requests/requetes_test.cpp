// The request block, the host call and every request that goes through it:
// the slots that reach the host, at their widths, and what comes back.
#include "hote_enregistreur.h"
#include "passerelle.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Emplacements = std::array<long, 10>;

// With no script set, the recording host answers this selector by serving its Texte. The last test
// checks that no row of the table sends it.
constexpr long kSelecteurTexte = 1026;

// What a request makes of the block after the call.
enum class Reponse {
    Aucune,        // declared void
    Rappel,        // the callback's own 32-bit result
    Mot32,         // slot 0, whole
    Mot16Signe,    // the low half of slot 0, as a short
    Mot16NonSigne  // the low half of slot 0, as an unsigned short
};

// A 16-bit value as its slot holds it: low half, high half zero.
constexpr long M16(int valeur) { return static_cast<long>(static_cast<unsigned short>(valeur)); }
// Turns a bit pattern into a slot value. With a 32-bit long, 0x81234567 does not fit and becomes
// -2128394905; the explicit cast also keeps braced lists such as Emplacements{...} from rejecting
// it as a narrowing conversion.
constexpr long L(unsigned long bits) { return static_cast<long>(bits); }

// Static storage keeps the address the same when a row sends the text and when its expected slots
// are built.
char gTexte[] = "texte du client";
long gAttache = 0;

long AdresseTexte() { return static_cast<long>(reinterpret_cast<unsigned long>(gTexte)); }

// Must stay equal to what HoteEnregistreur::Rappel returns: for selector 1011 (0x3F3) that is
// 0x5EC03F3.
long RappelAttendu(long selecteur) { return 0x5EC0000 + selecteur; }

// One request with fixed arguments and what the host must see of it. When bloc_nul is true the
// host receives a null block and attendu is not consulted.
struct CasRequete {
    const char* nom;
    long selecteur;
    // Captureless lambdas convert to this pointer type. A request declared void is followed by ",
    // 0" so that its row still returns a long.
    long (*envoie)(TParametres**);
    bool bloc_nul;
    Emplacements (*attendu)();  // a function, since the text's address is not a constant
    Reponse reponse;
};

// gtest names the row in its messages instead of dumping its bytes.
void PrintTo(const CasRequete& c, std::ostream* os) { *os << c.nom; }

// Slots left out of the list are initialized to zero, so they are checked too: SLOTS(0, -2)
// demands zero in slots 2 to 9.
#define SLOTS(...) [] { return Emplacements{__VA_ARGS__}; }

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores. A selector may recur: 1015 serves both the adding and the inserting form.
const CasRequete kRequetes[] = {
    // Attachment, setting and alert requests.
    {"ChangeAspect", 1000, [](TParametres** h) -> long { return ChangeAspect_x(h, L(0x81234567)); }, false,
     SLOTS(0, L(0x81234567)), Reponse::Mot16NonSigne},
    {"ChangeLimite", 1001, [](TParametres** h) -> long { return ChangeLimite_x(h, -2), 0; }, false, SLOTS(0, -2),
     Reponse::Aucune},
    {"Alerte_moins1", 1002, [](TParametres** h) -> long { return Alerte_xx(h, -1, gTexte); }, false,
     [] {
         // M16(-1) is 0xFFFF, 65535: a slot holding the full -1 would mean the argument was
         // sign-extended to 32 bits, and the row would fail.
         return Emplacements{0, M16(-1), AdresseTexte()};
     },
     Reponse::Mot16Signe},
    {"Alerte_positif", 1002, [](TParametres** h) -> long { return Alerte_xx(h, 0x1234, gTexte); }, false,
     [] {
         return Emplacements{0, 0x1234, AdresseTexte()};
     },
     Reponse::Mot16Signe},
    {"AlloueBlocMemoireInitiale", 1014,
     [](TParametres** h) -> long { return AlloueBlocMemoireInitiale_x(h, LONG_MAX), 0; }, false, SLOTS(0, LONG_MAX),
     Reponse::Aucune},
    {"DonneNbAttaches", 1027, [](TParametres** h) { return DonneNbAttaches_x(h); }, false, SLOTS(), Reponse::Mot32},
    {"DonneAttache", 1028, [](TParametres** h) -> long { return DonneAttache_x(h, L(0x89ABCDEF), &gAttache); }, false,
     SLOTS(0, L(0x89ABCDEF)), Reponse::Mot16Signe},
    {"DonneAttache2", 1029, [](TParametres** h) { return DonneAttache2_x(h, -123456); }, false, SLOTS(0, -123456),
     Reponse::Mot32},

    // Text construction requests.
    {"AjouteElementTexte_moins1", 1004, [](TParametres** h) { return AjouteElementTexte_x(h, -1, 0x12345678, -2); },
     false, SLOTS(0, M16(-1), 0x12345678, -2), Reponse::Mot32},
    {"AjouteElementTexte_positif", 1004, [](TParametres** h) { return AjouteElementTexte_x(h, 0x7ABC, -1, LONG_MIN); },
     false, SLOTS(0, 0x7ABC, -1, LONG_MIN), Reponse::Mot32},
    {"AjouteElementIndestructible_negatifs", 1005,
     [](TParametres** h) { return AjouteElementIndestructible_x(h, -1, -2, 0x01020304, -5); }, false,
     SLOTS(0, M16(-1), M16(-2), 0x01020304, -5), Reponse::Mot32},
    {"AjouteElementIndestructible_bornes", 1005,
     [](TParametres** h) { return AjouteElementIndestructible_x(h, SHRT_MIN, SHRT_MAX, LONG_MIN, LONG_MAX); }, false,
     SLOTS(0, 0x8000, 0x7FFF, LONG_MIN, LONG_MAX), Reponse::Mot32},
    {"AjouteIdentificateurStory", 1006, [](TParametres** h) { return AjouteIdentificateurStory_x(h, -1, 0x4321, -7); },
     false, SLOTS(0, M16(-1), 0x4321, -7), Reponse::Mot32},
    {"AjouteModificateurCaractere_haut", 1007,
     [](TParametres** h) { return AjouteModificateurCaractere_x(h, static_cast<char>(0x80), -1, 3, -4); }, false,
     SLOTS(0, 0xFF80, M16(-1), 3, -4), Reponse::Mot32},
    {"AjouteModificateurCaractere_bas", 1007,
     [](TParametres** h) { return AjouteModificateurCaractere_x(h, 'A', 0x55, L(0xCAFEBABE), 0); }, false,
     SLOTS(0, 0x41, 0x55, L(0xCAFEBABE), 0), Reponse::Mot32},
    {"DonneDebutProchainBloc", 1008, [](TParametres** h) { return DonneDebutProchainBloc_x(h, -9, -1, 0x40000000); },
     false, SLOTS(0, -9, M16(-1), 0x40000000), Reponse::Mot32},
    {"InsereTexteDirect", 1009, [](TParametres** h) -> long { return InsereTexteDirect_x(h, gTexte, 15), 0; }, false,
     [] {
         // 15 is the length of gTexte without its terminating zero.
         return Emplacements{0, AdresseTexte(), 15, 0, 0};
     },
     Reponse::Aucune},
    {"InsereTexteDirect_un", 1009, [](TParametres** h) -> long { return InsereTexteDirect_x(h, gTexte, 1), 0; }, false,
     [] {
         // The shortest length that still reaches the host; zero and below are covered by a test
         // of their own.
         return Emplacements{0, AdresseTexte(), 1, 0, 0};
     },
     Reponse::Aucune},
    {"EnleveEscapeDuTexte", 1010, [](TParametres** h) -> long { return EnleveEscapeDuTexte_x(h), 0; }, true, SLOTS(),
     Reponse::Aucune},
    {"RemplaceCaratere", 1011,
     [](TParametres** h) { return RemplaceCaratere_x(h, L(0xDEADBEEF), -1, SHRT_MIN, 0x7FFF); }, false,
     SLOTS(0, L(0xDEADBEEF), M16(-1), 0x8000, 0x7FFF), Reponse::Rappel},
    {"AjouteAbsorbantInvisible", 1012, [](TParametres** h) { return AjouteAbsorbantInvisible_x(h); }, true, SLOTS(),
     Reponse::Rappel},
    {"AjouteCesureInvisible", 1013, [](TParametres** h) { return AjouteCesureInvisible_x(h, -1, LONG_MAX); }, false,
     SLOTS(0, -1, LONG_MAX), Reponse::Rappel},
    {"AjouteMarqueurSequence", 1015, [](TParametres** h) { return AjouteMarqueurSequence_x(h, 1, -2, -1); }, false,
     SLOTS(0, 1, -2, M16(-1), -1), Reponse::Rappel},
    {"InsereMarqueurSequence", 1015, [](TParametres** h) { return InsereMarqueurSequence_x(h, 1, -2, 0x33445566, -1); },
     false, SLOTS(0, 1, -2, M16(-1), 0x33445566), Reponse::Rappel},
    // An insertion point of -1 sends the block of the adding form.
    {"InsereMarqueurSequence_moins1", 1015, [](TParametres** h) { return InsereMarqueurSequence_x(h, 7, 8, -1, 5); },
     false, SLOTS(0, 7, 8, 5, -1), Reponse::Rappel},
    {"ChangeCaractere", 1025, [](TParametres** h) { return ChangeCaractere_x(h, 0x10, -1, -1); }, false,
     SLOTS(0, 0x10, -1, M16(-1)), Reponse::Rappel},
};

#undef SLOTS

// Writes a pattern into every slot of the block, as a host may leave it.
void Griffonne(long, TParametres* bloc) {
    // Selectors 1010 and 1012 come with a null block, which leaves nothing to scribble on.
    if (bloc)
        for (long& e : bloc->Emplacement) e = L(0xA5A5A5A5);
}

class Requetes : public test::TestSurveille, public ::testing::WithParamInterface<CasRequete> {
protected:
    // gtest builds a new fixture for each test of each row, so the list of calls starts empty
    // every time.
    test::HoteEnregistreur hote;
};

// Fails if a request reuses a block without clearing it, since 0xA5A5A5A5 would remain in the
// slots it does not set, or if it keeps the host block's address from one call to the next.
TEST_P(Requetes, SendsItsSlotsAtTheirWidthsInAFreshBlockOfTheCurrentHostBlock) {
    const CasRequete& cas = GetParam();
    // A first request whose block the host scribbles over, then a move of the
    // host's block: the second request still sends a cleared block of its own
    // and reaches the host through the moved block.
    hote.Script = Griffonne;
    cas.envoie(hote.Hote());
    hote.Script = nullptr;
    // Hote() returns the same handle before and after the move; only the block address stored in
    // it changes.
    hote.DeplaceBloc();
    cas.envoie(hote.Hote());

    // A call through the old block lands in this counter and not in Appels, so it would also leave
    // the size below at 1.
    EXPECT_EQ(hote.AppelsBlocPerime, 0u);
    // Fatal on failure, because Appels[1] is read next.
    ASSERT_EQ(hote.Appels.size(), 2u);
    const test::AppelHote& appel = hote.Appels[1];
    EXPECT_EQ(appel.selecteur, cas.selecteur);
    EXPECT_EQ(appel.contexte, hote.Contexte());
    EXPECT_EQ(appel.bloc_nul, cas.bloc_nul);
    if (!cas.bloc_nul) {
        EXPECT_EQ(appel.emplacements, cas.attendu());
    }
}

// With no script the block comes back as it was sent, with slot 0 still zero. Rows of kind Rappel
// do not read the block and so give the callback's nonzero result.
TEST_P(Requetes, AHostThatWritesNothingYieldsZero) {
    const CasRequete& cas = GetParam();
    long resultat = cas.envoie(hote.Hote());
    switch (cas.reponse) {
        case Reponse::Aucune: break;
        case Reponse::Rappel: EXPECT_EQ(resultat, RappelAttendu(cas.selecteur)); break;
        default: EXPECT_EQ(resultat, 0); break;
    }
    EXPECT_EQ(hote.Appels.size(), 1u);
}

// The rows of the requests that have a result.
std::vector<CasRequete> AvecResultat() {
    std::vector<CasRequete> lignes;
    for (const CasRequete& c : kRequetes)
        if (c.reponse != Reponse::Aucune) lignes.push_back(c);
    return lignes;
}

// A separate suite name, so that this test can be instantiated with the filtered rows while
// Requetes takes them all.
class RequetesAvecResultat : public Requetes {};

TEST_P(RequetesAvecResultat, ReadsBackSlotZeroAtItsWidthAndNothingElse) {
    const CasRequete& cas = GetParam();
    // The values tell the three widths apart. 0x8000FFFE must come back whole as Mot32, as -2 for
    // Mot16Signe and as 65534 for Mot16NonSigne; 0x00017FFF gives 32767 for both short forms,
    // which shows that the high half is dropped.
    const long reponses[] = {0x12345678, -1, L(0x8000FFFE), L(0x00017FFF), -0x7FFF0001, 1};
    for (long reponse : reponses) {
        SCOPED_TRACE(testing::Message() << "slot 0 = 0x" << std::hex << reponse);
        hote.Script = [reponse](long, TParametres* bloc) {
            if (!bloc) return;
            // Every other slot changes too: only slot 0 may reach the result.
            for (long& e : bloc->Emplacement) e = L(0x5A5A5A5A);
            // Written after the fill, which covers slot 0 as well.
            bloc->Emplacement[0] = reponse;
        };
        long resultat = cas.envoie(hote.Hote());
        switch (cas.reponse) {
            // These requests return the callback's result, so the value put in slot 0 must have no
            // effect.
            case Reponse::Rappel: EXPECT_EQ(resultat, RappelAttendu(cas.selecteur)); break;
            case Reponse::Mot32: EXPECT_EQ(resultat, reponse); break;
            case Reponse::Mot16Signe: EXPECT_EQ(resultat, static_cast<short>(reponse & 0xFFFF)); break;
            case Reponse::Mot16NonSigne: EXPECT_EQ(resultat, reponse & 0xFFFF); break;
            case Reponse::Aucune: break;
        }
    }
}

std::string NomDuCas(const ::testing::TestParamInfo<CasRequete>& info) { return info.param.nom; }

INSTANTIATE_TEST_SUITE_P(ChaqueRequete, Requetes, ::testing::ValuesIn(kRequetes), NomDuCas);
INSTANTIATE_TEST_SUITE_P(ChaqueRequete, RequetesAvecResultat, ::testing::ValuesIn(AvecResultat()), NomDuCas);

// Goes through all 256 characters, where the table has only two: 0x41 must arrive as 0x0041, and
// 0x80 as 0xFF80 and not 0xFFFFFF80.
TEST(ModificateurCaractere, EveryCharacterArrivesSignExtendedTo16BitsWithAZeroHighHalf) {
    test::HoteEnregistreur hote;
    for (int c = 0; c < 256; ++c) {
        AjouteModificateurCaractere_x(hote.Hote(), static_cast<char>(c), 0, 0, 0);
        // The host keeps its records through the loop, so character c is call number c + 1. The
        // check is fatal because back() needs an element.
        ASSERT_EQ(hote.Appels.size(), static_cast<size_t>(c + 1));
        const long attendu = c < 0x80 ? c : 0xFF00 | c;
        EXPECT_EQ(hote.Appels.back().emplacements[1], attendu) << "character 0x" << std::hex << c;
    }
}

TEST(InsereTexteDirect, ALengthOfZeroOrLessCallsNothing) {
    test::HoteEnregistreur hote;
    // LONG_MIN is there because negating it or subtracting from it overflows, so a guard built on
    // such arithmetic could let it through.
    for (long longueur : {0L, -1L, LONG_MIN}) InsereTexteDirect_x(hote.Hote(), gTexte, longueur);
    EXPECT_TRUE(hote.Appels.empty());
}

TEST(InsereTexteDirect, TheHostReadsTheClientsOwnTextDuringTheCall) {
    test::HoteEnregistreur hote;
    std::string lu;
    hote.Script = [&lu](long, TParametres* bloc) {
        // Slot 1 carries the text's address and slot 2 its length. The copy is made inside the
        // callback, and the length bounds it, so no terminating zero is needed.
        lu.assign(test::Pointeur<char>(bloc->Emplacement[1]), static_cast<size_t>(bloc->Emplacement[2]));
    };
    char texte[] = "abc";
    InsereTexteDirect_x(hote.Hote(), texte, 3);
    EXPECT_EQ(lu, "abc");
}

// The argument travels in slot 1 and the result is read from that same slot, so an unanswered
// request gives it back. The starting value 0x77777777 would show a variable that was never
// written.
TEST(DonneAttache, AHostThatLeavesSlotOneAloneHandsBackTheArgument) {
    test::HoteEnregistreur hote;
    for (long argument : {0L, 1L, -1L, LONG_MIN, L(0x89ABCDEF)}) {
        long variable = 0x77777777;
        EXPECT_EQ(DonneAttache_x(hote.Hote(), argument, &variable), 0);
        EXPECT_EQ(variable, argument);
    }
}

TEST(DonneAttache, StoresSlotOneWholeAndReturnsTheLowHalfOfSlotZero) {
    test::HoteEnregistreur hote;
    hote.Script = [](long, TParametres* bloc) {
        // The low half 0xFFFE is -2 as a short and the 1 in the high half must vanish, while slot
        // 1 keeps all its 32 bits.
        bloc->Emplacement[0] = L(0x0001FFFE);
        bloc->Emplacement[1] = L(0x80000001);
    };
    long variable = 0;
    EXPECT_EQ(DonneAttache_x(hote.Hote(), 5, &variable), -2);
    EXPECT_EQ(variable, L(0x80000001));
}

// Clears the middle one of three adjacent blocks, so that a write too early or too long shows up
// in a neighbour: bytes 40 to 79 must be 0 and the others still 0xA5.
TEST(BlocParametres, ClearingWritesZeroToAllFortyBytesAndNothingAround) {
    TParametres blocs[3];
    std::memset(blocs, 0xA5, sizeof blocs);
    EffaceBlocParametres(&blocs[1]);
    // Unsigned, so that 0xA5 compares as 165 and not as a negative char.
    const auto* octets = reinterpret_cast<const unsigned char*>(blocs);
    for (size_t i = 0; i < sizeof blocs; ++i) {
        const bool dedans = i >= sizeof(TParametres) && i < 2 * sizeof(TParametres);
        EXPECT_EQ(octets[i], dedans ? 0 : 0xA5) << "byte " << i;
    }
}

TEST(AppelHote, TheHostsBlockIsReachedAnewAtEachRequest) {
    test::HoteEnregistreur hote;
    hote.Script = [](long selecteur, TParametres* bloc) {
        if (bloc) bloc->Emplacement[0] = selecteur;
    };
    EXPECT_EQ(DonneNbAttaches_x(hote.Hote()), 1027);
    TParametres* ancien = hote.Bloc();
    hote.DeplaceBloc();
    // Without a real change of address the requests that follow would prove nothing.
    ASSERT_NE(hote.Bloc(), ancien);
    EXPECT_EQ(DonneAttache2_x(hote.Hote(), 3), 1029);
    AjouteAbsorbantInvisible_x(hote.Hote());
    // The host has two places for its block, so this second move brings it back to the first. An
    // address kept since the first request would be right again here, which is why a request is
    // also made between the moves.
    hote.DeplaceBloc();
    EXPECT_EQ(ChangeAspect_x(hote.Hote(), 0), 1000);
    EXPECT_EQ(hote.AppelsBlocPerime, 0u);
    // The request with the null block counts as well: 1027, 1029, 1012 and 1000.
    ASSERT_EQ(hote.Appels.size(), 4u);
    for (const test::AppelHote& a : hote.Appels) EXPECT_EQ(a.contexte, hote.Contexte());
}

TEST(AppelHote, TheContextValueOfTheHostsBlockIsPassedUnchanged) {
    // Two hosts: each request goes to the host of its own handle, with that
    // host's context.
    test::HoteEnregistreur a, b;
    DonneNbAttaches_x(a.Hote());
    DonneNbAttaches_x(b.Hote());
    EnleveEscapeDuTexte_x(b.Hote());
    // A context that names no live host is recorded by the host made last, here b, so a wrong
    // value from a's request would also upset these counts.
    ASSERT_EQ(a.Appels.size(), 1u);
    ASSERT_EQ(b.Appels.size(), 2u);
    EXPECT_EQ(a.Appels[0].contexte, a.Contexte());
    for (const test::AppelHote& appel : b.Appels) EXPECT_EQ(appel.contexte, b.Contexte());
    // The context is the host object's own address; two equal values would make the comparisons
    // above meaningless.
    EXPECT_NE(a.Contexte(), b.Contexte());
}

TEST(AppelHote, EachRequestMakesExactlyOneHostCall) {
    test::HoteEnregistreur hote;
    // All rows share one host, so each request also runs after the ones before it in the table.
    for (const CasRequete& c : kRequetes) c.envoie(hote.Hote());
    EXPECT_EQ(hote.Nombre(kSelecteurTexte), 0u);
    EXPECT_EQ(hote.Appels.size(), sizeof kRequetes / sizeof kRequetes[0]);
}

}  // namespace
