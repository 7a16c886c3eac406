/*
 * Passes the tests' fault and count requests to the portable layer's PlateformeTest_ functions
 * where the controls are compiled in, and elsewhere defines the same functions empty or returning
 * 0, so that the tests build and link either way. The armed faults and the counts belong to the
 * layer and outlive a test. The fixtures therefore disarm at both ends, and what a test did is
 * measured as a difference from a count taken earlier. The handle conversions and byte patterns at
 * the end keep no state.
 */
#include "soutien.h"

#if PASSERELLE_AVEC_CONTROLES
#include "controles.h"
#endif

namespace test {

namespace {

#if PASSERELLE_AVEC_CONTROLES
// Converts by number alone, which is right only while both enums keep the same order; the
// assertions below stop the build when they differ.
PlateformeAppelFichier AppelDeLaCouche(AppelFichier appel) { return static_cast<PlateformeAppelFichier>(appel); }

static_assert(static_cast<int>(AppelFichier::kReadFile) == PLATEFORME_READFILE, "same order as the layer");
static_assert(static_cast<int>(AppelFichier::kWriteFile) == PLATEFORME_WRITEFILE, "same order as the layer");
static_assert(static_cast<int>(AppelFichier::kSetFilePointer) == PLATEFORME_SETFILEPOINTER, "same order as the layer");
static_assert(static_cast<int>(AppelFichier::kSetEndOfFile) == PLATEFORME_SETENDOFFILE, "same order as the layer");
static_assert(static_cast<int>(AppelFichier::kGetFileSize) == PLATEFORME_GETFILESIZE, "same order as the layer");
static_assert(kNombreAppelsFichier == PLATEFORME_NB_APPELS_FICHIER, "every call of the layer");
#endif

}  // namespace

// On Windows each control is a no-op and each count 0: kAvecControles tells
// the tests so.
#if PASSERELLE_AVEC_CONTROLES
void DesarmeFautes() { PlateformeTest_Desarme(); }
void RefuseMemoire(long rang, long nombre) { PlateformeTest_EchecMemoire(rang, nombre); }
void DeplaceReallocations(bool oui) { PlateformeTest_ReallocationDeplace(oui); }
void FaitEchouerFichier(AppelFichier appel, long rang, DWORD code) {
    PlateformeTest_EchecFichier(AppelDeLaCouche(appel), rang, code);
}
long ObjetsMemoireVivants() { return PlateformeTest_ObjetsVivants(); }
long AppelsMemoire() { return PlateformeTest_AppelsMemoire(); }
void RefuseTas(long rang, long nombre) { PlateformeTest_EchecTas(rang, nombre); }
long AppelsTas() { return PlateformeTest_AppelsTas(); }
long AppelsFichier(AppelFichier appel) { return PlateformeTest_AppelsFichier(AppelDeLaCouche(appel)); }
HCURSOR DernierCurseur() { return PlateformeTest_DernierCurseur(); }
#else
void DesarmeFautes() {}
void RefuseMemoire(long, long) {}
void DeplaceReallocations(bool) {}
void FaitEchouerFichier(AppelFichier, long, DWORD) {}
long ObjetsMemoireVivants() { return 0; }
long AppelsMemoire() { return 0; }
void RefuseTas(long, long) {}
long AppelsTas() { return 0; }
long AppelsFichier(AppelFichier) { return 0; }
HCURSOR DernierCurseur() { return nullptr; }
#endif

AppelsFichierDepuis::AppelsFichierDepuis() {
    // Walks the enum by number, so the enumerators must run from 0 without a gap.
    for (int i = 0; i < kNombreAppelsFichier; ++i) debut_[i] = AppelsFichier(static_cast<AppelFichier>(i));
}

long AppelsFichierDepuis::operator()(AppelFichier appel) const {
    // Nothing is reset in the layer, so several of these objects can be alive at once and overlap.
    return AppelsFichier(appel) - debut_[static_cast<int>(appel)];
}

void TestSurveille::SetUp() {
    // Comes first, in case an earlier test ended with a fault still armed.
    DesarmeFautes();
    DeplaceReallocations(true);
    vivants_ = ObjetsMemoireVivants();
}

void TestSurveille::TearDown() {
    DesarmeFautes();
    DeplaceReallocations(false);
    EXPECT_EQ(vivants_, ObjetsMemoireVivants()) << "global memory objects left behind";
}

void TestAvecFautes::SetUp() {
    // The base set-up runs before the skip because GoogleTest calls TearDown for a skipped test
    // too, and TearDown compares with vivants_.
    TestSurveille::SetUp();
    if (!kAvecControles) GTEST_SKIP() << "the fault controls exist only in the host build";
}

int EnEntier(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

// Widening through intptr_t keeps the sign, so -1 gives INVALID_HANDLE_VALUE whatever the pointer
// size.
HANDLE EnPoignee(int fichier) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fichier)); }

std::string OctetsNonNuls(size_t taille) {
    std::string s(taille, '\0');
    // Bytes 0, 1 and 2 are 4, 11 and 18. As 7 and 251 share no factor, 251 bytes in a row all
    // differ, then the pattern starts again.
    for (size_t i = 0; i < taille; ++i) s[i] = static_cast<char>(1 + (i * 7 + 3) % 251);
    return s;
}

std::string OctetsPseudoAleatoires(size_t taille, unsigned graine) {
    std::string s(taille, '\0');
    unsigned x = graine * 2654435761u + 12345u;
    for (size_t i = 0; i < taille; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23, since the low bits of such a generator repeat quickly: bit 0 merely
        // alternates.
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

std::string ElementDeLettre(char lettre, short taille) {
    std::string s(static_cast<size_t>(taille), lettre);
    // 'A' with a size of 4 gives "ABCD". The size must not be negative: its conversion to size_t
    // above would ask for a huge string.
    for (size_t i = 1; i < s.size(); ++i) s[i] = static_cast<char>(lettre + static_cast<char>(i));
    return s;
}

unsigned char OctetDeRang(size_t i) { return static_cast<unsigned char>(0xA0u + (i % 31u)); }

}  // namespace test
