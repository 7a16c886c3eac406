// What only the portable layer promises about handles: memory handles it
// never gave out are refused without being touched, and file calls learn a
// descriptor's access mode whoever opened it.
#include "plateforme.h"

#include <gtest/gtest.h>

#if PASSERELLE_AVEC_CONTROLES

#include "controles.h"
#include "fichier_temporaire.h"
#include "soutien.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

using test::EnEntier;
using test::EnPoignee;
using test::FichierTemporaire;
using test::kMobile;
using test::kTemoin;

// One global memory call on a handle, and the result that refuses it.
struct AppelMemoire {
    const char* nom;
    std::function<bool(HGLOBAL)> refuse;  // true when the call gave its refusal
};
// Each entry tests the value its call returns on failure, and these differ: null, FALSE, zero, or
// for GlobalFree the handle itself. With a null handle GlobalFree's failure value equals its
// success value, so there only the last error shows the refusal.
const AppelMemoire kAppelsMemoire[] = {
    {"GlobalLock", [](HGLOBAL h) { return GlobalLock(h) == nullptr; }},
    {"GlobalUnlock", [](HGLOBAL h) { return GlobalUnlock(h) == FALSE; }},
    {"GlobalReAlloc", [](HGLOBAL h) { return GlobalReAlloc(h, 16, kMobile) == nullptr; }},
    {"GlobalSize", [](HGLOBAL h) { return GlobalSize(h) == 0; }},
    {"GlobalFree", [](HGLOBAL h) { return GlobalFree(h) == h; }},
};

TEST(Poignees, MemoryHandlesNeverGivenOutAreRefusedUntouched) {
    // Under AddressSanitizer a dereference of any of these is reported.
    HGLOBAL libere = GlobalAlloc(kMobile, 8);
    ASSERT_NE(libere, nullptr);
    // Freed before the table is built, so this value was a real handle once and the layer must no
    // longer accept it.
    GlobalFree(libere);
    int local = 0;
    auto* tas = new int(0);
    struct Cas {
        const char* nom;
        HGLOBAL h;
    };
    const Cas cas[] = {{"freed object", libere},
                       {"stack address", &local},
                       {"heap address", tas},
                       {"null", nullptr},
                       {"0x1234", reinterpret_cast<HGLOBAL>(static_cast<intptr_t>(0x1234))},
                       {"0x1", reinterpret_cast<HGLOBAL>(static_cast<intptr_t>(1))},
                       {"all bits set", reinterpret_cast<HGLOBAL>(static_cast<intptr_t>(-1))}};
    // Taken after the free above, so the count must be the same at the end: a refused call neither
    // creates nor releases an object.
    const long vivants = PlateformeTest_ObjetsVivants();
    for (const Cas& c : cas) {
        for (const AppelMemoire& appel : kAppelsMemoire) {
            SCOPED_TRACE(::testing::Message() << appel.nom << " of " << c.nom);
            // Reset before each call; otherwise the error left by the previous refusal would
            // satisfy the check below.
            SetLastError(kTemoin);
            EXPECT_TRUE(appel.refuse(c.h));
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        }
    }
    // Both integers must still hold zero, so a write through one of these addresses would show
    // here. The heap one stays owned by the test, which deletes it itself.
    EXPECT_EQ(local, 0);
    EXPECT_EQ(*tas, 0);
    delete tas;
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), vivants);
}

TEST(Poignees, ManyObjectsAreKnownUntilFreed) {
    // Enough objects for the registry to grow several times, freed in an
    // order unlike their allocation's, and allocated again among the freed.
    constexpr int kNombre = 5000;
    const long vivants = PlateformeTest_ObjetsVivants();
    std::vector<HGLOBAL> objets(kNombre);
    for (int i = 0; i < kNombre; ++i) {
        // Odd indexes get kMobile, even ones GMEM_ZEROINIT, so both kinds are mixed in the
        // registry. Sizes run from 1 to 97 and start over: index 96 asks for 97 bytes, index 97
        // for 1. None is zero, so a size of 0 later can only mean a refusal.
        objets[i] = GlobalAlloc(i % 2 ? kMobile : GMEM_ZEROINIT, static_cast<SIZE_T>(1 + i % 97));
        ASSERT_NE(objets[i], nullptr);
    }
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), vivants + kNombre);
    std::vector<bool> libre(kNombre, false);
    for (int i = 0; i < kNombre; i += 3) {
        EXPECT_EQ(GlobalFree(objets[i]), nullptr);
        libre[i] = true;
    }
    // Counts mismatches over all the objects and checks the total once. A live object must give
    // its exact size and leave the last error alone; a freed one must give 0 and
    // ERROR_INVALID_HANDLE.
    int faux = 0;
    for (int i = 0; i < kNombre; ++i) {
        SetLastError(kTemoin);
        const SIZE_T taille = GlobalSize(objets[i]);
        if (libre[i])
            faux += taille != 0 || GetLastError() != ERROR_INVALID_HANDLE;
        else
            faux += taille != static_cast<SIZE_T>(1 + i % 97) || GetLastError() != kTemoin;
    }
    EXPECT_EQ(faux, 0);
    for (int i = 0; i < kNombre; i += 3) {
        objets[i] = GlobalAlloc(kMobile, 8);
        ASSERT_NE(objets[i], nullptr);
    }
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), vivants + kNombre);
    for (int i = kNombre - 1; i >= 0; --i) EXPECT_EQ(GlobalFree(objets[i]), nullptr) << i;
    EXPECT_EQ(PlateformeTest_ObjetsVivants(), vivants);
}

// A descriptor opened with POSIX calls, which the layer never saw.
class Descripteur {
public:
    Descripteur(const FichierTemporaire& f, int mode) : fd_(::open(f.Chemin().c_str(), mode)) {}
    // Owns fd_: closes whatever number it holds at the end, and nothing when it is negative, as
    // after a failed open. A test that closes the descriptor itself must then set fd_ to -1, or
    // the number would be closed twice.
    ~Descripteur() {
        if (fd_ >= 0) ::close(fd_);
    }
    HANDLE Poignee() const { return EnPoignee(fd_); }
    int fd_;
};

BOOL Lit(HANDLE h, DWORD* lu) {
    char octets[4];
    return ReadFile(h, octets, sizeof octets, lu, nullptr);
}
BOOL Ecrit(HANDLE h, DWORD* ecrit) { return WriteFile(h, "abcd", 4, ecrit, nullptr); }

TEST(Poignees, DescriptorsOpenedElsewhereKeepTheirAccess) {
    FichierTemporaire f("0123456789");
    struct Cas {
        const char* nom;
        int mode;
        bool lecture, ecriture;
    };
    // The order matters, as the cases share one file. The write-only case writes 4 bytes at the
    // start and SetEndOfFile cuts the file there, which leaves just the 4 bytes that the
    // read-write case then reads.
    const Cas cas[] = {{"read-only", O_RDONLY, true, false},
                       {"write-only", O_WRONLY, false, true},
                       {"read-write", O_RDWR, true, true}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        Descripteur d(f, c.mode);
        ASSERT_GE(d.fd_, 0);
        // 77 is neither 4 nor 0, so a refused call must itself set the count to 0.
        DWORD compte = 77;
        SetLastError(kTemoin);
        EXPECT_EQ(Lit(d.Poignee(), &compte), c.lecture ? TRUE : FALSE);
        EXPECT_EQ(compte, c.lecture ? 4u : 0u);
        EXPECT_EQ(GetLastError(), c.lecture ? kTemoin : ERROR_ACCESS_DENIED);
        compte = 77;
        SetLastError(kTemoin);
        EXPECT_EQ(Ecrit(d.Poignee(), &compte), c.ecriture ? TRUE : FALSE);
        EXPECT_EQ(compte, c.ecriture ? 4u : 0u);
        EXPECT_EQ(GetLastError(), c.ecriture ? kTemoin : ERROR_ACCESS_DENIED);
        SetLastError(kTemoin);
        EXPECT_EQ(SetEndOfFile(d.Poignee()), c.ecriture ? TRUE : FALSE);
        EXPECT_EQ(GetLastError(), c.ecriture ? kTemoin : ERROR_ACCESS_DENIED);
    }
}

TEST(Poignees, ANumberReusedAfterCloseHandleHasItsNewAccess) {
    FichierTemporaire f("0123456789");
    HANDLE h = f.Rouvre(GENERIC_READ | GENERIC_WRITE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const int numero = EnEntier(h);
    ASSERT_EQ(CloseHandle(h), TRUE);
    // The same number, now read-only and opened without the layer.
    Descripteur d(f, O_RDONLY);
    ASSERT_GE(d.fd_, 0);
    // POSIX open takes the lowest free number, which is normally the one just closed. If it is
    // not, dup2 puts the same read-only file on the old number, and d takes over that number so
    // that its destructor closes it.
    if (d.fd_ != numero) {
        ASSERT_EQ(::dup2(d.fd_, numero), numero);
        ::close(d.fd_);
        d.fd_ = numero;
    }
    DWORD compte = 77;
    SetLastError(kTemoin);
    // h had read and write access before it was closed. Refusing the write shows that the layer
    // judges the descriptor now behind the number, not the access it was first opened with.
    EXPECT_EQ(Ecrit(h, &compte), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Lit(h, &compte), TRUE);
    EXPECT_EQ(compte, 4u);
    // Closed again: every call refuses the handle.
    ::close(d.fd_);
    d.fd_ = -1;
    SetLastError(kTemoin);
    EXPECT_EQ(Lit(h, &compte), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(kTemoin);
    EXPECT_EQ(CloseHandle(h), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Poignees, HandlesOpenedByTheLayerKeepTheAccessAskedFor) {
    FichierTemporaire f("0123456789");
    struct Cas {
        const char* nom;
        DWORD acces;
        bool lecture, ecriture;
    };
    const Cas cas[] = {{"GENERIC_READ", GENERIC_READ, true, false},
                       {"GENERIC_WRITE", GENERIC_WRITE, false, true},
                       {"both", GENERIC_READ | GENERIC_WRITE, true, true}};
    // Opened and closed in turn, so that the numbers are reused across modes.
    for (int tour = 0; tour < 3; ++tour) {
        // From the second round on, GENERIC_READ follows a handle that had both accesses, so if
        // the number is reused, a record that outlived CloseHandle would let the write through.
        for (const Cas& c : cas) {
            SCOPED_TRACE(::testing::Message() << c.nom << ", round " << tour);
            HANDLE h = f.Rouvre(c.acces);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            DWORD compte = 0;
            SetLastError(kTemoin);
            EXPECT_EQ(Lit(h, &compte), c.lecture ? TRUE : FALSE);
            EXPECT_EQ(GetLastError(), c.lecture ? kTemoin : ERROR_ACCESS_DENIED);
            SetLastError(kTemoin);
            EXPECT_EQ(Ecrit(h, &compte), c.ecriture ? TRUE : FALSE);
            EXPECT_EQ(GetLastError(), c.ecriture ? kTemoin : ERROR_ACCESS_DENIED);
            EXPECT_EQ(CloseHandle(h), TRUE);
        }
    }
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
