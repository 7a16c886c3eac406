// What the file tests share: the file pointer and size read straight from the
// system (never through the library under test), a fixture that disarms the
// host layer's faults after each test, and a few handles that are not files.
#ifndef PASSERELLE_TEST_AIDE_FICHIERS_H
#define PASSERELLE_TEST_AIDE_FICHIERS_H

#include "fichier_temporaire.h"
#include "passerelle.h"
#include "plateforme.h"

#if PASSERELLE_AVEC_CONTROLES
#include "controles.h"
#endif

#include <gtest/gtest.h>

#include <string>

namespace test {

inline HANDLE EnPoignee(int fichier) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fichier)); }

// The file pointer as the system gives it.
inline long PositionSysteme(int fichier) {
    return static_cast<long>(SetFilePointer(EnPoignee(fichier), 0, nullptr, FILE_CURRENT));
}

inline void PlaceSysteme(int fichier, long position) {
    ASSERT_EQ(static_cast<DWORD>(position), SetFilePointer(EnPoignee(fichier), position, nullptr, FILE_BEGIN));
}

inline long TailleSysteme(int fichier) { return static_cast<long>(GetFileSize(EnPoignee(fichier), nullptr)); }

// A value that no operation leaves by itself, put in the register before an
// operation so that a path that forgets to store shows.
constexpr int kRegistreSouille = 0x7777;

// Handles that are not open files: an arbitrary value, null, and
// INVALID_HANDLE_VALUE.
struct PoigneeInvalide {
    const char* nom;
    int valeur;
};
constexpr PoigneeInvalide kPoigneesInvalides[] = {
    {"0x1234", 0x1234},
    {"NULL", 0},
    {"INVALID_HANDLE_VALUE", -1},
};

// The host layer's faults are disarmed after every test, whatever happened.
class TestFichiers : public ::testing::Test {
protected:
    void TearDown() override {
#if PASSERELLE_AVEC_CONTROLES
        PlateformeTest_Desarme();
#endif
    }
};

#if PASSERELLE_AVEC_CONTROLES
// The file calls made since it was constructed, by kind (host layer only).
class AppelsDepuis {
public:
    AppelsDepuis() {
        for (int i = 0; i < PLATEFORME_NB_APPELS_FICHIER; ++i) debut_[i] = Compte(i);
    }
    long operator()(PlateformeAppelFichier appel) const { return Compte(appel) - debut_[appel]; }

private:
    static long Compte(int appel) { return PlateformeTest_AppelsFichier(static_cast<PlateformeAppelFichier>(appel)); }
    long debut_[PLATEFORME_NB_APPELS_FICHIER];
};
#endif

// Bytes of a recognisable pattern, never zero: byte i is 1 + (i * 7 + 3) mod
// 251, so that a byte copied from the wrong offset, or a zero fill, shows.
inline std::string Motif(size_t taille) {
    std::string s(taille, '\0');
    for (size_t i = 0; i < taille; ++i) s[i] = static_cast<char>(1 + (i * 7 + 3) % 251);
    return s;
}

}  // namespace test

#endif
