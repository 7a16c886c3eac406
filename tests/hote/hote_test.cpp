// The simulated host as a module's test uses it: requests through the real
// library, answers queued or read from a stream, and every protocol check.
#include "passerelle_hote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using passerelle_hote::Hote;
using passerelle_hote::Reponse;
using passerelle_hote::Requete;

namespace {

// Sends a request straight to the host's callback, with the context the handle holds. The
// library's own functions are bypassed, so a test can send blocks that they would never build.
long envoie(Hote& hote, long selecteur, TParametres* bloc) {
    TParametres* h = *hote.poignee();
    // The slot is a signed long. Going through unsigned long keeps an address above 0x7FFFFFFF
    // from being sign-extended where uintptr_t is wider.
    TRappelHote rappel = reinterpret_cast<TRappelHote>(
        static_cast<uintptr_t>(static_cast<unsigned long>(h->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL])));
    return rappel(h->Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE], selecteur, bloc);
}

// Slots are longs, so a pointer has to be turned into one before it goes into a block.
long adresse(const void* p) { return static_cast<long>(reinterpret_cast<uintptr_t>(p)); }

TEST(Hote, RequestsThroughTheLibraryAreDecodedAtTheirWidths) {
    Hote hote("depart ");
    char texte[] = "suite";
    // No answer is queued, so these values are the host's own defaults: 1 for the first request,
    // then 2.
    EXPECT_EQ(AjouteElementTexte_x(hote.poignee(), -1, 7, 8), 1);
    EXPECT_EQ(AjouteModificateurCaractere_x(hote.poignee(), static_cast<char>(0xE9), 1, 2, 3), 2);
    InsereTexteDirect_x(hote.poignee(), texte, 5);
    InsereMarqueurSequence_x(hote.poignee(), 1, 2, 40, 3);
    AjouteAbsorbantInvisible_x(hote.poignee());

    ASSERT_EQ(hote.requetes().size(), 5u);
    EXPECT_EQ(hote.nb_violations(), 0);
    // The five counted bytes of "suite" are appended to the text the host was built with.
    EXPECT_EQ(hote.texte(), "depart suite");
    const Requete& a = hote.requetes()[0];
    EXPECT_EQ(a.numero, 1);
    EXPECT_STREQ(a.nom_export, "AjouteElementTexte_x");
    EXPECT_EQ(a.emplacements[1], 0xFFFF);  // a 16-bit -1 fills the low half only
    // The record keeps the raw slot, 0xFFFF, while the written line reads it at its 16-bit width
    // and shows -1.
    EXPECT_EQ(passerelle_hote::ligne_json(a),
              "{\"seq\": 1, \"selector\": 1004, \"export\": \"AjouteElementTexte_x\", "
              "\"slots\": {\"1\": -1, \"2\": 7, \"3\": 8, \"4\": 0}, \"answer\": 1}");
    // 0xE9 is 233, which as a signed 8-bit character is 233 - 256 = -23.
    EXPECT_EQ(passerelle_hote::ligne_lisible(hote.requetes()[1]),
              "#2 1007 AjouteModificateurCaractere_x 1=-23 2=1 3=2 4=3 -> 2");
    EXPECT_EQ(hote.requetes()[2].texte, "suite");
    EXPECT_STREQ(hote.requetes()[3].nom_export, "InsereMarqueurSequence_x");
    // A request without a block has no slots to show and nowhere to receive an answer, hence the
    // empty object and the null.
    EXPECT_EQ(passerelle_hote::ligne_json(hote.requetes()[4]),
              "{\"seq\": 5, \"selector\": 1012, \"export\": \"AjouteAbsorbantInvisible_x\", \"slots\": {}, \"answer\": "
              "null}");
}

TEST(Hote, QueuedAnswersComeInOrderThenTheDefault) {
    Hote hote;
    // Comment and blank lines queue nothing. What remains is two answers for 1028, the first with
    // a value for slot 1, and one for 1029.
    std::istringstream lignes("# attachments\n1028 5 77\n\n1028 6   # no slot 1\n1029 -3\n");
    std::string erreur;
    ASSERT_TRUE(hote.lit_reponses(lignes, &erreur)) << erreur;
    // Counting the queued 1028 answers does not use them up: the next call still gets the first
    // one, 5.
    EXPECT_EQ(DonneNbAttaches_x(hote.poignee()), 2);  // the attachments given for 1028
    long valeur = 0;
    EXPECT_EQ(DonneAttache_x(hote.poignee(), 31, &valeur), 5);
    EXPECT_EQ(valeur, 77);
    EXPECT_EQ(DonneAttache_x(hote.poignee(), 32, &valeur), 6);
    EXPECT_EQ(valeur, 32);  // slot 1 left alone: the request's own argument
    // Both queued answers are gone, so the default, 0, comes back.
    EXPECT_EQ(DonneAttache_x(hote.poignee(), 33, &valeur), 0);
    EXPECT_EQ(DonneAttache2_x(hote.poignee(), 1), -3);
    EXPECT_EQ(DonneAttache2_x(hote.poignee(), 1), 0);
    // Index 0 is the count request, so index 1 is the first DonneAttache_x, the one whose answer
    // carried 77.
    EXPECT_EQ(hote.requetes()[1].emplacement1, 77);
}

TEST(Hote, MalformedAnswerLinesAreRefusedWithTheirNumberAndWhy) {
    // Each line is read after a good one, so its number is 2. An empty reason means the line must
    // be accepted: 1010 is a known selector, and 0x3EC is 1004. 4294967296 and -2147483649 are the
    // first values outside the range on either side.
    const struct {
        const char* ligne;
        const char* pourquoi;
    } cas[] = {
        {"1004\n", "line 2: expected SELECTOR ANSWER [SLOT1]"},
        {"1004 x\n", "line 2: 'x' is not a number (decimal, or hex after 0x)"},
        {"1004 1 2 3\n", "line 2: expected SELECTOR ANSWER [SLOT1]"},
        {"1004 99999999999\n", "line 2: 99999999999 does not fit in 32 bits"},
        {"1004 4294967296\n", "line 2: 4294967296 does not fit in 32 bits"},
        {"1004 -2147483649\n", "line 2: -2147483649 does not fit in 32 bits"},
        {"1004 0x\n", "line 2: '0x' is not a number (decimal, or hex after 0x)"},
        {"1004 0x1g\n", "line 2: '0x1g' is not a number (decimal, or hex after 0x)"},
        {"1004 1e3\n", "line 2: '1e3' is not a number (decimal, or hex after 0x)"},
        {"1003 1\n", "line 2: selector 1003 is never sent by the library"},
        {"1010 1\n", ""},
        {"0x3EC 1\n", ""},
    };
    for (const auto& c : cas) {
        Hote hote;
        std::istringstream lignes(std::string("1000 1\n") + c.ligne);
        std::string erreur;
        // The reader must succeed exactly when the table gives no reason.
        EXPECT_EQ(hote.lit_reponses(lignes, &erreur), c.pourquoi[0] == '\0') << c.ligne;
        EXPECT_EQ(erreur, c.pourquoi) << c.ligne;
    }
    Hote hote;
    std::istringstream lignes("\n1004 1 2 3\n");
    std::string erreur;
    EXPECT_FALSE(hote.lit_reponses(lignes, &erreur, "reponses.txt"));
    EXPECT_EQ(erreur, "reponses.txt:2: expected SELECTOR ANSWER [SLOT1]");
}

TEST(Hote, AContextThatIsNotTheHostsIsAViolation) {
    Hote hote("text");
    TParametres* h = *hote.poignee();
    TRappelHote rappel = reinterpret_cast<TRappelHote>(
        static_cast<uintptr_t>(static_cast<unsigned long>(h->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL])));
    TParametres bloc;
    std::memset(&bloc, 0, sizeof bloc);
    bloc.Emplacement[1] = 1;
    // A near miss: the host's real context moved by four, which must be refused just as 0 is.
    const long faux = h->Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] + 4;
    rappel(faux, 1000, &bloc);
    rappel(0, 1000, &bloc);
    // Both requests land in this host's record although the context they passed is not its own.
    ASSERT_EQ(hote.requetes().size(), 2u);
    char attendu[64];
    std::snprintf(attendu, sizeof attendu, "context 0x%08lx is not the host's", static_cast<unsigned long>(faux));
    EXPECT_EQ(hote.requetes()[0].violation, attendu);
    EXPECT_EQ(hote.requetes()[1].violation, "context 0x00000000 is not the host's");
    // A refused request gets no answer, so slot 0 keeps the 0 from memset.
    EXPECT_EQ(bloc.Emplacement[0], 0);
    EXPECT_EQ(hote.nb_violations(), 2);
}

TEST(Hote, AnswerNumbersAreDecimalWithLeadingZerosOrHex) {
    // Leading zeros do not mean octal: "010" is ten. Values from 2^31 up wrap to the signed
    // reading of the same 32 bits, so 3000000000 comes back as 3000000000 - 4294967296 =
    // -1294967296. The lowest value is written as -2147483647L - 1 because 2147483648 does not fit
    // a 32-bit long.
    const struct {
        const char* mot;
        long valeur;
    } cas[] = {{"010", 10},
               {"09", 9},
               {"0000000000000000000042", 42},
               {"-07", -7},
               {"0x10", 16},
               {"0XfF", 255},
               {"4294967295", -1},
               {"-2147483648", -2147483647L - 1},
               {"+5", 5},
               // From 2^31 to 2^32 - 1: the slot's 32 bits, read back signed.
               {"2147483648", -2147483647L - 1},
               {"0x80000000", -2147483647L - 1},
               {"3000000000", -1294967296L},
               {"0xFFFFFFFF", -1},
               {"2147483647", 2147483647L}};
    for (const auto& c : cas) {
        Hote hote;
        std::istringstream lignes(std::string("1029 ") + c.mot + "\n");
        std::string erreur;
        ASSERT_TRUE(hote.lit_reponses(lignes, &erreur)) << c.mot << ": " << erreur;
        EXPECT_EQ(DonneAttache2_x(hote.poignee(), 1), c.valeur) << c.mot;
    }
}

TEST(Hote, AnswersNoRequestTookAreListedWithTheirLines) {
    Hote hote;
    std::istringstream lignes("1029 1\n# comment\n1029 2\n1028 3\n1029 4\n");
    std::string erreur;
    ASSERT_TRUE(hote.lit_reponses(lignes, &erreur)) << erreur;
    EXPECT_EQ(DonneAttache2_x(hote.poignee(), 1), 1);
    const std::vector<passerelle_hote::ReponseInutilisee> restes = hote.reponses_inutilisees();
    ASSERT_EQ(restes.size(), 3u);
    EXPECT_EQ(restes[0].selecteur, 1028);
    EXPECT_EQ(restes[0].reponse.ligne, 4);
    EXPECT_EQ(restes[1].selecteur, 1029);
    EXPECT_EQ(restes[1].reponse.ligne, 3);
    EXPECT_EQ(restes[2].reponse.ligne, 5);
}

TEST(Hote, TheReaderGetsTheHostTextWindowByWindow) {
    std::string texte(5000, 'a');
    texte[4999] = 'z';
    Hote hote(texte);
    {
        CExtrait extrait(hote.poignee());
        // The window starts at the position asked for, and only one of the 5000 bytes is left
        // there, hence a length of 1.
        EXPECT_EQ(extrait.DonneCar(4999), 'z');
        EXPECT_EQ(extrait.Longueur, 1);
        // Position 0 lies before the current window, so a second request is sent. It brings 4096
        // bytes, although 5000 remain.
        EXPECT_EQ(extrait.DonneCar(0), 'a');
        EXPECT_EQ(extrait.Longueur, 4096);
        // One past the last byte: the reader still asks, and the host answers with an empty
        // window.
        extrait.DonneCar(5000);
        EXPECT_EQ(extrait.Longueur, 0);
    }
    ASSERT_EQ(hote.requetes().size(), 3u);
    EXPECT_EQ(hote.requetes()[1].reponse, 4096);
    EXPECT_EQ(hote.nb_violations(), 0);
}

// Windows of at most N bytes: the reader asks again from where each ends.
TEST(Hote, WindowsAreServedAtMostTheirSize) {
    const std::string texte = "0123456789abcdef";
    // Against 16 bytes of text: the smallest window, one that does not divide the length, one that
    // equals it, and one that exceeds it.
    for (long fenetre : {1L, 7L, 16L, 100L}) {
        SCOPED_TRACE(fenetre);
        Hote hote(texte);
        hote.fenetre_max(fenetre);
        CExtrait extrait(hote.poignee());
        std::string lu;
        for (long position = 0;;) {
            const unsigned char* octets = extrait.Donne(position, 1);
            // The bytes available from the position to the window's end. At the end of the text
            // the window is empty, so this is 0 and the loop stops.
            const long n = extrait.Debut + extrait.Longueur - position;
            if (n <= 0) break;
            EXPECT_LE(extrait.Longueur, fenetre);
            lu.append(reinterpret_cast<const char*>(octets), static_cast<std::size_t>(n));
            // Moving just past the window makes the next Donne send a new request.
            position += n;
        }
        EXPECT_EQ(texte, lu);
        // The windows needed, rounded up, plus the last request that finds nothing. For 7 that is
        // (16 + 6) / 7 = 3 windows of 7, 7 and 2 bytes, then one more: 4.
        const long attendues = (16 + fenetre - 1) / fenetre + 1;
        EXPECT_EQ(static_cast<std::size_t>(attendues), hote.requetes().size());
    }
}

// A queued 1026 answer may shorten the window, never claim more than the
// text holds from the position.
TEST(Hote, AQueuedWindowNeverClaimsBytesThatWereNotCopied) {
    // Queued answer, position asked for, expected length. The length is the smaller of the answer
    // and what is left of the 10 bytes: 4000 at position 8 gives 10 - 8 = 2.
    const long cas[][3] = {{4000, 0, 10}, {3, 0, 3}, {4000, 8, 2}, {1, 8, 1}, {5, 10, 0}};
    for (const auto& c : cas) {
        SCOPED_TRACE(testing::Message() << c[0] << " at " << c[1]);
        Hote hote("0123456789");
        Reponse r;
        r.valeur = c[0];
        hote.ajoute_reponse(PASSERELLE_SELECTEUR_DONNE_TEXTE, r);
        CExtrait extrait(hote.poignee());
        extrait.Donne(c[1], 1);
        EXPECT_EQ(c[2], extrait.Longueur);
        // An answer that is too large is cut down without a word; the fault would be the test's,
        // not the module's.
        EXPECT_EQ(0, hote.nb_violations());
    }
}

// A module that does not stop ends the test at the bound, with a message
// that says so, not when the record outgrows the memory.
TEST(HoteDeathTest, TheRequestPastTheBoundEndsTheProcessWithWhy) {
    // In this style the child runs the test program again from its start instead of going on from
    // a fork, which suits a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The loop has no end of its own, so only the host can stop it, at the first request past 50.
    // The dots in the pattern stand for the parentheses, which a regular expression would treat as
    // special.
    EXPECT_EXIT(
        {
            Hote hote;
            hote.limite_requetes(50);
            for (;;) DonneNbAttaches_x(hote.poignee());
        },
        testing::ExitedWithCode(1), "request #51 .selector 1027. is past the bound of 50 requests");
}

TEST(Hote, RequestsUpToTheBoundAreAnswered) {
    Hote hote;
    hote.limite_requetes(50);
    // The bound is inclusive: the 50th request is still served and recorded.
    for (int i = 0; i < 50; ++i) DonneNbAttaches_x(hote.poignee());
    EXPECT_EQ(50u, hote.requetes().size());
}

// A block as the library would send it, with one fault put in.
struct CasViolation {
    const char* nom;
    long selecteur;
    // Puts the fault into a block that is all zeros. The lambdas in the table capture nothing, so
    // they convert to this plain function pointer.
    void (*prepare)(TParametres&);
    // The exact text expected, or null when the message holds an address that changes from run to
    // run; then just "cannot be read" is looked for.
    const char* violation;
};

// A valid address for the cases that need one, so that their violation comes from another slot or
// from the length.
char illisible_non_plus[] = "x";

// Slots that a case does not set stay 0. Messages show a slot as its 32 bits, so -3 reads
// 0xfffffffd. A 16-bit slot must have a zero high half: a -1 sent properly arrives as 0x0000ffff,
// and 0xffffffff is refused.
const CasViolation violations[] = {
    {"never sent", 1003, [](TParametres&) {}, "selector 1003 is never sent"},
    {"outside the table", 999, [](TParametres&) {}, "selector 999 is never sent"},
    {"slot 0 on arrival", 1001, [](TParametres& b) { b.Emplacement[0] = 5; }, "slot 0 holds 0x00000005 on arrival"},
    {"slot 9", 1027, [](TParametres& b) { b.Emplacement[9] = -1; }, "slot 9 holds 0xffffffff (never written)"},
    {"unused argument slot", 1001, [](TParametres& b) { b.Emplacement[2] = 3; },
     "slot 2 holds 0x00000003 (not used by 1001)"},
    {"16-bit high half", 1004, [](TParametres& b) { b.Emplacement[1] = -1; }, "slot 1 is 16-bit but holds 0xffffffff"},
    {"slot 5", 1001, [](TParametres& b) { b.Emplacement[5] = 1; }, "slot 5 holds 0x00000001 (never written)"},
    {"slot 0 negative on arrival", 1001, [](TParametres& b) { b.Emplacement[0] = -1; },
     "slot 0 holds 0xffffffff on arrival"},
    {"1009 slot 4", 1009,
     [](TParametres& b) {
         b.Emplacement[1] = adresse(illisible_non_plus);
         b.Emplacement[2] = 1;
         // The text and its length are valid here, which leaves slot 4 as the single fault.
         b.Emplacement[4] = 1;
     },
     "slots 3 and 4 of 1009 are always 0"},
    {"negative unused argument slot", 1001, [](TParametres& b) { b.Emplacement[2] = -3; },
     "slot 2 holds 0xfffffffd (not used by 1001)"},
    {"16-bit bits 16 to 23", 1004, [](TParametres& b) { b.Emplacement[1] = 0x00FF0000; },
     "slot 1 is 16-bit but holds 0x00ff0000"},
    {"16-bit bit 16", 1005, [](TParametres& b) { b.Emplacement[2] = 0x00010000; },
     "slot 2 is 16-bit but holds 0x00010000"},
    // A sound 1009 but for one slot: its text is not added.
    {"1009 with slot 7", 1009,
     [](TParametres& b) {
         b.Emplacement[1] = adresse(illisible_non_plus);
         b.Emplacement[2] = 1;
         b.Emplacement[7] = 2;
     },
     "slot 7 holds 0x00000002 (never written)"},
    {"1009 length", 1009,
     [](TParametres& b) {
         b.Emplacement[1] = adresse(illisible_non_plus);
         b.Emplacement[2] = 0;
     },
     "length 0 is not positive (never sent)"},
    {"1009 text", 1009,
     [](TParametres& b) {
         b.Emplacement[1] = 0x10;
         b.Emplacement[2] = 4;
     },
     "the text at 0x00000010 (4 bytes) cannot be read"},
    // Lengths that no allocation can hold: tested where the bytes are first.
    {"1009 length 0x7FFFFFFF", 1009,
     [](TParametres& b) {
         b.Emplacement[1] = 0x10;
         b.Emplacement[2] = 0x7FFFFFFF;
     },
     "the text at 0x00000010 (2147483647 bytes) cannot be read"},
    {"1009 length 0x40000000 from a readable start", 1009,
     [](TParametres& b) {
         b.Emplacement[1] = adresse(illisible_non_plus);
         // The first byte can be read but not the whole gigabyte after it, so testing the start
         // alone would not be enough.
         b.Emplacement[2] = 0x40000000;
     },
     nullptr},
    {"1002 text", 1002, [](TParametres& b) { b.Emplacement[2] = 0x20; }, "the text at 0x00000020 cannot be read"},
    {"1026 null buffer", 1026, [](TParametres& b) { b.Emplacement[3] = 10; }, "null buffer"},
    {"1026 capacity", 1026,
     [](TParametres& b) {
         b.Emplacement[2] = adresse(illisible_non_plus);
         b.Emplacement[3] = 0;
     },
     "buffer capacity 0 is below 1"},
    {"1026 unwritable buffer", 1026,
     [](TParametres& b) {
         // The message speaks of 4 bytes, not 10: the host tests just the part it would fill, the
         // smaller of the capacity and its 4-byte text.
         b.Emplacement[2] = 0x30;
         b.Emplacement[3] = 10;
     },
     "the buffer at 0x00000030 cannot take 4 bytes"},
};

TEST(Hote, EachBrokenRequestIsAViolationLeftUnanswered) {
    for (const CasViolation& c : violations) {
        // A new host for each case, so the counts below concern this request alone. Its text
        // serves to show that nothing was appended.
        Hote hote("text");
        TParametres bloc;
        std::memset(&bloc, 0, sizeof bloc);
        c.prepare(bloc);
        // Copied after the fault is put in, so the comparison below finds whatever the host itself
        // changed.
        const TParametres avant = bloc;
        envoie(hote, c.selecteur, &bloc);
        ASSERT_EQ(hote.requetes().size(), 1u) << c.nom;
        if (c.violation)
            EXPECT_EQ(hote.requetes()[0].violation, c.violation) << c.nom;
        else
            EXPECT_NE(hote.requetes()[0].violation.find("cannot be read"), std::string::npos) << c.nom;
        // The block is left as it came: slot 0 too.
        EXPECT_EQ(std::memcmp(&bloc, &avant, sizeof bloc), 0) << c.nom;
        EXPECT_EQ(hote.nb_violations(), 1) << c.nom;
        EXPECT_EQ(hote.texte(), "text") << c.nom;
        EXPECT_NE(passerelle_hote::ligne_json(hote.requetes()[0]).find("\"violation\": "), std::string::npos);
    }
}

TEST(Hote, BlocksWhereNoneBelongAndNoneWhereOneDoes) {
    Hote hote;
    TParametres bloc;
    std::memset(&bloc, 0, sizeof bloc);
    envoie(hote, 1010, &bloc);
    envoie(hote, 1004, nullptr);
    // A pointer that is not null but leads nowhere readable: the host has to test the address, not
    // just compare it with null.
    envoie(hote, 1004, reinterpret_cast<TParametres*>(static_cast<uintptr_t>(0x40)));
    ASSERT_EQ(hote.requetes().size(), 3u);
    // These 30 characters are the whole phrase "selector 1010 carries no block"; what the message
    // says after them is not checked.
    EXPECT_EQ(hote.requetes()[0].violation.substr(0, 30), "selector 1010 carries no block");
    EXPECT_EQ(hote.requetes()[1].violation, "null block for selector 1004");
    EXPECT_EQ(hote.requetes()[2].violation, "the block at 0x00000040 cannot be read and written");
    EXPECT_EQ(hote.nb_violations(), 3);
}

TEST(Hote, TheObserverSeesEachRecordEvenWithoutHistory) {
    Hote hote;
    std::string vus;
    // Records are no longer kept, yet they are still numbered and shown to the observer.
    hote.sans_historique();
    hote.observe([&](const Requete& r) { vus += passerelle_hote::ligne_lisible(r) + "\n"; });
    ChangeLimite_x(hote.poignee(), 70000);
    EnleveEscapeDuTexte_x(hote.poignee());
    EXPECT_TRUE(hote.requetes().empty());
    // 70000 does not fit in 16 bits and comes out whole, so slot 1 of 1001 is read at full width.
    // Neither line has an arrow, since neither request is given an answer.
    EXPECT_EQ(vus, "#1 1001 ChangeLimite_x 1=70000 2=0 3=0 4=0\n#2 1010 EnleveEscapeDuTexte_x (no block)\n");
    EXPECT_EQ(hote.dernier_numero(), 2);
}

TEST(Hote, StringsAreEscapedForEachFormat) {
    // The length 5 covers a, the quote, the backslash, the newline and the tab. Bytes 0x01 and
    // 0xE9 are then added one by one.
    std::string octets = std::string("a\"\\\n\t", 5) + '\x01' + '\xe9';
    EXPECT_EQ(passerelle_hote::chaine_json(octets), "\"a\\\"\\\\\\n\\t\\u0001\\u00e9\"");
    EXPECT_EQ(passerelle_hote::chaine_lisible(octets), "\"a\\\"\\\\\\n\\t\\x01\\xe9\"");
}

// A block in read-only memory: the answer could not be written into it.
const TParametres kLectureSeule = {{0, 5, 0, 0, 0, 0, 0, 0, 0, 0}};

TEST(Hote, ABlockThatCanBeReadButNotWrittenIsAViolation) {
    Hote hote;
    // Makes sure the block can be read, so that the violation below can only come from the
    // writing.
    ASSERT_TRUE(passerelle_hote::lisible(&kLectureSeule, sizeof kLectureSeule));
    // The cast just gets the block past the type check. The host must find out that it cannot
    // write there before it tries, or the test would crash.
    envoie(hote, 1001, const_cast<TParametres*>(&kLectureSeule));
    ASSERT_EQ(hote.requetes().size(), 1u);
    char attendu[80];
    std::snprintf(attendu, sizeof attendu, "the block at 0x%08lx cannot be read and written",
                  static_cast<unsigned long>(adresse(&kLectureSeule)));
    EXPECT_EQ(hote.requetes()[0].violation, attendu);
    EXPECT_EQ(hote.nb_violations(), 1);
}

// A text of each length around the bound, by 1002 (NUL-terminated) and 1009
// (counted): kept to the bound, and marked cut, in both formats, only when
// longer.
TEST(Hote, TextsAreKeptToTheBoundAndMarkedCutOnlyWhenLonger) {
    const struct {
        long selecteur;
        std::size_t longueur;
        bool coupe;
    } cas[] = {{1002, 1023, false}, {1002, 1024, false}, {1002, 1025, true}, {1002, 3000, true},
               {1009, 1023, false}, {1009, 1024, false}, {1009, 1025, true}, {1009, 3000, true}};
    for (const auto& c : cas) {
        Hote hote;
        std::string texte(c.longueur, 'x');
        // A distinct last byte shows where the cut falls: at 1024 the 'y' is kept, at 1025 it is
        // the one byte lost.
        texte.back() = 'y';
        TParametres bloc;
        std::memset(&bloc, 0, sizeof bloc);
        // 1002 takes its text from slot 2 up to the NUL, which c_str supplies; 1009 takes the
        // address in slot 1 and the count in slot 2.
        if (c.selecteur == 1002) {
            bloc.Emplacement[2] = adresse(texte.c_str());
        } else {
            bloc.Emplacement[1] = adresse(texte.data());
            bloc.Emplacement[2] = static_cast<long>(c.longueur);
        }
        envoie(hote, c.selecteur, &bloc);
        ASSERT_EQ(hote.requetes().size(), 1u);
        const Requete& r = hote.requetes()[0];
        const std::string quoi = std::to_string(c.selecteur) + " of " + std::to_string(c.longueur) + " bytes";
        EXPECT_EQ(r.violation, "") << quoi;
        EXPECT_EQ(r.texte_coupe, c.coupe) << quoi;
        EXPECT_EQ(r.texte, texte.substr(0, passerelle_hote::limite_texte)) << quoi;
        const std::string montre = texte.substr(0, passerelle_hote::limite_texte);
        const std::string lisible = passerelle_hote::ligne_lisible(r);
        const std::string json = passerelle_hote::ligne_json(r);
        // The readable line puts the dots after the closing quote, the JSON line inside the
        // string, where they keep the JSON valid.
        EXPECT_NE(lisible.find(" text=\"" + montre + (c.coupe ? "\"..." : "\"")), std::string::npos) << quoi;
        // The 7 is the length of the mark that opens the text, from its space to its quote. The
        // first quote followed by dots must be the one that closes the text, or must not occur at
        // all when nothing was cut.
        EXPECT_EQ(lisible.find("\"..."), c.coupe ? lisible.find(" text=") + 7 + montre.size() : std::string::npos)
            << quoi;
        EXPECT_NE(json.find("\"text\": \"" + montre + (c.coupe ? "...\"" : "\"")), std::string::npos) << quoi;
        // The host keeps every byte that 1009 sent.
        EXPECT_EQ(hote.texte(), c.selecteur == 1009 ? texte : std::string()) << quoi;
    }
}

// Each byte escaped as each format says: printable ASCII is 0x20 to 0x7E,
// DEL is not.
TEST(Hote, DelAndEveryByteOutsidePrintableAsciiAreEscaped) {
    // The bytes on both sides of each limit: 0x1F and 0x20, 0x7E and 0x7F, then 0x80 and 0xFF. The
    // carriage return has a short escape of its own in both formats.
    const struct {
        unsigned char octet;
        const char* json;
        const char* lisible;
    } cas[] = {{0x7F, "\\u007f", "\\x7f"}, {0x1F, "\\u001f", "\\x1f"}, {0x80, "\\u0080", "\\x80"},
               {0xFF, "\\u00ff", "\\xff"}, {0x00, "\\u0000", "\\x00"}, {0x20, " ", " "},
               {0x7E, "~", "~"},           {'\r', "\\r", "\\r"}};
    for (const auto& c : cas) {
        // Built from a count and a character, so that 0x00 makes a string of one byte and not an
        // empty one.
        const std::string octets(1, static_cast<char>(c.octet));
        EXPECT_EQ(passerelle_hote::chaine_json(octets), std::string("\"") + c.json + "\"") << int{c.octet};
        EXPECT_EQ(passerelle_hote::chaine_lisible(octets), std::string("\"") + c.lisible + "\"") << int{c.octet};
    }
}

}  // namespace

// An answerer (what --replay installs) sees every request, the sound ones
// before their answer is written and the others with no block, and its
// answer, slot 1 and text are what the module gets.
TEST(Hote, AnAnswererReplacesTheAnswerSlotOneAndTheText) {
    Hote hote;
    std::vector<std::pair<long, bool>> vus;
    hote.repond_avec([&vus](Requete& r, TParametres* bloc, std::string& texte, Reponse& reponse) {
        vus.emplace_back(r.selecteur, bloc != nullptr);
        // Without a block there is nothing to answer, so the answer and the host's text are left
        // as they came.
        if (!bloc) return;
        // The answer depends on the request, which proves that the right slots were seen: slot 1
        // is 2 in the first call, giving 42, and 1 in the second, giving 41.
        reponse.valeur = 40 + r.emplacements[1];
        if (r.selecteur == PASSERELLE_SELECTEUR_DONNE_ATTACHE) {
            // The host writes slot 1 back only when this flag is set.
            reponse.avec_emplacement1 = true;
            reponse.emplacement1 = 0x5001;
        }
        // This is the host's own text, passed by reference, so the change shows in hote.texte()
        // afterwards.
        texte = "vu";
    });
    EXPECT_EQ(AjouteElementTexte_x(hote.poignee(), 2, 0, 3), 42);
    long retour = -1;
    EXPECT_EQ(DonneAttache_x(hote.poignee(), 1, &retour), 41);
    EXPECT_EQ(retour, 0x5001);
    EnleveEscapeDuTexte_x(hote.poignee());
    TParametres bloc{};
    bloc.Emplacement[6] = 1;  // a violation: not answered
    envoie(hote, PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE, &bloc);
    // The answerer saw the broken request too, but with a null block, and slot 0 was not written.
    EXPECT_EQ(bloc.Emplacement[0], 0);
    EXPECT_EQ(hote.texte(), "vu");
    const std::vector<std::pair<long, bool>> attendu = {{PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE, true},
                                                        {PASSERELLE_SELECTEUR_DONNE_ATTACHE, true},
                                                        {PASSERELLE_SELECTEUR_ENLEVE_ESCAPE_DU_TEXTE, false},
                                                        {PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE, false}};
    EXPECT_EQ(vus, attendu);
    ASSERT_EQ(hote.requetes().size(), 4u);
    EXPECT_EQ(hote.requetes()[0].reponse, 42);
    // The record also keeps what was put in slot 1, not just the answer.
    EXPECT_EQ(hote.requetes()[1].emplacement1, 0x5001);
}
