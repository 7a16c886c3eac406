// The platform calls of the text window reader's buffer: one pointer block at
// construction, and on growth the old block released before the new one is
// asked for, so that the two are never held at once.
#include "hote_enregistreur.h"
#include "journal_appels.h"
#include "soutien.h"

#if PASSERELLE_AVEC_CONTROLES

#include <string>
#include <vector>

namespace {

using namespace test;

// Reads the word just before the bytes, where a pointer block keeps its memory object. p must
// belong to a block not yet freed.
HGLOBAL ObjetDuBloc(const unsigned char* p) { return reinterpret_cast<HGLOBAL const*>(p)[-1]; }

class SequencesExtrait : public TestSurveille {
protected:
    HoteEnregistreur hote;
};

TEST_F(SequencesExtrait, TheReaderAsksForOneBlockOfTheInitialSize) {
    std::vector<uintptr_t> externes;
    const auto appels = JournalDe([&] {
        CExtrait e(hote.Hote());
        // Captured inside the journal because the reader is destroyed there too. Index 0 is the
        // locked address, 4 bytes before Tampon, and index 1 the memory object; the 4100 bytes
        // expected below are 4096 plus that 4-byte word.
        externes = {Brut(e.Tampon - 4), Brut(ObjetDuBloc(e.Tampon))};
    });
    EXPECT_TRUE(SuitLaTable(appels,
                            {{"GlobalAlloc", {Vaut(kFixe), Vaut(4100)}, Externe(1)},
                             {"GlobalLock", {ResultatDe(0)}, Externe(0)},
                             {"GlobalUnlock", {ResultatDe(0)}, kQuelconque},
                             {"GlobalFree", {ResultatDe(0)}, kNul}},
                            externes));
}

TEST_F(SequencesExtrait, AGrowthReleasesTheOldBlockBeforeItAsksForTheNewOne) {
    hote.Texte = std::string(20000, 'x');
    for (bool refusee : {false, true}) {
        SCOPED_TRACE(refusee ? "the new block refused" : "the new block granted");
        CExtrait e(hote.Hote());
        e.DonneCar(0);
        // Read before the growth, which frees this block.
        const HGLOBAL ancien = ObjetDuBloc(e.Tampon);
        const auto appels = JournalDe([&] {
            // Armed after the constructor's own allocation, so the one refusal falls on the
            // growth.
            if (refusee) RefuseMemoire(1, 1);
            e.Donne(0, 5000);
        });
        DesarmeFautes();
        std::vector<AppelAttendu> table = {{"GlobalUnlock", {Externe(0)}, kQuelconque},
                                           {"GlobalFree", {Externe(0)}, kNul},
                                           {"GlobalAlloc", {Vaut(kFixe), Vaut(5004)}, refusee ? kNul : kNonNul}};
        // A refused allocation is not locked. A granted one is: the lock takes the result of entry
        // 2, the GlobalAlloc for 5000 + 4 bytes.
        if (!refusee) table.push_back({"GlobalLock", {ResultatDe(2)}, Vaut(e.Tampon - 4)});
        EXPECT_TRUE(SuitLaTable(appels, table, {Brut(ancien)}));
    }
}

TEST_F(SequencesExtrait, RefillsWithinTheBufferMakeNoPlatformCall) {
    hote.Texte = std::string(20000, 'x');
    CExtrait e(hote.Hote());
    const auto appels = JournalDe([&] {
        e.DonneCar(0);
        // 4096 bytes is the whole capacity, so this refills without growing. The next read, at
        // 100, lies before the window at 9000 and refills again.
        e.Donne(9000, 4096);
        e.Donne(100, 10);
    });
    EXPECT_TRUE(SuitLaTable(appels, {}));
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
