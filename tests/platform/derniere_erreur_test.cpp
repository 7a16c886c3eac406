// The last error code: one per thread, pinned on both builds.
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

using test::kTemoin;

HANDLE PoigneeInvalide() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234)); }

TEST(DerniereErreur, SetLastErrorIsReadBack) {
    const DWORD codes[] = {0, 5, 131, 0x7FFFFFFFu, 0xFFFFFFFFu};
    for (DWORD code : codes) {
        SetLastError(code);
        EXPECT_EQ(GetLastError(), code);
    }
}

TEST(DerniereErreur, EachThreadHasItsOwn) {
    // Starting and joining a thread may itself set this thread's code, so the
    // witness is set while the other thread waits, and read before the join;
    // the two threads meet through atomics alone, which call no system.
    std::atomic<int> etape{0};
    DWORD au_depart = kTemoin, apres_echec = 0, apres_temoin = 0;
    std::thread fil([&] {
        au_depart = GetLastError();
        while (etape.load() != 1) {}
        DWORD lu = 0;
        char octet = 0;
        ReadFile(PoigneeInvalide(), &octet, 1, &lu, nullptr);
        apres_echec = GetLastError();
        SetLastError(kTemoin + 1);
        apres_temoin = GetLastError();
        etape.store(2);
    });
    SetLastError(kTemoin);
    etape.store(1);
    while (etape.load() != 2) {}
    const DWORD ici = GetLastError();
    fil.join();
    EXPECT_EQ(au_depart, 0u) << "a new thread starts with no error";
    EXPECT_EQ(apres_echec, ERROR_INVALID_HANDLE);
    EXPECT_EQ(apres_temoin, kTemoin + 1);
    EXPECT_EQ(ici, kTemoin) << "another thread's codes show here";
}

TEST(DerniereErreur, ThreadsFailingTogetherEachSeeTheirOwnCode) {
    // Each thread alternates a failure of its own kind with its own code
    // and checks that nobody else's shows through.
    constexpr int kFils = 4, kTours = 2000;
    int erreurs[kFils] = {};
    std::thread fils[kFils];
    for (int f = 0; f < kFils; ++f) {
        fils[f] = std::thread([f, &erreurs] {
            for (int i = 0; i < kTours; ++i) {
                if (f % 2 == 0) {
                    DWORD lu = 0;
                    char octet = 0;
                    ReadFile(PoigneeInvalide(), &octet, 1, &lu, nullptr);
                    erreurs[f] += GetLastError() != ERROR_INVALID_HANDLE;
                } else {
                    GlobalAlloc(GMEM_ZEROINIT, 0x80000000u);
                    erreurs[f] += GetLastError() != ERROR_NOT_ENOUGH_MEMORY;
                }
                const DWORD propre = 1000u + static_cast<DWORD>(f);
                SetLastError(propre);
                erreurs[f] += GetLastError() != propre;
            }
        });
    }
    for (std::thread& fil : fils) fil.join();
    for (int f = 0; f < kFils; ++f) EXPECT_EQ(erreurs[f], 0) << "thread " << f;
}

}  // namespace
