// The wait cursor.
#include "passerelle.h"
#include "plateforme.h"

#include "soutien.h"

#include <gtest/gtest.h>

namespace {

TEST(PointeurMontre, MakesTheSystemWaitCursorCurrent) {
    const HCURSOR attente = LoadCursorA(nullptr, IDC_WAIT);
    ASSERT_NE(nullptr, attente);
    const HCURSOR fleche = LoadCursorA(nullptr, IDC_ARROW);
    ASSERT_NE(nullptr, fleche);
    ASSERT_NE(attente, fleche);
    for (HCURSOR avant : {fleche, static_cast<HCURSOR>(nullptr), attente}) {
        SCOPED_TRACE(avant == fleche ? "from the arrow" : avant ? "from the wait cursor" : "from no cursor");
        SetCursor(avant);
        ASSERT_EQ(avant, GetCursor());
        ChangeErreur_x(4321);
        PointeurMontre();
        EXPECT_EQ(attente, GetCursor());
        if (test::kAvecControles) {
            EXPECT_EQ(attente, test::DernierCurseur());
        }
        EXPECT_EQ(4321, DonneErreur_x(0));  // the cursor has nothing to do with the register
        // The previous cursor was not kept anywhere: the wait cursor stays.
        EXPECT_EQ(attente, SetCursor(fleche));
    }
}

}  // namespace
