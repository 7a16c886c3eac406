// What every test shares, on both builds: the portable layer's fault controls
// behind one interface, the base fixture that checks a test leaves nothing
// behind, the handle conversions, the values that no call sets, and the byte
// patterns the tests fill memory and files with.
//
// The fault controls exist only in the host build's portable layer (the real
// platform cannot be made to fail on demand). On Windows every control here
// does nothing and every count reads 0, and kAvecControles is false, so that:
//   - a test that runs on both builds guards its host-only checks with
//     `if (test::kAvecControles)`, compiled on both;
//   - a host-only suite (one that arms faults) is either compiled out with one
//     `#if PASSERELLE_AVEC_CONTROLES` around it, or derives from
//     TestAvecFautes, which skips it where the controls are not available.
#ifndef PASSERELLE_TEST_SOUTIEN_H
#define PASSERELLE_TEST_SOUTIEN_H

#include "plateforme.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#ifndef PASSERELLE_AVEC_CONTROLES
#define PASSERELLE_AVEC_CONTROLES 0
#endif

namespace test {

// ---------------------------------------------------------------------------
// Fault controls

// True on the host build, whose portable layer has the controls.
constexpr bool kAvecControles = PASSERELLE_AVEC_CONTROLES != 0;

// The file calls whose faults and counts the controls reach.
enum class AppelFichier {
    kReadFile,
    kWriteFile,
    kSetFilePointer,
    kSetEndOfFile,
    kGetFileSize,
};
constexpr int kNombreAppelsFichier = 5;

// Disarms every fault.
void DesarmeFautes();

// Makes `nombre` consecutive GlobalAlloc or GlobalReAlloc calls fail with
// ERROR_NOT_ENOUGH_MEMORY, starting with the `rang`-th one from now (1 is the
// next). Both calls share one count, and every call counts, refused or not.
// A rang or nombre of 0 disarms.
void RefuseMemoire(long rang, long nombre);

// Makes `nombre` consecutive malloc calls of the library (its heap
// temporaries, which are not platform calls) give null, starting with the
// `rang`-th one from now. A rang or nombre of 0 disarms.
void RefuseTas(long rang, long nombre);

// The library's malloc calls since the process began.
long AppelsTas();

// Makes the `rang`-th call of `appel` from now (1 is the next) fail with
// `code` before its handle is looked at: nothing moves, a count argument is
// set to 0. One call fails per arming; a rang of 0 disarms.
void FaitEchouerFichier(AppelFichier appel, long rang, DWORD code);

// With `oui`, every GlobalReAlloc that succeeds moves the bytes, as Windows
// may, so that an address kept across a resize is caught; without, a resize
// stays in place where the allocator can (the default).
void DeplaceReallocations(bool oui);

// The global memory objects allocated and not yet freed.
long ObjetsMemoireVivants();

// The GlobalAlloc and GlobalReAlloc calls since the process began.
long AppelsMemoire();

// The calls of `appel` since the process began.
long AppelsFichier(AppelFichier appel);

// The cursor last made current with SetCursor (null before any, and always
// null on Windows).
HCURSOR DernierCurseur();

// The GlobalAlloc and GlobalReAlloc calls that f makes.
template <typename F>
long AppelsMemoireDe(F&& f) {
    const long avant = AppelsMemoire();
    f();
    return AppelsMemoire() - avant;
}

// The file calls made since it was constructed, by kind.
class AppelsFichierDepuis {
public:
    AppelsFichierDepuis();
    long operator()(AppelFichier appel) const;

private:
    long debut_[kNombreAppelsFichier];
};

// ---------------------------------------------------------------------------
// Fixtures

// The base of every fixture: each test starts with no fault armed and must
// leave as many global memory objects alive as it found (on the host build;
// on Windows there is nothing to count). Faults are disarmed again at the
// end, whatever happened. Every resize moves the bytes during the test, so
// that the library keeping an address across one is caught.
class TestSurveille : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The global memory objects alive at set-up.
    long vivants_ = 0;
};

// A fixture for suites that arm faults: skipped where the controls are not
// available.
class TestAvecFautes : public TestSurveille {
protected:
    void SetUp() override;
};

// ---------------------------------------------------------------------------
// Handles and values

// A handle as the library takes it (an int), and back.
int EnEntier(HANDLE h);
HANDLE EnPoignee(int fichier);

// Handles that are not open files: an arbitrary value, null, and
// INVALID_HANDLE_VALUE.
struct PoigneeInvalide {
    const char* nom;
    intptr_t valeur;
    HANDLE Poignee() const { return reinterpret_cast<HANDLE>(valeur); }
    int Fichier() const { return static_cast<int>(valeur); }
};
constexpr PoigneeInvalide kPoigneesInvalides[] = {
    {"0x1234", 0x1234},
    {"NULL", 0},
    {"INVALID_HANDLE_VALUE", -1},
};

// An error code that no call sets, put in the last error before a call so
// that a call that should leave it alone shows when it does not.
constexpr DWORD kTemoin = 0x5EA1u;

// A value that no library operation leaves by itself, put in the library's
// error register before an operation so that a path that forgets to store
// shows.
constexpr int kRegistreSouille = 0x7777;

// The two kinds of global memory, both zero-filled.
constexpr UINT kFixe = GMEM_ZEROINIT;
constexpr UINT kMobile = GMEM_MOVEABLE | GMEM_ZEROINIT;

// ---------------------------------------------------------------------------
// Byte patterns

// `taille` bytes never zero: byte i is 1 + (i * 7 + 3) mod 251, so that a
// byte copied from the wrong offset, or a zero fill, shows.
std::string OctetsNonNuls(size_t taille);

// `taille` pseudo-random bytes drawn from `graine`, that no shift of a few
// bytes reproduces.
std::string OctetsPseudoAleatoires(size_t taille, unsigned graine = 1);

// An element of `taille` bytes that all derive from `lettre`: the letter,
// then the letter plus 1, plus 2, ...
std::string ElementDeLettre(char lettre, short taille);

// The byte that marks offset i of a block: 0xA0 + i mod 31, never zero.
unsigned char OctetDeRang(size_t i);

}  // namespace test

#endif  // PASSERELLE_TEST_SOUTIEN_H
