// PointeurMontre's platform calls, from the host layer's journal: the wait
// cursor loaded with no module, then made current, and nothing else.
#include "journal_appels.h"
#include "passerelle.h"
#include "soutien.h"

#if PASSERELLE_AVEC_CONTROLES

namespace {

using namespace test;

class SequencesCurseur : public TestSurveille {};

TEST_F(SequencesCurseur, TheWaitCursorIsLoadedThenMadeCurrent) {
    for (int fois = 0; fois < 2; ++fois) {
        SCOPED_TRACE(fois);
        const auto appels = JournalDe([] { PointeurMontre(); });
        EXPECT_TRUE(SuitLaTable(
            appels, {{"LoadCursorA", {kNul, Vaut(IDC_WAIT)}, kNonNul}, {"SetCursor", {ResultatDe(0)}, kQuelconque}}));
    }
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
