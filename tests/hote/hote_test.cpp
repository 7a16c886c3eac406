// The simulated host as a module's test uses it: requests through the real
// library, answers queued or read from a stream, and every protocol check.
#include "passerelle_hote.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

using passerelle_hote::Hote;
using passerelle_hote::Reponse;
using passerelle_hote::Requete;

namespace {

long envoie(Hote& hote, long selecteur, TParametres* bloc) {
    TParametres* h = *hote.poignee();
    TRappelHote rappel = reinterpret_cast<TRappelHote>(
        static_cast<uintptr_t>(static_cast<unsigned long>(h->Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL])));
    return rappel(h->Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE], selecteur, bloc);
}

long adresse(const void* p) { return static_cast<long>(reinterpret_cast<uintptr_t>(p)); }

TEST(Hote, RequestsThroughTheLibraryAreDecodedAtTheirWidths) {
    Hote hote("depart ");
    char texte[] = "suite";
    EXPECT_EQ(AjouteElementTexte_x(hote.poignee(), -1, 7, 8), 1);
    EXPECT_EQ(AjouteModificateurCaractere_x(hote.poignee(), static_cast<char>(0xE9), 1, 2, 3), 2);
    InsereTexteDirect_x(hote.poignee(), texte, 5);
    InsereMarqueurSequence_x(hote.poignee(), 1, 2, 40, 3);
    AjouteAbsorbantInvisible_x(hote.poignee());

    ASSERT_EQ(hote.requetes().size(), 5u);
    EXPECT_EQ(hote.nb_violations(), 0);
    EXPECT_EQ(hote.texte(), "depart suite");
    const Requete& a = hote.requetes()[0];
    EXPECT_EQ(a.numero, 1);
    EXPECT_STREQ(a.nom_export, "AjouteElementTexte_x");
    EXPECT_EQ(a.emplacements[1], 0xFFFF);  // a 16-bit -1 fills the low half only
    EXPECT_EQ(passerelle_hote::ligne_json(a),
              "{\"seq\": 1, \"selector\": 1004, \"export\": \"AjouteElementTexte_x\", "
              "\"slots\": {\"1\": -1, \"2\": 7, \"3\": 8, \"4\": 0}, \"answer\": 1}");
    EXPECT_EQ(passerelle_hote::ligne_lisible(hote.requetes()[1]),
              "#2 1007 AjouteModificateurCaractere_x 1=-23 2=1 3=2 4=3 -> 2");
    EXPECT_EQ(hote.requetes()[2].texte, "suite");
    EXPECT_STREQ(hote.requetes()[3].nom_export, "InsereMarqueurSequence_x");
    EXPECT_EQ(passerelle_hote::ligne_json(hote.requetes()[4]),
              "{\"seq\": 5, \"selector\": 1012, \"export\": \"AjouteAbsorbantInvisible_x\", \"slots\": {}, \"answer\": "
              "null}");
}

TEST(Hote, QueuedAnswersComeInOrderThenTheDefault) {
    Hote hote;
    std::istringstream lignes("# attachments\n1028 5 77\n\n1028 6   # no slot 1\n1029 -3\n");
    std::string erreur;
    ASSERT_TRUE(hote.lit_reponses(lignes, &erreur)) << erreur;
    EXPECT_EQ(DonneNbAttaches_x(hote.poignee()), 2);  // the attachments given for 1028
    long valeur = 0;
    EXPECT_EQ(DonneAttache_x(hote.poignee(), 31, &valeur), 5);
    EXPECT_EQ(valeur, 77);
    EXPECT_EQ(DonneAttache_x(hote.poignee(), 32, &valeur), 6);
    EXPECT_EQ(valeur, 32);  // slot 1 left alone: the request's own argument
    EXPECT_EQ(DonneAttache_x(hote.poignee(), 33, &valeur), 0);
    EXPECT_EQ(DonneAttache2_x(hote.poignee(), 1), -3);
    EXPECT_EQ(DonneAttache2_x(hote.poignee(), 1), 0);
    EXPECT_EQ(hote.requetes()[1].emplacement1, 77);
}

TEST(Hote, MalformedAnswerLinesAreRefusedWithTheirNumber) {
    const char* cas[] = {"1004\n", "1004 x\n", "1004 1 2 3\n", "1004 99999999999\n"};
    for (const char* texte : cas) {
        Hote hote;
        std::istringstream lignes(std::string("1000 1\n") + texte);
        std::string erreur;
        EXPECT_FALSE(hote.lit_reponses(lignes, &erreur)) << texte;
        EXPECT_EQ(erreur.compare(0, 7, "line 2:"), 0) << erreur;
    }
}

TEST(Hote, TheReaderGetsTheHostTextWindowByWindow) {
    std::string texte(5000, 'a');
    texte[4999] = 'z';
    Hote hote(texte);
    {
        CExtrait extrait(hote.poignee());
        EXPECT_EQ(extrait.DonneCar(4999), 'z');
        EXPECT_EQ(extrait.Longueur, 1);
        EXPECT_EQ(extrait.DonneCar(0), 'a');
        EXPECT_EQ(extrait.Longueur, 4096);
        extrait.DonneCar(5000);
        EXPECT_EQ(extrait.Longueur, 0);
    }
    ASSERT_EQ(hote.requetes().size(), 3u);
    EXPECT_EQ(hote.requetes()[1].reponse, 4096);
    EXPECT_EQ(hote.nb_violations(), 0);
}

// A block as the library would send it, with one fault put in.
struct CasViolation {
    const char* nom;
    long selecteur;
    void (*prepare)(TParametres&);
    const char* violation;
};

char illisible_non_plus[] = "x";

const CasViolation violations[] = {
    {"never sent", 1003, [](TParametres&) {}, "selector 1003 is never sent"},
    {"outside the table", 999, [](TParametres&) {}, "selector 999 is never sent"},
    {"slot 0 on arrival", 1001, [](TParametres& b) { b.Emplacement[0] = 5; }, "slot 0 holds 0x00000005 on arrival"},
    {"slot 9", 1027, [](TParametres& b) { b.Emplacement[9] = -1; }, "slot 9 holds 0xffffffff (never written)"},
    {"unused argument slot", 1001, [](TParametres& b) { b.Emplacement[2] = 3; },
     "slot 2 holds 0x00000003 (not used by 1001)"},
    {"16-bit high half", 1004, [](TParametres& b) { b.Emplacement[1] = -1; }, "slot 1 is 16-bit but holds 0xffffffff"},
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
         b.Emplacement[2] = 0x30;
         b.Emplacement[3] = 10;
     },
     "the buffer at 0x00000030 cannot take 4 bytes"},
};

TEST(Hote, EachBrokenRequestIsAViolationAnsweredWithZero) {
    for (const CasViolation& c : violations) {
        Hote hote("text");
        TParametres bloc;
        std::memset(&bloc, 0, sizeof bloc);
        c.prepare(bloc);
        envoie(hote, c.selecteur, &bloc);
        ASSERT_EQ(hote.requetes().size(), 1u) << c.nom;
        EXPECT_EQ(hote.requetes()[0].violation, c.violation) << c.nom;
        EXPECT_EQ(bloc.Emplacement[0], 0) << c.nom;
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
    envoie(hote, 1004, reinterpret_cast<TParametres*>(static_cast<uintptr_t>(0x40)));
    ASSERT_EQ(hote.requetes().size(), 3u);
    EXPECT_EQ(hote.requetes()[0].violation.substr(0, 30), "selector 1010 carries no block");
    EXPECT_EQ(hote.requetes()[1].violation, "null block for selector 1004");
    EXPECT_EQ(hote.requetes()[2].violation, "the block at 0x00000040 cannot be read and written");
    EXPECT_EQ(hote.nb_violations(), 3);
}

TEST(Hote, TheObserverSeesEachRecordEvenWithoutHistory) {
    Hote hote;
    std::string vus;
    hote.sans_historique();
    hote.observe([&](const Requete& r) { vus += passerelle_hote::ligne_lisible(r) + "\n"; });
    ChangeLimite_x(hote.poignee(), 70000);
    EnleveEscapeDuTexte_x(hote.poignee());
    EXPECT_TRUE(hote.requetes().empty());
    EXPECT_EQ(vus, "#1 1001 ChangeLimite_x 1=70000 2=0 3=0 4=0\n#2 1010 EnleveEscapeDuTexte_x (no block)\n");
    EXPECT_EQ(hote.dernier_numero(), 2);
}

TEST(Hote, StringsAreEscapedForEachFormat) {
    std::string octets = std::string("a\"\\\n\t", 5) + '\x01' + '\xe9';
    EXPECT_EQ(passerelle_hote::chaine_json(octets), "\"a\\\"\\\\\\n\\t\\u0001\\u00e9\"");
    EXPECT_EQ(passerelle_hote::chaine_lisible(octets), "\"a\\\"\\\\\\n\\t\\x01\\xe9\"");
}

}  // namespace
