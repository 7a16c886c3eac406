// The readability checks that the host simulator and the checking build
// share: each answer against pages of known rights, on both builds, and on
// Windows a guard page that stays armed whatever is asked of it.
#include "memoire_sure.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#endif

namespace {

using passerelle::CopieSure;
using passerelle::Inscriptible;
using passerelle::Lisible;

constexpr std::size_t kPage = 4096;

// Four pages in a row: read-write, read-only, no access, and a guard page
// (on Linux, which has none, a second page without access).
class Pages {
public:
    Pages() {
#if defined(_WIN32)
        base_ = static_cast<char*>(VirtualAlloc(nullptr, 4 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        if (!base_) return;
        std::memset(base_, 'a', 2 * kPage);
        DWORD avant = 0;
        ok_ = VirtualProtect(base_ + kPage, kPage, PAGE_READONLY, &avant) &&
              VirtualProtect(base_ + 2 * kPage, kPage, PAGE_NOACCESS, &avant) &&
              VirtualProtect(base_ + 3 * kPage, kPage, PAGE_READWRITE | PAGE_GUARD, &avant);
#else
        void* p = mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base_ = static_cast<char*>(p);
        std::memset(base_, 'a', 2 * kPage);
        ok_ = mprotect(base_ + kPage, kPage, PROT_READ) == 0 && mprotect(base_ + 2 * kPage, 2 * kPage, PROT_NONE) == 0;
#endif
    }
    ~Pages() {
#if defined(_WIN32)
        if (base_) VirtualFree(base_, 0, MEM_RELEASE);
#else
        if (base_) munmap(base_, 4 * kPage);
#endif
    }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;

    bool ok() const { return ok_; }
    char* base() const { return base_; }
    // Whether the guard page is still armed: touching it would have disarmed
    // it (and raised a fault first).
    bool garde_armee() const {
#if defined(_WIN32)
        MEMORY_BASIC_INFORMATION info{};
        return VirtualQuery(base_ + 3 * kPage, &info, sizeof info) != 0 && (info.Protect & PAGE_GUARD) != 0;
#else
        return true;
#endif
    }

private:
    char* base_ = nullptr;
    bool ok_ = false;
};

class MemoireSure : public test::TestSurveille {};

struct CasPlage {
    const char* quoi;
    std::size_t debut;  // from the first page
    std::size_t taille;
    bool lisible;
    bool inscriptible;
};

const CasPlage kPlages[] = {
    {"nothing, anywhere", 2 * kPage + 5, 0, true, true},
    {"one byte of the read-write page", 7, 1, true, true},
    {"the whole read-write page", 0, kPage, true, true},
    {"the read-write page and the read-only one", 0, 2 * kPage, true, false},
    {"the first byte of the read-only page", kPage, 1, true, false},
    {"up to the last byte before the page without access", kPage + 100, kPage - 100, true, false},
    {"one byte more, into the page without access", kPage + 100, kPage - 99, false, false},
    {"the first byte of the page without access", 2 * kPage, 1, false, false},
    {"from the read-write page over the two others", kPage - 1, kPage + 2, false, false},
    {"the guard page alone", 3 * kPage, 1, false, false},
    {"the whole guard page", 3 * kPage, kPage, false, false},
    {"from the read-only page into the guard page", kPage, 3 * kPage, false, false},
    {"the last byte of the guard page", 4 * kPage - 1, 1, false, false},
};

TEST_F(MemoireSure, EachRangeIsJudgedByItsPagesRights) {
    Pages pages;
    ASSERT_TRUE(pages.ok());
    for (const CasPlage& c : kPlages) {
        const char* p = pages.base() + c.debut;
        EXPECT_EQ(Lisible(p, c.taille), c.lisible) << c.quoi;
        EXPECT_EQ(Inscriptible(p, c.taille), c.inscriptible) << c.quoi;
        EXPECT_TRUE(pages.garde_armee()) << c.quoi << ": the guard page was touched";
    }
    // The bytes of the first two pages are untouched.
    EXPECT_EQ(std::string(pages.base(), 2 * kPage), std::string(2 * kPage, 'a'));
}

TEST_F(MemoireSure, NullAddressesAndRangesThatWrapAreRefused) {
    char octet = 'x';
    EXPECT_TRUE(Lisible(nullptr, 0));
    EXPECT_FALSE(Lisible(nullptr, 1));
    EXPECT_FALSE(Inscriptible(nullptr, 1));
    EXPECT_FALSE(Lisible(reinterpret_cast<const void*>(uintptr_t{16}), 4));
    EXPECT_TRUE(Lisible(&octet, 1));
    EXPECT_TRUE(Inscriptible(&octet, 1));
    // A size that takes the range past the top of the address space.
    EXPECT_FALSE(Lisible(&octet, SIZE_MAX));
    EXPECT_FALSE(Inscriptible(&octet, SIZE_MAX));
    EXPECT_FALSE(Lisible(reinterpret_cast<const void*>(UINTPTR_MAX - 7), 16));
    char tampon[4];
    EXPECT_FALSE(CopieSure(tampon, &octet, SIZE_MAX));
    EXPECT_FALSE(CopieSure(&octet, reinterpret_cast<const void*>(UINTPTR_MAX - 1), 4));
}

TEST_F(MemoireSure, CopiesOnlyFromReadableToWritableBytes) {
    Pages pages;
    ASSERT_TRUE(pages.ok());
    char* base = pages.base();
    std::vector<char> tampon(3 * kPage, 'z');
    // Across the page boundary, more than a page: all of it.
    ASSERT_TRUE(CopieSure(tampon.data(), base + 10, kPage + 500));
    EXPECT_EQ(std::string(tampon.data(), kPage + 500), std::string(kPage + 500, 'a'));
    EXPECT_EQ(tampon[kPage + 500], 'z');
    // From the page without access or the guard page: refused, no fault.
    EXPECT_FALSE(CopieSure(tampon.data(), base + 2 * kPage, 8));
    EXPECT_FALSE(CopieSure(tampon.data(), base + 2 * kPage - 4, 8));
    EXPECT_FALSE(CopieSure(tampon.data(), base + 3 * kPage, 8));
    EXPECT_TRUE(pages.garde_armee());
    // Into the read-only page: refused, and the page is as it was.
    const std::string octets(64, 'b');
    EXPECT_FALSE(CopieSure(base + kPage + 8, octets.data(), octets.size()));
    EXPECT_FALSE(CopieSure(base + kPage - 8, octets.data(), octets.size()));
    EXPECT_EQ(std::string(base + kPage, 128), std::string(128, 'a'));
    // Overlapping ranges in one page move as memmove does.
    std::memcpy(base, "0123456789", 10);
    ASSERT_TRUE(CopieSure(base + 2, base, 8));
    EXPECT_EQ(std::string(base, 10), "0101234567");
    // A copy after a refused one carries no byte of it.
    char petit[4] = {};
    ASSERT_TRUE(CopieSure(petit, "wxyz", 4));
    EXPECT_EQ(std::string(petit, 4), "wxyz");
    // Nothing to copy: true, whatever the addresses.
    EXPECT_TRUE(CopieSure(nullptr, nullptr, 0));
}

// Copies made at the same time by several threads each get their own bytes.
TEST_F(MemoireSure, CopiesFromSeveralThreadsDoNotMix) {
    constexpr int kFils = 4;
    std::vector<std::thread> fils;
    int erreurs[kFils] = {};
    for (int i = 0; i < kFils; ++i) {
        fils.emplace_back([i, &erreurs] {
            const std::string source(3000, static_cast<char>('A' + i));
            std::string copie(3000, '.');
            for (int tour = 0; tour < 200; ++tour) {
                if (!CopieSure(&copie[0], source.data(), source.size()) || copie != source) ++erreurs[i];
                copie.assign(3000, '.');
            }
        });
    }
    for (std::thread& f : fils) f.join();
    for (int i = 0; i < kFils; ++i) EXPECT_EQ(erreurs[i], 0) << "thread " << i;
}

// The checks leave the caller's error code alone, refused or not.
TEST_F(MemoireSure, LeaveErrnoAsItWas) {
    Pages pages;
    ASSERT_TRUE(pages.ok());
    char tampon[16];
    errno = EDOM;
    EXPECT_FALSE(Lisible(pages.base() + 2 * kPage, 1));
    EXPECT_FALSE(CopieSure(tampon, pages.base() + 2 * kPage, sizeof tampon));
    EXPECT_TRUE(Lisible(pages.base(), 1));
    EXPECT_TRUE(CopieSure(tampon, pages.base(), sizeof tampon));
    EXPECT_EQ(errno, EDOM);
}

#if !defined(_WIN32)
// Linux reads the bytes through the signal mask call: bytes that would block
// every signal leave the mask as it was.
TEST_F(MemoireSure, TheSignalMaskNeverChanges) {
    std::vector<unsigned char> tous(64, 0xFF);
    sigset_t avant, apres;
    sigemptyset(&avant);
    sigemptyset(&apres);
    ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &avant), 0);
    EXPECT_TRUE(Lisible(tous.data(), tous.size()));
    ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &apres), 0);
    for (int signal = 1; signal < 32; ++signal)
        EXPECT_EQ(sigismember(&apres, signal), sigismember(&avant, signal)) << "signal " << signal;
}
#endif

}  // namespace
