// The performance report's figures: every routine beside what a user would
// otherwise call, in one process, on whichever build this is compiled for
// (the host build, or the DLL under Wine). The harness (harnais.h) runs each
// case in alternating rounds; the files rapport_*.cpp give the cases, one
// per area of the library.
//
// Output, one line per case: id, library ns, baseline ns, ratio (medians),
// tab-separated; lines that start with '#' are remarks (comparison counts).
// Arguments: an optional number of rounds, then optional id prefixes.
#include "harnais.h"

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

using rapport::Cas;
using rapport::Mesure;

namespace {

// Only the groups that a filter names are prepared.
bool Veut(const std::vector<std::string>& filtres, std::initializer_list<const char*> groupes) {
    if (filtres.empty()) return true;
    for (const std::string& f : filtres)
        for (const char* g : groupes) {
            const std::string groupe(g);
            if (f.compare(0, groupe.size(), groupe) == 0 || groupe.compare(0, f.size(), f) == 0) return true;
        }
    return false;
}

std::vector<Cas> Prepare(const std::vector<std::string>& filtres) {
    std::vector<Cas> cas;
    if (Veut(filtres, {"tri_1e5"})) rapport::CasTri(cas, "tri_1e5", rapport::kAleatoire, 100000, 0);
    if (Veut(filtres, {"tri_1e6"})) rapport::CasTri(cas, "tri_1e6", rapport::kAleatoire, 1000000, 5);
    if (Veut(filtres, {"tri_orgue_1e5"})) rapport::CasTri(cas, "tri_orgue_1e5", rapport::kTuyauxOrgue, 100000, 5);
    if (Veut(filtres, {"tri_8cles_2e4"})) rapport::CasTri(cas, "tri_8cles_2e4", rapport::kHuitCles, 20000, 5);
    if (Veut(filtres, {"donne"})) rapport::CasExtrait(cas);
    if (Veut(filtres, {"liste"})) rapport::CasListe(cas);
    if (Veut(filtres, {"munger", "blockmove", "sethandlesize", "ptrandhand"})) rapport::CasMemoire(cas);
    if (Veut(filtres, {"nombre"})) rapport::CasConversion(cas);
    if (Veut(filtres, {"copie"})) rapport::CasCopie(cas);
    return cas;
}

}  // namespace

int main(int argc, char** argv) {
    int tours = 11;
    int premier = 1;
    if (argc > 1 && std::atoi(argv[1]) > 0) {
        tours = std::atoi(argv[1]);
        premier = 2;
    }
    const std::vector<std::string> filtres(argv + premier, argv + argc);
    for (const Cas& c : Prepare(filtres)) {
        bool choisi = filtres.empty();
        for (const std::string& f : filtres) choisi = choisi || c.id.compare(0, f.size(), f) == 0;
        if (choisi) Mesure(c, tours);
    }
    return 0;
}
