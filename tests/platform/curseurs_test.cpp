// The cursor calls: the predefined cursors, shared by every thread, and each
// thread's current cursor, pinned on both builds.
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

using test::kTemoin;

TEST(Curseur, WaitCursorIsPredefinedAndStable) {
    HCURSOR attente = LoadCursorA(nullptr, IDC_WAIT);
    ASSERT_NE(attente, nullptr);
    // The first load of a process may clear the code (Wine does): the ones
    // after it leave it alone.
    SetLastError(kTemoin);
    EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), attente);
    EXPECT_EQ(GetLastError(), kTemoin);
    HCURSOR fleche = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(fleche, nullptr);
    EXPECT_NE(fleche, attente);
    // The same handle from another thread: the cursor is shared.
    HCURSOR ailleurs = nullptr;
    std::thread fil([&] { ailleurs = LoadCursorA(nullptr, IDC_WAIT); });
    fil.join();
    EXPECT_EQ(ailleurs, attente);
}

TEST(Curseur, SetCursorGivesThePreviousOne) {
    HCURSOR attente = LoadCursorA(nullptr, IDC_WAIT);
    HCURSOR fleche = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(attente, nullptr);
    ASSERT_NE(fleche, nullptr);
    HCURSOR avant = SetCursor(attente);
    EXPECT_EQ(GetCursor(), attente);
    SetLastError(kTemoin);
    EXPECT_EQ(SetCursor(fleche), attente);
    EXPECT_EQ(SetCursor(attente), fleche);
    EXPECT_EQ(SetCursor(attente), attente);
    EXPECT_EQ(GetLastError(), kTemoin);
    EXPECT_EQ(GetCursor(), attente);
    EXPECT_EQ(SetCursor(nullptr), attente);
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(SetCursor(avant), nullptr);
}

TEST(Curseur, FirstSetCursorOfAThreadGivesNull) {
    HCURSOR premier = reinterpret_cast<HCURSOR>(static_cast<intptr_t>(1));
    HCURSOR second = nullptr;
    HCURSOR attente = LoadCursorA(nullptr, IDC_WAIT);
    std::thread fil([&] {
        premier = SetCursor(attente);
        second = SetCursor(attente);
    });
    fil.join();
    EXPECT_EQ(premier, nullptr);
    EXPECT_EQ(second, attente);
}

}  // namespace
