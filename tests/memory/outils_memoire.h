// Helpers shared by the memory tests: handles made from byte strings, their
// contents read back, and the fixture of every memory test.
#ifndef PASSERELLE_TESTS_OUTILS_MEMOIRE_H
#define PASSERELLE_TESTS_OUTILS_MEMOIRE_H

#include "passerelle.h"
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace memoire_test {

// A handle whose data holds the bytes of s.
inline char** HandleDe(const std::string& s) {
    char** h = NewHandle_x(static_cast<long>(s.size()));
    if (h && !s.empty()) std::memcpy(*h, s.data(), s.size());
    return h;
}

// The handle's data, as many bytes as its logical size.
inline std::string Contenu(char** h) {
    long n = GetHandleSize_x(h);
    if (n <= 0) return std::string();
    return std::string(*h, static_cast<size_t>(n));
}

// Every memory test leaves no global memory object behind and no fault armed.
class Memoire : public test::TestSurveille {
protected:
    // Global allocations and reallocations made by f (0 on Windows).
    template <typename F>
    static long Appels(F&& f) {
        return test::AppelsMemoireDe(f);
    }
};

}  // namespace memoire_test

#endif  // PASSERELLE_TESTS_OUTILS_MEMOIRE_H
