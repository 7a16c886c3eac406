// The library's state at load, and its entry point.
#include "passerelle.h"
#include "plateforme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

// Read before main, before any test has run any file operation: the register
// as the load left it.
const short kRegistreAuChargement = DonneErreur_x(0);

TEST(Chargement, TheErrorRegisterReadsZeroRightAfterLoad) { EXPECT_EQ(0, kRegistreAuChargement); }

#if defined(_WIN32)

std::string CheminDeLaBibliotheque() {
    HMODULE module = GetModuleHandleA("passerelle.dll");
    if (!module) return std::string();
    char chemin[MAX_PATH];
    DWORD n = GetModuleFileNameA(module, chemin, sizeof chemin);
    return n > 0 && n < sizeof chemin ? std::string(chemin, n) : std::string();
}

template <typename Fonction>
Fonction Exportee(HMODULE module, const char* nom) {
    FARPROC p = GetProcAddress(module, nom);
    Fonction f = nullptr;
    static_assert(sizeof f == sizeof p, "function pointers of one size");
    std::memcpy(&f, &p, sizeof f);
    return f;
}

TEST(Entree, TheLoadedLibraryLoadsAndFreesAgain) {
    HMODULE deja = GetModuleHandleA("passerelle.dll");
    ASSERT_NE(nullptr, deja);
    HMODULE module = LoadLibraryA("passerelle.dll");
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(deja, module);
    EXPECT_NE(FALSE, FreeLibrary(module));
}

// A copy of the library under another name is a second image: loading it runs
// the entry point for the process (a FALSE there would make the load fail),
// a thread started and ended meanwhile runs it for the thread, and freeing
// it runs it for the process again. Its register starts at 0 from its image
// whatever the first image's register holds.
TEST(Entree, ASecondImageLoadsWithItsRegisterAtZeroAndFrees) {
    const std::string original = CheminDeLaBibliotheque();
    ASSERT_FALSE(original.empty());
    char dossier[MAX_PATH];
    ASSERT_NE(0u, GetTempPathA(sizeof dossier, dossier));
    const std::string copie =
        std::string(dossier) + "passerelle-copie-" + std::to_string(GetCurrentProcessId()) + ".dll";
    ASSERT_NE(FALSE, CopyFileA(original.c_str(), copie.c_str(), FALSE));

    ChangeErreur_x(1234);
    HMODULE module = LoadLibraryA(copie.c_str());
    ASSERT_NE(nullptr, module) << GetLastError();
    auto donne = Exportee<short (*)(int)>(module, "?DonneErreur_x@@YAFH@Z");
    auto change = Exportee<void (*)(int)>(module, "?ChangeErreur_x@@YAXH@Z");
    ASSERT_NE(nullptr, donne);
    ASSERT_NE(nullptr, change);
    EXPECT_EQ(0, donne(0));
    EXPECT_EQ(1234, DonneErreur_x(0));  // two images, two registers

    short vu = -1;
    std::thread([&] {
        change(77);
        vu = donne(0);
    }).join();
    EXPECT_EQ(77, vu);
    EXPECT_EQ(77, donne(0));

    EXPECT_NE(FALSE, FreeLibrary(module));
    EXPECT_NE(FALSE, DeleteFileA(copie.c_str())) << GetLastError();
}

#else

TEST(Entree, TheLoadedLibraryLoadsAndFreesAgain) {
    GTEST_SKIP() << "the host build has no loader calls into the entry point";
}

#endif

}  // namespace
