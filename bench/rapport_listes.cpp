// Indexed lists: appends into room made at creation and from empty, removals
// from the end, and both in turn, against std::vector.
#include "harnais.h"
#include "passerelle.h"

#include <cstdint>
#include <vector>

using rapport::Cas;
using rapport::Garde;
using rapport::Horloge;
using rapport::Opaque;
using rapport::Secondes;

namespace {

constexpr long kElements = 1000000;

// Creation and disposal are timed along with the appends. With a capacity of 0 the list also has
// to grow on the way, and that cost is included.
double Ajouts(long capacite) {
    const auto debut = Horloge::now();
    void* liste = ListeICreer(4, capacite);
    for (long k = 0; k < kElements; ++k) ListeIAjouteElement(liste, &k);
    // The list is used as a handle: the first dereference gives its block, the second the block's
    // first byte.
    Garde(**static_cast<char**>(liste));
    DisposHandle_x(static_cast<char**>(liste));
    return Secondes(debut);
}
double PushBack(bool reserve) {
    const auto debut = Horloge::now();
    {
        std::vector<int32_t> v;
        if (reserve) v.reserve(kElements);
        for (long k = 0; k < kElements; ++k) v.push_back(static_cast<int32_t>(k));
        Garde(v.data());
    }
    // The inner scope has already destroyed the vector, so its release is timed, as the disposal
    // is in Ajouts.
    return Secondes(debut);
}
// Takes the element by address, as ListeIAjouteElement does, so that both calls pass the same kind
// of argument.
__attribute__((noinline)) void PushBackAppel(std::vector<int32_t>& v, const int32_t* x) { v.push_back(*x); }
double PushBackParAppel() {
    const auto ajoute = Opaque(PushBackAppel);
    const auto debut = Horloge::now();
    {
        std::vector<int32_t> v;
        v.reserve(kElements);
        for (int32_t k = 0; k < kElements; ++k) ajoute(v, &k);
        Garde(v.data());
    }
    return Secondes(debut);
}
__attribute__((noinline)) void EraseAppel(std::vector<int32_t>& v, long k) { v.erase(v.begin() + k); }

// A removal and an addition in turn at the end of a list of 1e6: the
// shrink's margin keeps the handle's size, so this is the calls' own cost.
double Alterne() {
    void* liste = ListeICreer(4, kElements);
    for (long k = 0; k < kElements; ++k) ListeIAjouteElement(liste, &k);
    const auto debut = Horloge::now();
    for (long k = 0; k < kElements; ++k) {
        // Each turn starts and ends with kElements elements, so the constant index kElements - 1
        // is the last one every time.
        ListeIRetireElement(liste, kElements - 1);
        ListeIAjouteElement(liste, &k);
    }
    const double s = Secondes(debut);
    DisposHandle_x(static_cast<char**>(liste));
    return s;
}
double AlterneVecteur() {
    std::vector<int32_t> v(static_cast<size_t>(kElements));
    const auto debut = Horloge::now();
    for (long k = 0; k < kElements; ++k) {
        v.erase(v.end() - 1);
        // Guarding the vector object itself makes the compiler assume that its size and pointers
        // may have changed, so the removal and the addition cannot cancel out.
        Garde(v);
        v.push_back(static_cast<int32_t>(k));
        Garde(v);
    }
    const double s = Secondes(debut);
    return s;
}

double Retraits() {
    void* liste = ListeICreer(4, kElements);
    for (long k = 0; k < kElements; ++k) ListeIAjouteElement(liste, &k);
    const auto debut = Horloge::now();
    // Going down keeps k on the current last element: removing 999999 leaves 999998 as the last.
    // No element follows the removed one, so none has to move.
    for (long k = kElements - 1; k >= 0; --k) ListeIRetireElement(liste, k);
    const double s = Secondes(debut);
    DisposHandle_x(static_cast<char**>(liste));
    return s;
}
double EraseParAppel() {
    std::vector<int32_t> v(static_cast<size_t>(kElements));
    // Filling the vector and fetching the pointer stay outside the clock, as filling the list does
    // in Retraits.
    const auto retire = Opaque(EraseAppel);
    const auto debut = Horloge::now();
    for (long k = kElements - 1; k >= 0; --k) retire(v, k);
    const double s = Secondes(debut);
    Garde(v.data());
    return s;
}
double Erase() {
    std::vector<int32_t> v(static_cast<size_t>(kElements));
    const auto debut = Horloge::now();
    for (long k = kElements - 1; k >= 0; --k) {
        v.erase(v.begin() + k);
        // Without this guard in the loop, the successive removals could be folded into a single
        // change of the vector's end.
        Garde(v);
    }
    const double s = Secondes(debut);
    Garde(v.data());
    return s;
}

}  // namespace

namespace rapport {

void CasListe(std::vector<Cas>& cas) {
    // The same library run appears in this case and the next, first against an inlined push_back,
    // then against one reached through a call. Both baselines reserve their room up front.
    cas.push_back({"liste_reserve", [] { return Ajouts(kElements); }, [] { return PushBack(true); }, 0});
    cas.push_back({"liste_reserve_appel", [] { return Ajouts(kElements); }, [] { return PushBackParAppel(); }, 0});
    // Neither side reserves here, so the two growth policies are part of the figure.
    cas.push_back({"liste_vide", [] { return Ajouts(0); }, [] { return PushBack(false); }, 0});
    cas.push_back({"liste_alterne", Alterne, AlterneVecteur, 0});
    cas.push_back({"liste_retire_appel", Retraits, EraseParAppel, 0});
    cas.push_back({"liste_retire", Retraits, Erase, 0});
}

}  // namespace rapport
