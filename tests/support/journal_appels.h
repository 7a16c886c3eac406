// The platform calls that a piece of library code makes, read from the host
// layer's journal and compared with a table of expected calls. Values that a
// test cannot know beforehand (memory objects, addresses) are named by where
// they come from: the result or an argument of an earlier call, or a value
// the test passes in. Host build only.
#ifndef PASSERELLE_TEST_JOURNAL_APPELS_H
#define PASSERELLE_TEST_JOURNAL_APPELS_H

#include "plateforme.h"

#if PASSERELLE_AVEC_CONTROLES

#include "controles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace test {

template <typename T>
uintptr_t Brut(T valeur) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(valeur);
    else
        return static_cast<uintptr_t>(valeur);
}

// One expected value of a call.
struct Valeur {
    enum Genre { kVaut, kResultatDe, kArgumentDe, kExterne, kNonNul, kQuelconque };
    Genre genre;
    uintptr_t valeur;  // the value, the index of the earlier call or of the external value
    int argument;      // for kArgumentDe
};

template <typename T>
Valeur Vaut(T v) {
    return {Valeur::kVaut, Brut(v), 0};
}
inline Valeur ResultatDe(int appel) { return {Valeur::kResultatDe, static_cast<uintptr_t>(appel), 0}; }
inline Valeur ArgumentDe(int appel, int argument) {
    return {Valeur::kArgumentDe, static_cast<uintptr_t>(appel), argument};
}
inline Valeur Externe(int i) { return {Valeur::kExterne, static_cast<uintptr_t>(i), 0}; }
const Valeur kNonNul{Valeur::kNonNul, 0, 0};
const Valeur kQuelconque{Valeur::kQuelconque, 0, 0};
const Valeur kNul{Valeur::kVaut, 0, 0};

struct AppelAttendu {
    const char* fonction;
    std::vector<Valeur> arguments;  // the unused ones are checked to be 0
    Valeur resultat;
};

// The calls that f makes on this thread.
template <typename F>
std::vector<PlateformeAppel> JournalDe(F&& f) {
    PlateformeTest_JournalDemarre();
    f();
    PlateformeTest_JournalArrete();
    std::vector<PlateformeAppel> appels;
    for (long i = 0; i < PlateformeTest_JournalTaille(); ++i) appels.push_back(PlateformeTest_JournalAppel(i));
    EXPECT_EQ(0, PlateformeTest_JournalPerdus()) << "the journal overflowed";
    return appels;
}

inline std::string Decrit(const PlateformeAppel& a) {
    char texte[160];
    std::snprintf(texte, sizeof texte, "%s(0x%lx, 0x%lx, 0x%lx, 0x%lx) -> 0x%lx", a.fonction ? a.fonction : "(none)",
                  static_cast<unsigned long>(a.arguments[0]), static_cast<unsigned long>(a.arguments[1]),
                  static_cast<unsigned long>(a.arguments[2]), static_cast<unsigned long>(a.arguments[3]),
                  static_cast<unsigned long>(a.resultat));
    return texte;
}

inline std::string Decrit(const std::vector<PlateformeAppel>& appels) {
    std::string s;
    for (const PlateformeAppel& a : appels) s += "\n  " + Decrit(a);
    return s.empty() ? "\n  (no call)" : s;
}

// The calls match the table, one for one, in order.
inline ::testing::AssertionResult SuitLaTable(const std::vector<PlateformeAppel>& appels,
                                              const std::vector<AppelAttendu>& table,
                                              const std::vector<uintptr_t>& externes = {}) {
    auto echec = [&](const std::string& quoi) {
        return ::testing::AssertionFailure() << quoi << "; the calls made:" << Decrit(appels);
    };
    if (appels.size() != table.size())
        return echec(std::to_string(appels.size()) + " calls where " + std::to_string(table.size()) + " were expected");
    for (size_t i = 0; i < table.size(); ++i) {
        const PlateformeAppel& a = appels[i];
        const AppelAttendu& t = table[i];
        const std::string rang = "call " + std::to_string(i) + " ";
        if (!a.fonction || std::string(a.fonction) != t.fonction) return echec(rang + "is not " + t.fonction);
        auto conforme = [&](const Valeur& v, uintptr_t eu) {
            switch (v.genre) {
                case Valeur::kVaut: return eu == v.valeur;
                case Valeur::kResultatDe: return v.valeur < i && eu == appels[v.valeur].resultat;
                case Valeur::kArgumentDe: return v.valeur < i && eu == appels[v.valeur].arguments[v.argument];
                case Valeur::kExterne: return v.valeur < externes.size() && eu == externes[v.valeur];
                case Valeur::kNonNul: return eu != 0;
                case Valeur::kQuelconque: return true;
            }
            return false;
        };
        for (size_t k = 0; k < 4; ++k) {
            const bool bon = k < t.arguments.size() ? conforme(t.arguments[k], a.arguments[k]) : a.arguments[k] == 0;
            if (!bon) return echec(rang + "has an unexpected argument " + std::to_string(k));
        }
        if (!conforme(t.resultat, a.resultat)) return echec(rang + "has an unexpected result");
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test

#endif  // PASSERELLE_AVEC_CONTROLES

#endif
