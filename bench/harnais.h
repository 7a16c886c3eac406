// The performance report's harness: each case is a pair of runs, the
// library's and the baseline's, each timing only its own work. The pair is
// run in rounds that alternate which goes first; a round gives one ratio
// (library / baseline), and the figure is the median of the rounds' ratios,
// so that a slow spell of the machine weighs on both sides of a round alike.
//
// One file per area of the library (bench/rapport_*.cpp) adds its cases;
// bench/rapport.cpp picks and measures them.
#ifndef PASSERELLE_BENCH_HARNAIS_H
#define PASSERELLE_BENCH_HARNAIS_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rapport {

// Keeps a value alive and memory written, without costing an instruction.
template <typename T>
inline void Garde(const T& valeur) {
    asm volatile("" : : "r,m"(valeur) : "memory");
}

using Horloge = std::chrono::steady_clock;

inline double Secondes(Horloge::time_point debut) {
    return std::chrono::duration<double>(Horloge::now() - debut).count();
}

// A run gives the seconds of its timed part.
using Essai = std::function<double()>;

struct Cas {
    std::string id;
    Essai biblio;
    Essai reference;
    int tours;  // rounds; 0 for the default
};

// Runs the case's rounds and prints its line: id, library ns, baseline ns,
// ratio (medians), tab-separated.
void Mesure(const Cas& c, int tours_defaut);

// Baselines reached through a call: the baseline's own work behind a
// function that a volatile pointer reaches, so that, like a routine exported
// by the library, it cannot be inlined into the caller's loop. These rows
// sit beside the inlined baselines and show what is left once both sides
// pay a call.
template <typename F>
F* Opaque(F* f) {
    F* volatile p = f;
    return p;
}

constexpr long kMo = 1L << 20;

// The areas' cases, in the order of the report.
enum FormeTri { kAleatoire, kHuitCles, kTuyauxOrgue };
void CasTri(std::vector<Cas>& cas, const char* id, FormeTri forme, long n, int tours);
void CasExtrait(std::vector<Cas>& cas);
void CasListe(std::vector<Cas>& cas);
void CasMemoire(std::vector<Cas>& cas);
void CasConversion(std::vector<Cas>& cas);
void CasCopie(std::vector<Cas>& cas);

}  // namespace rapport

#endif
