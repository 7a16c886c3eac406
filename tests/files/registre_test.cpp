// The error register: its 16-bit reading, its one value for the process.
#include "aide_fichiers.h"

#include <climits>
#include <thread>

namespace {

struct Lecture {
    long stocke;
    short lu;
};

TEST(Registre, ReadsTheLow16BitsAsASignedValue) {
    const Lecture cas[] = {
        {0, 0},         {2, 2},           {65536, 0},    {65535, -1}, {-1, -1}, {0x12345, 0x2345}, {0x18000, -32768},
        {32767, 32767}, {0x7FFFFFFF, -1}, {LONG_MIN, 0}, {-65536, 0}, {-2, -2}, {0x10002, 2},
    };
    for (const Lecture& c : cas) {
        SCOPED_TRACE(c.stocke);
        ChangeErreur_x(static_cast<int>(c.stocke));
        EXPECT_EQ(c.lu, DonneErreur_x(0));
    }
}

TEST(Registre, TheArgumentOfTheReadingIsIgnored) {
    ChangeErreur_x(42);
    for (int argument : {0, -1, 0x1234, INT_MAX}) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(42, DonneErreur_x(argument));
    }
    ChangeErreur_x(0);
    EXPECT_EQ(0, DonneErreur_x(0x1234));
}

// One value for the whole process, not one per thread: what a thread
// stores, another reads.
TEST(Registre, IsOneValueSharedByThreads) {
    ChangeErreur_x(0x5A5A);
    short vu = 0;
    std::thread([&vu] { vu = DonneErreur_x(0); }).join();
    EXPECT_EQ(0x5A5A, vu);
    std::thread([] { ChangeErreur_x(0x0707); }).join();
    EXPECT_EQ(0x0707, DonneErreur_x(0));
}

}  // namespace
