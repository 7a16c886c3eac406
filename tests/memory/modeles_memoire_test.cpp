// Munger and BlockMove against models written from their steps, on random
// cases from fixed seeds: every result and every byte, guard bytes included.
#include "modeles.h"
#include "outils_memoire.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using memoire_test::Contenu;
using memoire_test::HandleDe;

class ModelesMemoire : public test::TestSurveille {};

// While alive, every successful reallocation moves the data (host build).
struct ReallocationsDeplacees {
    ReallocationsDeplacees() { test::DeplaceReallocations(true); }
    ~ReallocationsDeplacees() { test::DeplaceReallocations(false); }
    ReallocationsDeplacees(const ReallocationsDeplacees&) = delete;
    ReallocationsDeplacees& operator=(const ReallocationsDeplacees&) = delete;
};

// Bytes from a small alphabet, so that searches often find something.
std::string Aleatoire(std::mt19937& aleas, size_t n, unsigned alphabet) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>('a' + aleas() % alphabet);
    return s;
}

long Entre(std::mt19937& aleas, long bas, long haut) {
    return bas + static_cast<long>(aleas() % static_cast<unsigned long>(haut - bas + 1));
}

TEST_F(ModelesMemoire, MungerMatchesItsModel) {
    const ReallocationsDeplacees deplacees;  // a data address kept across a resize shows
    std::mt19937 aleas(1222);
    constexpr int kTours = 20000;
    for (int tour = 0; tour < kTours; ++tour) {
        const std::string donnees = Aleatoire(aleas, static_cast<size_t>(Entre(aleas, 0, 120)), 3);
        const long taille = static_cast<long>(donnees.size());
        const long off = Entre(aleas, -2, taille + 2);
        // The search bytes: null, a piece of the data, or other bytes.
        std::string cherche;
        const int genre_cherche = static_cast<int>(aleas() % 3);
        long ls = Entre(aleas, -3, 6);
        if (genre_cherche == 1 && taille > 0) {
            const long debut = Entre(aleas, 0, taille - 1);
            cherche = donnees.substr(static_cast<size_t>(debut), static_cast<size_t>(Entre(aleas, 0, 6)));
            ls = static_cast<long>(cherche.size());
        } else if (genre_cherche == 2) {
            cherche = Aleatoire(aleas, ls > 0 ? static_cast<size_t>(ls) : 0, 3);
        }
        const bool cherche_nul = genre_cherche == 0;
        if (cherche_nul && aleas() % 2) ls = Entre(aleas, 0, taille + 2);
        const bool remplace_nul = aleas() % 4 == 0;
        const long lr = Entre(aleas, remplace_nul ? -3 : -1, 40);
        const std::string remplace = Aleatoire(aleas, lr > 0 ? static_cast<size_t>(lr) : 0, 26);
        SCOPED_TRACE(testing::Message() << "round " << tour << ": size " << taille << ", off " << off << ", search "
                                        << (cherche_nul ? "null" : cherche) << "/" << ls << ", replacement "
                                        << (remplace_nul ? "null" : remplace) << "/" << lr);

        char** h = HandleDe(donnees);
        ASSERT_NE(h, nullptr);
        // The caller's bytes in buffers of their own, with room to spare.
        std::vector<char> pc(cherche.begin(), cherche.end()), pr(remplace.begin(), remplace.end());
        pc.resize(pc.size() + 8, '#');
        pr.resize(pr.size() + 8, '#');
        const long r = Munger(h, off, cherche_nul ? nullptr : pc.data(), ls, remplace_nul ? nullptr : pr.data(), lr);
        const modeles::ResultatMunger m =
            modeles::Munger(donnees, off, cherche_nul ? nullptr : &cherche, ls, remplace_nul ? nullptr : &remplace, lr);
        EXPECT_EQ(m.resultat, r);
        EXPECT_EQ(m.donnees, Contenu(h));
        DisposHandle_x(h);
        if (HasFailure()) return;
    }
    RecordProperty("operations", kTours);
}

// BlockMove in a block with guard bytes around it: the destination holds what
// one overlap-safe move gives, nothing else changes. Counts reach several
// 64 KB boundaries; some are 0 or negative.
TEST_F(ModelesMemoire, BlockMoveMatchesOneOverlapSafeMove) {
    constexpr long kBloc = 5 * 65536, kGarde = 64;
    std::mt19937 aleas(65536);
    std::vector<unsigned char> motif(kBloc + 2 * kGarde);
    for (unsigned char& o : motif) o = static_cast<unsigned char>(aleas());
    std::vector<unsigned char> memoire, modele;
    constexpr int kTours = 600;
    int mouvements = 0;
    for (int tour = 0; tour < kTours; ++tour) {
        memoire = motif;
        modele = motif;
        const long grand = aleas() % 8 == 0 ? 3 * 65536 : 300;
        long nombre = Entre(aleas, -5, grand);
        const long source = Entre(aleas, 0, kBloc - (nombre > 0 ? nombre : 0));
        const long destination =
            aleas() % 3 == 0 ? source + Entre(aleas, -3, 3) : Entre(aleas, 0, kBloc - (nombre > 0 ? nombre : 0));
        if (destination < 0 || destination + (nombre > 0 ? nombre : 0) > kBloc) continue;
        SCOPED_TRACE(testing::Message() << "round " << tour << ": " << source << " -> " << destination << ", "
                                        << nombre);
        unsigned char* base = memoire.data() + kGarde;
        BlockMove(base + source, base + destination, nombre);
        if (nombre > 0)
            std::memmove(modele.data() + kGarde + destination, modele.data() + kGarde + source,
                         static_cast<size_t>(nombre));
        ASSERT_TRUE(memoire == modele);
        ++mouvements;
    }
    RecordProperty("operations", mouvements);
}

}  // namespace
