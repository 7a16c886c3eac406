// ChangeLongueur_x while another thread writes the error register: each step
// must go on or stop by its own outcome, whatever the register holds when the
// step is over. The test build of src/files/fichiers.cpp calls CrochetApresNote
// right after each store into the register; here it plays the other thread,
// which stores the opposite outcome (0 after a failure, a code after a success)
// after one chosen store of the call, or after every one.
#include "aide_fichiers.h"

#include <string>

namespace {

bool g_adversaire = false;
long g_visee = 0;  // the store after which the other thread acts, 1 the first; 0 for every one
long g_notes = 0;
long g_interventions = 0;

}  // namespace

void CrochetApresNote() {
    static bool dedans = false;  // its own store comes back here
    if (!g_adversaire || dedans) return;
    if (g_visee != 0 && ++g_notes != g_visee) return;
    dedans = true;
    ChangeErreur_x(DonneErreur_x(0) == 0 ? 0x7777 : 0);
    ++g_interventions;
    dedans = false;
}

namespace {

using test::FichierTemporaire;
using test::PlaceSysteme;
using test::PositionSysteme;

class EtapesLongueur : public test::TestSurveille {
protected:
    void TearDown() override {
        g_adversaire = false;
        test::TestSurveille::TearDown();
    }
};

struct Cas {
    const char* nom;
    long longueur;
    long taille;                 // the file's size afterwards
    long pointeur;               // its pointer afterwards
    long positionnements, fins;  // SetFilePointer and SetEndOfFile calls
};

// A file of 100 bytes whose pointer stands at 80.
constexpr Cas kCas[] = {
    // The move to -5 is refused: nothing may change.
    {"a negative length", -5, 100, 80, 2, 0},      {"a cut below the pointer", 40, 40, 80, 3, 1},
    {"a cut above the pointer", 90, 90, 80, 3, 1}, {"a lengthening", 150, 150, 80, 3, 1},
    {"the same length", 100, 100, 80, 3, 1},
};

void Verifie(const Cas& c, bool adversaire, long visee = 0) {
    SCOPED_TRACE(c.nom);
    SCOPED_TRACE(visee);
    const std::string contenu = test::OctetsNonNuls(100);
    FichierTemporaire f(contenu);
    PlaceSysteme(f.Fichier(), 80);
    const test::AppelsFichierDepuis appels;
    g_interventions = 0;
    g_notes = 0;
    g_visee = visee;
    g_adversaire = adversaire;
    ChangeLongueur_x(f.Fichier(), c.longueur);
    g_adversaire = false;
    if (test::kAvecControles) {
        EXPECT_EQ(c.positionnements, appels(test::AppelFichier::kSetFilePointer));
        EXPECT_EQ(c.fins, appels(test::AppelFichier::kSetEndOfFile));
        EXPECT_EQ(0, appels(test::AppelFichier::kReadFile) + appels(test::AppelFichier::kWriteFile) +
                         appels(test::AppelFichier::kGetFileSize));
    }
    if (adversaire && visee == 0) {
        EXPECT_GT(g_interventions, 0);
    }
    std::string attendu = contenu.substr(0, static_cast<size_t>(c.taille < 100 ? c.taille : 100));
    attendu.resize(static_cast<size_t>(c.taille), '\0');
    EXPECT_EQ(attendu, f.Contenu());
    EXPECT_EQ(c.pointeur, PositionSysteme(f.Fichier()));
}

TEST_F(EtapesLongueur, AloneEachCaseEndsAsItShould) {
    for (const Cas& c : kCas) Verifie(c, false);
}

TEST_F(EtapesLongueur, AStoreFromAnotherThreadAfterEachStepChangesNothing) {
    for (const Cas& c : kCas) {
        // A call stores at most four times (three positionings and the final
        // clearing); a fifth finds nothing to follow.
        for (long visee = 0; visee <= 5; ++visee) Verifie(c, true, visee);
    }
}

#if PASSERELLE_AVEC_CONTROLES
// A failing step stops the call (or, for the restore, leaves the pointer at
// the new length) even when the other thread stores 0 right after it.
TEST_F(EtapesLongueur, AFailingStepStopsAlthoughAnotherThreadStoresZero) {
    struct Echec {
        const char* etape;
        test::AppelFichier appel;
        long rang;
        long taille, pointeur, positionnements, fins;
    };
    const Echec cas[] = {
        {"1 reading the position", test::AppelFichier::kSetFilePointer, 1, 100, 80, 1, 0},
        {"2 moving to the new length", test::AppelFichier::kSetFilePointer, 2, 100, 80, 2, 0},
        {"3 SetEndOfFile", test::AppelFichier::kSetEndOfFile, 1, 100, 50, 2, 1},
        {"4 putting the pointer back", test::AppelFichier::kSetFilePointer, 3, 50, 50, 3, 1},
    };
    const std::string contenu = test::OctetsNonNuls(100);
    for (const Echec& c : cas) {
        SCOPED_TRACE(c.etape);
        FichierTemporaire f(contenu);
        PlaceSysteme(f.Fichier(), 80);
        test::AppelsFichierDepuis appels;
        test::FaitEchouerFichier(c.appel, c.rang, 31);
        g_adversaire = true;
        ChangeLongueur_x(f.Fichier(), 50);
        g_adversaire = false;
        test::DesarmeFautes();
        EXPECT_EQ(c.positionnements, appels(test::AppelFichier::kSetFilePointer));
        EXPECT_EQ(c.fins, appels(test::AppelFichier::kSetEndOfFile));
        EXPECT_EQ(contenu.substr(0, static_cast<size_t>(c.taille)), f.Contenu());
        EXPECT_EQ(c.pointeur, PositionSysteme(f.Fichier()));
    }
}
#endif

}  // namespace
