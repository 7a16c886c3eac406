// File operations from several threads at once, each on its own file: every
// transfer and position is the call's own, whatever the other threads do.
// Only the error register is shared, and a thread reads nothing from it here.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aide_fichiers.h"

namespace {

class FichiersFils : public test::TestSurveille {};

constexpr int kFils = 4;
constexpr int kTours = 200;
constexpr long kTaille = 700;  // three 256-byte passes for the copy, the last one short

// One thread's work on its own pair of files: write, read back, position,
// size, copy, cut. Gives the number of outcomes that were not the call's own.
long Travaille(int source, int destination, const std::string& octets) {
    long ecarts = 0;
    std::string relu(octets.size(), '\0');
    for (int tour = 0; tour < kTours; ++tour) {
        ChangePosition_x(source, 0);
        if (Ecrire_x(source, const_cast<char*>(octets.data()), kTaille) != kTaille) ++ecarts;
        if (DonnePosition_x(source) != kTaille) ++ecarts;
        if (DonneLongueur_x(source) != kTaille) ++ecarts;
        ChangePosition_x(source, 0);
        if (Lire_x(source, &relu[0], kTaille) != kTaille || relu != octets) ++ecarts;
        ChangePosition_x(destination, 0);
        CopieEntreFichier_x(destination, 0, kTaille, source);
        if (DonneLongueur_x(destination) != kTaille) ++ecarts;
        ChangeLongueur_x(destination, 100);
        if (DonneLongueur_x(destination) != 100 || DonnePosition_x(destination) != kTaille) ++ecarts;
    }
    return ecarts;
}

TEST_F(FichiersFils, SeveralThreadsEachOnTheirOwnFilesGetTheirOwnOutcomes) {
    std::vector<std::unique_ptr<test::FichierTemporaire>> sources, destinations;
    std::vector<std::string> contenus;
    for (int i = 0; i < kFils; ++i) {
        sources.push_back(std::make_unique<test::FichierTemporaire>());
        destinations.push_back(std::make_unique<test::FichierTemporaire>());
        contenus.push_back(test::OctetsPseudoAleatoires(static_cast<size_t>(kTaille), static_cast<unsigned>(i + 1)));
    }
    std::vector<long> ecarts(kFils, 0);
    std::vector<std::thread> fils;
    for (int i = 0; i < kFils; ++i) {
        fils.emplace_back([&, i] {
            ecarts[static_cast<size_t>(i)] =
                Travaille(sources[static_cast<size_t>(i)]->Fichier(), destinations[static_cast<size_t>(i)]->Fichier(),
                          contenus[static_cast<size_t>(i)]);
        });
    }
    for (std::thread& f : fils) f.join();
    for (int i = 0; i < kFils; ++i) {
        EXPECT_EQ(0, ecarts[static_cast<size_t>(i)]) << "thread " << i;
        EXPECT_EQ(contenus[static_cast<size_t>(i)], sources[static_cast<size_t>(i)]->Contenu());
        EXPECT_EQ(contenus[static_cast<size_t>(i)].substr(0, 100), destinations[static_cast<size_t>(i)]->Contenu());
    }
}

}  // namespace
