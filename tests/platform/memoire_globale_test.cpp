// What the library relies on from Windows global memory, pinned on both
// builds: the portable layer must give what Windows gives.
#include "plateforme.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoireGlobale, MovableObjectOfZeroBytesLocksToNull) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    ASSERT_NE(h, nullptr);
    SetLastError(0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DISCARDED);
    EXPECT_EQ(GlobalSize(h), 0u);
    HGLOBAL g = GlobalReAlloc(h, 10, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_EQ(g, h);
    auto* octets = static_cast<unsigned char*>(GlobalLock(g));
    ASSERT_NE(octets, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(octets[i], 0) << i;
    GlobalUnlock(g);
    EXPECT_EQ(GlobalFree(g), nullptr);
}

}  // namespace
