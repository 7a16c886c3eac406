// The platform calls of the list functions, from the host layer's journal:
// creation is one handle of 8 + s × c bytes, a growth one reallocation (two
// when the step is refused), an addition with room, a lookup or an increment
// change none, a shrink one.
#include "journal_appels.h"
#include "outils_listes.h"

#if PASSERELLE_AVEC_CONTROLES

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace test;

// A list pointer is also its handle: it addresses the master block, so the cast reaches Donnees,
// the locked address, and BlocDonnees, the memory object behind it.
const MaitreHandle& Maitre(void* liste) { return *static_cast<const MaitreHandle*>(liste); }

// A resize of the list's data to `taille` bytes, granted or refused.
std::vector<AppelAttendu> Redimension(uintptr_t taille, bool accordee, int donnees) {
    // ResultatDe counts rows from the start of the whole table, so ResultatDe(1) is this
    // GlobalReAlloc only while these three rows come first. After a refusal the old object is
    // still valid and is the one locked again.
    return {{"GlobalUnlock", {Externe(donnees)}, kQuelconque},
            {"GlobalReAlloc", {Externe(donnees), Vaut(taille), Vaut(kMobile)}, accordee ? kNonNul : kNul},
            {"GlobalLock", {accordee ? ResultatDe(1) : Externe(donnees)}, kNonNul}};
}

struct Cas {
    const char* nom;
    long capacite, elements;
    std::function<void(void*)> action;
    std::vector<AppelAttendu> table;  // Externe(0): the data object before the call
};

// Returns a sign rather than the difference, which could lose its sign when narrowed to short.
short Compare(void* a, void* b) {
    const long x = *static_cast<long*>(a), y = *static_cast<long*>(b);
    return static_cast<short>(x < y ? -1 : (x > y ? 1 : 0));
}

std::vector<Cas> LesCas() {
    auto ajoute = [](void* l) {
        long v = 1000;
        ListeIAjouteElement(l, &v);
    };
    // A full list of 3 first asks for 5 more places, 8 + 4 * 8 = 40 bytes, then for a single one,
    // 8 + 4 * 4 = 24.
    std::vector<AppelAttendu> deux_refus = Redimension(8 + 4 * 8, false, 0);
    for (const AppelAttendu& a : Redimension(8 + 4 * 4, false, 0)) deux_refus.push_back(a);
    std::vector<AppelAttendu> repli = Redimension(8 + 4 * 8, false, 0);
    {
        // The second resize starts from the object the first one kept.
        std::vector<AppelAttendu> un = Redimension(8 + 4 * 4, true, 0);
        for (const AppelAttendu& a : un) repli.push_back(a);
        repli[4].resultat = kNonNul;
        // Rows 0 to 2 are the refused resize, so the granted GlobalReAlloc is now row 4, and the
        // last lock must name that row instead of row 1.
        repli[5].arguments[0] = ResultatDe(4);
    }
    // The two removals leave 10 elements, 48 bytes used, with a step of 5. Capacity 30 gives 128
    // bytes, above 48 + 40, so the handle shrinks to 68; capacity 15 gives 68, within the margin.
    return {
        {"an addition to a full list", 3, 3, ajoute, Redimension(8 + 4 * 8, true, 0)},
        {"an addition with room", 5, 3, ajoute, {}},
        {"an addition, the step refused", 3, 3,
         [&](void* l) {
             // Armed inside the action, so that building the list is not refused memory.
             RefuseMemoire(1, 1);
             long v = 1000;
             ListeIAjouteElement(l, &v);
         },
         repli},
        {"an addition, both resizes refused", 3, 3,
         [](void* l) {
             RefuseMemoire(1, 2);
             long v = 1000;
             ListeIAjouteElement(l, &v);
         },
         deux_refus},
        {"a removal that shrinks", 30, 11, [](void* l) { ListeIRetireElement(l, 3); },
         Redimension(8 + 4 * 10 + 4 * 5, true, 0)},
        {"a removal within the margin", 15, 11, [](void* l) { ListeIRetireElement(l, 3); }, {}},
        {"ListeIAjuste", 30, 11, [](void* l) { ListeIAjuste(l); }, Redimension(8 + 4 * 11, true, 0)},
        {"ListeIAjusteIncrement", 30, 11, [](void* l) { ListeIAjusteIncrement(l, 9); }, {}},
        {"ListeITrier", 30, 11, [](void* l) { ListeITrier(l, Compare); }, {}},
        {"ListeITrouveOrdonne",
         30,
         11,
         [](void* l) {
             // The elements are multiples of 10 in ascending order, so this key is present, at
             // index 2.
             long cle = 20, index;
             ListeITrouveOrdonne(l, &cle, Compare, &index);
         },
         {}},
    };
}

class SequencesListes : public TestSurveille {};

TEST_F(SequencesListes, CreationIsOneHandleOfTheListsSize) {
    void* liste = nullptr;
    const auto appels = JournalDe([&] { liste = ListeICreer(6, 7); });
    ASSERT_NE(liste, nullptr);
    EXPECT_TRUE(SuitLaTable(appels, {{"GlobalAlloc", {Vaut(kFixe), Vaut(sizeof(MaitreHandle))}, kNonNul},
                                     {"GlobalAlloc", {Vaut(kMobile), Vaut(8 + 6 * 7)}, kNonNul},
                                     {"GlobalLock", {ResultatDe(0)}, Vaut(liste)},
                                     {"GlobalLock", {ResultatDe(1)}, Vaut(Maitre(liste).Donnees)}}));
    // No ListeTest owns this list, so it is released by hand.
    DisposHandle_x(static_cast<char**>(liste));
}

TEST_F(SequencesListes, EachListFunctionMakesExactlyItsCalls) {
    for (const Cas& c : LesCas()) {
        SCOPED_TRACE(c.nom);
        ListeTest l(4, c.capacite);
        for (long k = 0; k < c.elements; ++k) l.AjouteLong(k * 10);
        // Read before the action, since a resize may replace the object that Externe(0) stands
        // for.
        const uintptr_t donnees = Brut(Maitre(l.Liste()).BlocDonnees);
        const auto appels = JournalDe([&] { c.action(l.Liste()); });
        // Disarmed before the list is released and the next case builds its own.
        DesarmeFautes();
        EXPECT_TRUE(SuitLaTable(appels, c.table, {donnees}));
    }
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
