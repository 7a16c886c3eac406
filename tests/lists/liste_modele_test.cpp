// Indexed lists against a model written from their steps: random sequences
// of additions, insertions, removals, trims and increment changes from fixed
// seeds, the whole handle (header, elements and spare room) compared after
// every operation; and ordered lookup and insertion, with the elements the
// bisection compares, on lists in order and out of it.
#include "modeles.h"
#include "outils_listes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

class ListeModele : public test::TestSurveille {};

// While alive, every successful reallocation moves the data (host build).
struct ReallocationsDeplacees {
    ReallocationsDeplacees() { test::DeplaceReallocations(true); }
    ~ReallocationsDeplacees() { test::DeplaceReallocations(false); }
    ReallocationsDeplacees(const ReallocationsDeplacees&) = delete;
    ReallocationsDeplacees& operator=(const ReallocationsDeplacees&) = delete;
};

std::string Octets(void* liste) {
    char** h = static_cast<char**>(liste);
    return std::string(*h, static_cast<size_t>(GetHandleSize_x(h)));
}

long Entre(std::mt19937& aleas, long bas, long haut) {
    return bas + static_cast<long>(aleas() % static_cast<unsigned long>(haut - bas + 1));
}

TEST_F(ListeModele, OperationSequencesMatchTheModel) {
    const ReallocationsDeplacees deplacees;  // a data address kept across a resize shows
    std::mt19937 aleas(31);
    long operations = 0;
    // Every element size from 1 to 17, ten lists each: the sizes that the
    // library copies whole-width and those it copies byte by byte.
    for (int liste_no = 0; liste_no < 170; ++liste_no) {
        const short taille = static_cast<short>(1 + liste_no % 17);
        const long capacite = Entre(aleas, 0, 20);
        SCOPED_TRACE(testing::Message() << "list " << liste_no << ": elements of " << taille << ", capacity "
                                        << capacite);
        void* liste = ListeICreer(taille, capacite);
        ASSERT_NE(liste, nullptr);
        modeles::Liste modele(taille, capacite);
        for (int pas = 0; pas < 400; ++pas) {
            const long n = modele.Nombre();
            std::string element(static_cast<size_t>(taille), '\0');
            for (char& c : element) c = static_cast<char>(aleas());
            const unsigned choix = aleas() % 100;
            if (choix < 40) {
                ListeIAjouteElement(liste, &element[0]);
                modele.Ajoute(element);
            } else if (choix < 60) {
                const long k = Entre(aleas, 0, n);
                ListeIAjouteElementNo(liste, &element[0], k);
                modele.AjouteNo(element, k);
            } else if (choix < 92) {
                if (n == 0) continue;
                const long k = Entre(aleas, 0, n - 1);
                ListeIRetireElement(liste, k);
                modele.Retire(k);
            } else if (choix < 95) {
                ListeIAjuste(liste);
                modele.Ajuste();
            } else {
                const short increment = static_cast<short>(Entre(aleas, 0, 40));
                ListeIAjusteIncrement(liste, increment);
                modele.AjusteIncrement(increment);
            }
            ++operations;
            ASSERT_EQ(modele.Octets(), Octets(liste)) << "after operation " << pas << " (choice " << choix << ")";
        }
        char** h = static_cast<char**>(liste);
        DisposHandle_x(h);
    }
    RecordProperty("operations", static_cast<int>(operations));
}

// Elements are 4-byte values compared by sign; the probes are the indices of
// the elements the comparison received.
const unsigned char* g_donnees = nullptr;
std::vector<long> g_sondes;

short Compare(void* cle, void* element) {
    g_sondes.push_back(static_cast<long>((static_cast<const unsigned char*>(element) - g_donnees - 8) / 4));
    int32_t a, b;
    std::memcpy(&a, cle, 4);
    std::memcpy(&b, element, 4);
    return static_cast<short>(a < b ? -1 : (a > b ? 1 : 0));
}

int CompareModele(const std::string& a, const std::string& b) {
    int32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}

std::string Valeur(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST_F(ListeModele, OrderedLookupAndInsertionMatchTheModel) {
    const ReallocationsDeplacees deplacees;
    std::mt19937 aleas(1026);
    long recherches = 0, ajouts = 0;
    for (int liste_no = 0; liste_no < 40; ++liste_no) {
        const bool en_ordre = liste_no % 4 != 3;  // one list in four out of order
        SCOPED_TRACE(testing::Message() << "list " << liste_no << (en_ordre ? "" : ", out of order"));
        void* liste = ListeICreer(4, Entre(aleas, 0, 8));
        ASSERT_NE(liste, nullptr);
        char** h = static_cast<char**>(liste);
        // Built with ordered insertions, or with plain appends.
        const long nombre = Entre(aleas, 0, 70);
        modeles::Liste reference(4, static_cast<long>((GetHandleSize_x(h) - 8) / 4));
        for (long k = 0; k < nombre; ++k) {
            std::string e = Valeur(static_cast<int32_t>(Entre(aleas, -50, 50)));
            g_donnees = reinterpret_cast<unsigned char*>(*h);
            g_sondes.clear();
            if (en_ordre) {
                // The data may move during the addition; the lookup is over by then.
                const long r = ListeIAjouteOrdonne(liste, &e[0], Compare);
                std::vector<long> sondes;
                long index = 0;
                reference.TrouveOrdonne(e, CompareModele, &index, &sondes);
                EXPECT_EQ(sondes, g_sondes);
                EXPECT_EQ(reference.AjouteOrdonne(e, CompareModele), r);
                ++ajouts;
            } else {
                ListeIAjouteElement(liste, &e[0]);
                reference.Ajoute(e);
            }
            ASSERT_EQ(reference.Octets(), Octets(liste));
        }
        for (int q = 0; q < 60; ++q) {
            std::string cle = Valeur(static_cast<int32_t>(Entre(aleas, -60, 60)));
            g_donnees = reinterpret_cast<unsigned char*>(*h);
            g_sondes.clear();
            long index = -7, index_modele = -7;
            const bool avec_index = q % 5 != 0;
            const unsigned short r = ListeITrouveOrdonne(liste, &cle[0], Compare, avec_index ? &index : nullptr);
            std::vector<long> sondes;
            const bool trouve = reference.TrouveOrdonne(cle, CompareModele, &index_modele, &sondes);
            EXPECT_EQ(trouve ? 1 : 0, r);
            EXPECT_EQ(avec_index ? index_modele : -7, index);
            EXPECT_EQ(sondes, g_sondes);
            ++recherches;
        }
        DisposHandle_x(h);
        if (HasFailure()) return;
    }
    RecordProperty("lookups", static_cast<int>(recherches));
    RecordProperty("ordered_additions", static_cast<int>(ajouts));
}

}  // namespace
