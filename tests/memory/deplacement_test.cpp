// BlockMove against one overlap-safe move of the whole range, on the same
// bytes: short and long moves, both directions, positions on and near 64 KB
// boundaries.
#include "outils_memoire.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using memoire_test::Contenu;
using memoire_test::HandleDe;
using memoire_test::Memoire;
using test::OctetsPseudoAleatoires;

constexpr long kFrontiere = 65536;
constexpr long kZone = 16 * kFrontiere;  // the part of the buffer that moves use
constexpr long kGarde = 64;              // bytes on each side that no move may reach

// A buffer whose zone starts on a 64 KB boundary, with guard bytes around it,
// and a reference copy moved by memmove.
class Tampon {
public:
    Tampon() : brut_(static_cast<size_t>(kZone + 2 * kFrontiere)) {
        auto adresse = reinterpret_cast<uintptr_t>(brut_.data()) + kGarde;
        adresse = (adresse + kFrontiere - 1) & ~static_cast<uintptr_t>(kFrontiere - 1);
        zone_ = reinterpret_cast<unsigned char*>(adresse);
        Remplit(1);
    }
    void Remplit(unsigned graine) {
        const std::string m = OctetsPseudoAleatoires(brut_.size(), graine);
        std::memcpy(brut_.data(), m.data(), m.size());
        reference_ = brut_;
    }
    unsigned char* Zone() { return zone_; }
    // BlockMove in the buffer, memmove in the reference, then compare both
    // whole (guards included).
    ::testing::AssertionResult Deplace(long source, long destination, long nombre) {
        BlockMove(zone_ + source, zone_ + destination, nombre);
        const size_t decalage = static_cast<size_t>(zone_ - brut_.data());
        if (nombre > 0)
            std::memmove(reference_.data() + decalage + destination, reference_.data() + decalage + source,
                         static_cast<size_t>(nombre));
        for (size_t i = 0; i < brut_.size(); ++i) {
            if (brut_[i] != reference_[i]) {
                return ::testing::AssertionFailure()
                       << "first difference at zone offset " << static_cast<long>(i - decalage) << " (move " << source
                       << " -> " << destination << ", " << nombre << " bytes)";
            }
        }
        return ::testing::AssertionSuccess();
    }

private:
    std::vector<unsigned char> brut_;
    std::vector<unsigned char> reference_;
    unsigned char* zone_;
};

struct Deplacement {
    long source;
    long destination;
    long nombre;
};

std::ostream& operator<<(std::ostream& os, const Deplacement& d) {
    return os << d.source << " -> " << d.destination << " (" << d.nombre << " bytes)";
}

const long F = kFrontiere;

// Chosen cases: boundaries under either position or both, overlaps both
// ways, moves of several hundred KB across several boundaries.
const Deplacement kCas[] = {
    {2 * F - 10, F, 100},                // forward, 10 then 90
    {F, 2 * F - 10, 100},                // backward across one boundary
    {3 * F, F, 5 * F + 123},             // forward, both starts on boundaries, overlapping
    {F, 3 * F, 5 * F + 123},             // backward, overlapping
    {F, 2 * F, 4 * F},                   // backward, both ends on boundaries
    {2 * F, F, 4 * F},                   // forward, both starts on boundaries
    {5 * F, 5 * F + 32768, 6 * F},       // both on boundaries once moved by half a span
    {F + 17, F + 20, 9 * F},             // overlapping by all but 3 bytes, backward
    {F + 20, F + 17, 9 * F},             // and forward
    {7 * F - 1, 2 * F + 1, 8 * F + 5},   // long, no overlap, d < s
    {2 * F + 1, 7 * F - 1, 8 * F + 5},   // long, no overlap, d > s
    {4 * F + 300, 4 * F + 100, 400000},  // s and d in one span
    {0, 8 * F, 8 * F},                   // 512 KB, boundaries everywhere
    {8 * F, 0, 8 * F},
    {100, 200, 1},
    {200, 100, 65535},
    {F - 1, 3 * F - 1, 2},  // two bytes across boundaries
};

using BlockMoveTest = Memoire;

TEST_F(BlockMoveTest, ChosenMovesMatchOneOverlapSafeMove) {
    Tampon t;
    for (const Deplacement& d : kCas) {
        SCOPED_TRACE(d);
        ASSERT_TRUE(t.Deplace(d.source, d.destination, d.nombre));
    }
}

TEST_F(BlockMoveTest, RandomMovesMatchOneOverlapSafeMove) {
    Tampon t;
    std::mt19937 alea(20240611);
    auto Position = [&](long max) {
        // Half the positions lie within a few bytes of a boundary.
        if (alea() % 2) return static_cast<long>(alea() % static_cast<uint32_t>(max + 1));
        long p = static_cast<long>(alea() % 17) * kFrontiere + static_cast<long>(alea() % 9) - 4;
        return std::min(std::max(p, 0L), max);
    };
    for (int i = 0; i < 300; ++i) {
        long nombre;
        switch (alea() % 3) {
            case 0: nombre = static_cast<long>(alea() % 300); break;
            case 1: nombre = static_cast<long>(alea() % (kZone / 2)); break;
            default: nombre = static_cast<long>(alea() % 12 + 1) * 32768 + static_cast<long>(alea() % 5) - 2;
        }
        nombre = std::max(0L, std::min(nombre, kZone));
        const long source = Position(kZone - nombre);
        // Often near the source, so that the ranges overlap.
        long destination = alea() % 2 ? Position(kZone - nombre) : source + static_cast<long>(alea() % 2001) - 1000;
        destination = std::min(std::max(destination, 0L), kZone - nombre);
        SCOPED_TRACE(i);
        ASSERT_TRUE(t.Deplace(source, destination, nombre));
    }
}

TEST_F(BlockMoveTest, NothingToMoveWritesNothing) {
    Tampon t;
    // Count 0 and negative counts, in either direction.
    for (long nombre : {0L, -1L, -65536L, LONG_MIN}) {
        SCOPED_TRACE(nombre);
        ASSERT_TRUE(t.Deplace(100, 5000, nombre));
        ASSERT_TRUE(t.Deplace(5000, 100, nombre));
    }
    // A destination in read-only memory: any write would fault.
    static const char kFixe[] = "ABCDEFGHIJ";
    char* fixe = const_cast<char*>(kFixe);
    BlockMove(fixe, fixe, 10);
    BlockMove(fixe, fixe, 0);
    BlockMove(fixe + 2, fixe, 0);
    BlockMove(fixe + 2, fixe, -5);
    BlockMove(fixe, fixe + 2, -5);
    EXPECT_STREQ(kFixe, "ABCDEFGHIJ");
}

TEST_F(BlockMoveTest, OverlappingMovesInsideAHandle) {
    struct Cas {
        long source, destination, nombre;
        const char* attendu;
    };
    const Cas cas[] = {
        {0, 2, 8, "ABABCDEFGH"},
        {2, 0, 8, "CDEFGHIJIJ"},
        {0, 1, 9, "AABCDEFGHI"},
        {9, 0, 1, "JBCDEFGHIJ"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.attendu);
        char** h = HandleDe("ABCDEFGHIJ");
        ASSERT_NE(h, nullptr);
        BlockMove(*h + c.source, *h + c.destination, c.nombre);
        EXPECT_EQ(Contenu(h), c.attendu);
        DisposHandle_x(h);
    }
}

}  // namespace
