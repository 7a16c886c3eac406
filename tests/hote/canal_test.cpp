// The channel between the simulator's child and its parent: frames from
// several threads come out whole and in each thread's order through a ring
// smaller than what passes; the places keep the fault handlers' frames
// apart; bytes that do not carry the run's value, or counters that cannot be
// right, stop the reading.
#include "canal.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using passerelle_hote::Canal;
using passerelle_hote::Decoupeur;
using passerelle_hote::depose_place;
using passerelle_hote::ecrit_anneau;
using passerelle_hote::entete_trame;
using passerelle_hote::kNbPlaces;
using passerelle_hote::kTailleAnneau;
using passerelle_hote::kTailleEnteteTrame;
using passerelle_hote::lit_canal;
using passerelle_hote::prepare_canal;

// The channel and each Decoupeur are given this same value, and trame puts it in a frame's header
// unless a test passes another.
const std::uint32_t kJeton = 0x5eed1234;

// Builds one whole frame as the channel carries it: the header that entete_trame fills from the
// kind, the payload's length and the run's value, then the payload itself.
std::string trame(char genre, const std::string& octets, std::uint32_t jeton = kJeton) {
    char e[kTailleEnteteTrame];
    entete_trame(genre, octets.size(), jeton, e);
    // The header is taken by its size, not as a C string, since a zero byte in it would otherwise
    // end it early.
    return std::string(e, sizeof e) + octets;
}

// The wait handed to ecrit_anneau: it gives up the processor so that the reading thread can run
// and make room.
void attend(unsigned) { std::this_thread::yield(); }

// Each test starts from a new channel on the heap, prepared with kJeton before its body runs.
struct Anneau : ::testing::Test {
    std::unique_ptr<Canal> canal{new Canal};
    void SetUp() override { prepare_canal(canal.get(), kJeton); }
};

TEST_F(Anneau, FramesFromSeveralThreadsComeWholeAndInOrderThroughASmallerRing) {
    const int kFils = 4, kTrames = 3000;
    // 4 x 3000 frames of 1 KB: three times the ring.
    static_assert(4ull * 3000 * 1024 > 2ull * kTailleAnneau, "more than the ring passes");
    std::mutex verrou;
    std::vector<std::thread> fils;
    for (int f = 0; f < kFils; ++f)
        fils.emplace_back([&, f] {
            for (int i = 0; i < kTrames; ++i) {
                std::string corps = std::to_string(f) + " " + std::to_string(i) + " ";
                // Thread 2's frame 17 is "2 17 " padded with 'c' to 1024 bytes. The space before
                // the padding ends the number for sscanf.
                corps.resize(1024, static_cast<char>('a' + f));
                const std::string t = trame('R', corps);
                // One writer at a time, for the whole frame. The reading loop never takes this
                // lock, so it can still empty the ring while a writer waits inside.
                std::lock_guard<std::mutex> garde(verrou);
                ecrit_anneau(canal.get(), t.data(), t.size(), attend);
            }
        });
    // One Decoupeur serves all the reads, because a read may stop in the middle of a frame and the
    // next one brings the rest.
    Decoupeur d(kJeton);
    std::vector<int> suivante(kFils, 0);
    int recues = 0;
    // The end is known by the count, 12000 frames, whichever thread they come from.
    while (recues < kFils * kTrames) {
        std::string flux;
        std::vector<std::string> places;
        ASSERT_TRUE(lit_canal(canal.get(), &flux, &places));
        d.ajoute(flux);
        char genre = 0;
        std::string octets;
        while (d.suivante(&genre, &octets)) {
            ASSERT_EQ('R', genre);
            ASSERT_EQ(1024u, octets.size());
            int f = -1, i = -1;
            ASSERT_EQ(2, std::sscanf(octets.c_str(), "%d %d", &f, &i));
            ASSERT_TRUE(f >= 0 && f < kFils);
            // Threads may interleave freely, but within one thread a lost, doubled or swapped
            // frame breaks this equality.
            ASSERT_EQ(suivante[f], i) << "thread " << f;
            ++suivante[f];
            ++recues;
        }
        // When suivante returns false it must be for want of bytes, not because the stream is
        // damaged.
        ASSERT_FALSE(d.abime());
    }
    // By now the reader has taken out all the frames, so no writer is left waiting for room.
    for (std::thread& t : fils) t.join();
}

TEST_F(Anneau, BytesWithoutTheRunsValueStopTheReading) {
    // The forged frame is well formed and differs from a good one by a single bit of the value:
    // 0x5eed1235 instead of 0x5eed1234.
    const std::string bonne = trame('R', "one"), forgee = trame('F', "0 0 0", kJeton ^ 1), apres = trame('R', "two");
    const std::string tout = bonne + forgee + apres;
    ecrit_anneau(canal.get(), tout.data(), tout.size(), attend);
    std::string flux;
    std::vector<std::string> places;
    ASSERT_TRUE(lit_canal(canal.get(), &flux, &places));
    Decoupeur d(kJeton);
    d.ajoute(flux);
    char genre = 0;
    std::string octets;
    ASSERT_TRUE(d.suivante(&genre, &octets));
    EXPECT_EQ("one", octets);
    EXPECT_FALSE(d.suivante(&genre, &octets));
    // abime tells this refusal from a plain lack of bytes, after which reading could go on.
    EXPECT_TRUE(d.abime());
    // Nothing after the forged frame is taken, even a sound one.
    d.ajoute(trame('R', "three"));
    EXPECT_FALSE(d.suivante(&genre, &octets));
}

TEST_F(Anneau, APlacesFrameIsTakenOnlyWholeAndWithTheRunsValue) {
    Decoupeur d(kJeton);
    char genre = 0;
    std::string octets;
    const std::string t = trame('C', "crash");
    // une judges a string as exactly one frame, apart from the stream that ajoute and suivante
    // work on.
    EXPECT_TRUE(d.une(t, &genre, &octets));
    EXPECT_EQ('C', genre);
    EXPECT_EQ("crash", octets);
    EXPECT_FALSE(d.une(t.substr(0, t.size() - 1), &genre, &octets)) << "cut short";
    EXPECT_FALSE(d.une(t + "x", &genre, &octets)) << "a byte more";
    EXPECT_FALSE(d.une(trame('C', "crash", 0), &genre, &octets)) << "another value";
}

TEST_F(Anneau, ThePlacesKeepTheirOrderAndTheCrashesHalfOfItsOwn) {
    // The other frames fill their half: the crash still finds a place.
    for (std::size_t i = 0; i < kNbPlaces / 2; ++i) EXPECT_TRUE(depose_place(canal.get(), false, "P", 1));
    // With false, a frame may use half of the places and no more; the next two, deposited with
    // true, still get in.
    EXPECT_FALSE(depose_place(canal.get(), false, "P", 1));
    EXPECT_TRUE(depose_place(canal.get(), true, "C1", 2));
    EXPECT_TRUE(depose_place(canal.get(), true, "C2", 2));
    std::string flux;
    std::vector<std::string> places;
    ASSERT_TRUE(lit_canal(canal.get(), &flux, &places));
    ASSERT_EQ(kNbPlaces / 2 + 2, places.size());
    EXPECT_EQ("C1", places[places.size() - 2]);
    EXPECT_EQ("C2", places.back());
    // Read places are free again.
    places.clear();
    // The same deposit was refused above; it passes now because lit_canal has emptied the places.
    EXPECT_TRUE(depose_place(canal.get(), false, "P", 1));
    ASSERT_TRUE(lit_canal(canal.get(), &flux, &places));
    EXPECT_EQ(1u, places.size());
    EXPECT_FALSE(depose_place(canal.get(), true, "x", passerelle_hote::kTaillePlace + 1)) << "too long";
}

TEST_F(Anneau, CountersThatCannotBeRightStopTheReading) {
    // One byte more than a full ring could hold: the smallest gap between the two counters that is
    // impossible.
    canal->ecrit.store(canal->lu.load() + kTailleAnneau + 1);
    std::string flux;
    std::vector<std::string> places;
    EXPECT_FALSE(lit_canal(canal.get(), &flux, &places));
    EXPECT_TRUE(flux.empty());
    // And the writer writes nothing more.
    const std::string t = trame('R', "x");
    ecrit_anneau(canal.get(), t.data(), t.size(), attend);
    // The writer must return here rather than wait for room that no reader will make, and the gap
    // stays as it was set.
    EXPECT_EQ(canal->lu.load() + kTailleAnneau + 1, canal->ecrit.load());
}

}  // namespace
