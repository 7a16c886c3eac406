// On Windows, the kind of each memory object shows without a journal: a
// fixed object's handle is its own address, a movable one's is not, and the
// lock count of a movable object tells how many locks it holds. The pointer
// blocks and the handle records are fixed; a handle's data is movable and
// holds exactly one lock between the calls.
#include "outils_memoire.h"

#ifdef _WIN32

namespace {

class GenresObjets : public test::TestSurveille {};

HGLOBAL ObjetDuBloc(const char* p) { return reinterpret_cast<HGLOBAL const*>(p)[-1]; }
const MaitreHandle& Maitre(char** h) { return *reinterpret_cast<const MaitreHandle*>(h); }
UINT Verrous(HGLOBAL objet) { return GlobalFlags(objet) & GMEM_LOCKCOUNT; }

TEST_F(GenresObjets, APointerBlockIsOneFixedObject) {
    for (long taille : {0L, 10L, 5000L}) {
        SCOPED_TRACE(taille);
        char* p = NewPtr_x(taille);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<void*>(p - 4), ObjetDuBloc(p)) << "a fixed object's handle is its address";
        DisposPtr_x(p);
    }
}

TEST_F(GenresObjets, AHandleIsAFixedRecordAndMovableDataLockedOnce) {
    char** h = NewHandle_x(10);
    ASSERT_NE(h, nullptr);
    auto verifie = [&](const char* quand) {
        SCOPED_TRACE(quand);
        EXPECT_EQ(static_cast<void*>(h), Maitre(h).BlocMaitre) << "the record is a fixed object";
        EXPECT_NE(static_cast<void*>(*h), Maitre(h).BlocDonnees) << "the data is a movable object";
        EXPECT_EQ(1u, Verrous(Maitre(h).BlocDonnees));
        EXPECT_EQ(*h, GlobalLock(Maitre(h).BlocDonnees));
        GlobalUnlock(Maitre(h).BlocDonnees);
    };
    verifie("created");
    ASSERT_EQ(h, SetHandleSize_x(h, 300));
    verifie("grown");
    ASSERT_EQ(h, SetHandleSize_x(h, 0));
    verifie("resized to 0");
    ASSERT_EQ(nullptr, SetHandleSize_x(h, -1));
    verifie("refused");
    HLock_x(h);
    HUnlock_x(h);
    verifie("after HLock_x and HUnlock_x");
    DisposHandle_x(h);
}

}  // namespace

#endif  // _WIN32
