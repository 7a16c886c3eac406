// The alternating rounds and their medians.
#include "harnais.h"

#include <algorithm>
#include <cstdio>

namespace {

// Takes a copy, so sorting leaves the caller's rounds in order. An even count averages the two
// middle values: 1, 2, 4, 9 gives 3. Needs at least one value.
double Mediane(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

namespace rapport {

void Mesure(const Cas& c, int tours_defaut) {
    // A case's own count can only lower the default: 5 against 11 gives 5 rounds, 5 against 3
    // gives 3.
    const int tours = c.tours ? std::min(c.tours, tours_defaut) : tours_defaut;
    c.biblio();  // one run each to warm caches and allocators
    c.reference();
    std::vector<double> tb, tr, ratios;
    for (int t = 0; t < tours; ++t) {
        double b, r;
        if (t % 2 == 0) {
            b = c.biblio();
            r = c.reference();
        } else {
            r = c.reference();
            b = c.biblio();
        }
        tb.push_back(b);
        tr.push_back(r);
        ratios.push_back(b / r);
    }
    // Each median is taken on its own, so the ratio need not equal the quotient of the two times.
    std::printf("%s\t%.0f\t%.0f\t%.3f\n", c.id.c_str(), Mediane(tb) * 1e9, Mediane(tr) * 1e9, Mediane(ratios));
    std::fflush(stdout);
}

}  // namespace rapport
