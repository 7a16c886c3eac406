// ChangeLongueur_x on one thread while another keeps storing into the error
// register, as a file operation on that thread does: the file must end as the
// call's own steps make it, whatever the register says in between.
#include "aide_fichiers.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class LongueurFils : public test::TestSurveille {};

using test::FichierTemporaire;
using test::PlaceSysteme;
using test::PositionSysteme;
using test::TailleSysteme;

// The rounds of the threaded test: 10000 natively; fewer under a tool that
// runs each instruction a hundred times slower (PASSERELLE_TOURS_FILS).
int Tours() {
    const char* texte = std::getenv("PASSERELLE_TOURS_FILS");
    const int tours = texte ? std::atoi(texte) : 0;
    return tours > 0 ? tours : 10000;
}

// Back to 100 bytes with the pointer at 80, through the system alone.
void Remet(int fichier) {
    PlaceSysteme(fichier, 100);
    ASSERT_TRUE(SetEndOfFile(test::EnPoignee(fichier)));
    PlaceSysteme(fichier, 80);
}

TEST_F(LongueurFils, AnotherThreadWritingTheRegisterChangesNoOutcome) {
    FichierTemporaire f(test::OctetsNonNuls(100));
    std::atomic<bool> fini{false};
    std::thread autre([&fini] {
        // 0 and a code in turn: each one can mislead a step that reads the
        // register instead of its own outcome.
        // It gives up its turn now and then: where threads take turns on one
        // core (under valgrind) it would otherwise hold the core while the
        // other thread waits for it.
        for (int i = 0; !fini.load(std::memory_order_relaxed); ++i) {
            ChangeErreur_x(i % 2 ? 0x7777 : 0);
            if (i % 1024 == 1023) std::this_thread::yield();
        }
    });
    long coupes_manquees = 0, refus_coupants = 0, pointeurs_deplaces = 0;
    const int kTours = Tours();
    for (int tour = 0; tour < kTours; ++tour) {
        Remet(f.Fichier());
        // The move to -5 is refused: the file keeps its 100 bytes.
        ChangeLongueur_x(f.Fichier(), -5);
        if (TailleSysteme(f.Fichier()) != 100) ++refus_coupants;
        if (PositionSysteme(f.Fichier()) != 80) ++pointeurs_deplaces;
        Remet(f.Fichier());
        // A cut to 50, the pointer put back at 80.
        ChangeLongueur_x(f.Fichier(), 50);
        if (TailleSysteme(f.Fichier()) != 50) ++coupes_manquees;
        if (PositionSysteme(f.Fichier()) != 80) ++pointeurs_deplaces;
    }
    fini = true;
    autre.join();
    EXPECT_EQ(0, refus_coupants) << "refused calls that cut the file, out of " << kTours;
    EXPECT_EQ(0, coupes_manquees) << "cuts not made, out of " << kTours;
    EXPECT_EQ(0, pointeurs_deplaces) << "pointers not put back, out of " << 2 * kTours;
}

}  // namespace
