// Helpers shared by the memory tests: handles made from byte strings, their
// contents read back, and a fixture that checks, on the host build, that a
// test leaves no global memory object behind and no fault armed.
#ifndef PASSERELLE_TESTS_OUTILS_MEMOIRE_H
#define PASSERELLE_TESTS_OUTILS_MEMOIRE_H

#include "passerelle.h"
#include "plateforme.h"
#if PASSERELLE_AVEC_CONTROLES
#include "controles.h"
#endif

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

// n bytes of a pattern that no shift of a few bytes reproduces.
inline std::string Motif(size_t n, unsigned graine = 1) {
    std::string s(n, '\0');
    unsigned x = graine * 2654435761u + 12345u;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

class Memoire : public ::testing::Test {
protected:
    void SetUp() override {
#if PASSERELLE_AVEC_CONTROLES
        PlateformeTest_Desarme();
        vivants_ = PlateformeTest_ObjetsVivants();
#endif
    }
    void TearDown() override {
#if PASSERELLE_AVEC_CONTROLES
        PlateformeTest_Desarme();
        EXPECT_EQ(PlateformeTest_ObjetsVivants(), vivants_) << "global memory objects left behind";
#endif
    }
#if PASSERELLE_AVEC_CONTROLES
    // Global allocations and reallocations made by f.
    template <typename F>
    static long Appels(F&& f) {
        long avant = PlateformeTest_AppelsMemoire();
        f();
        return PlateformeTest_AppelsMemoire() - avant;
    }
    long vivants_ = 0;
#endif
};

}  // namespace memoire_test

#endif  // PASSERELLE_TESTS_OUTILS_MEMOIRE_H
