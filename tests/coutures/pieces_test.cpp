// BlockMove's pieces, seen through the test build of src/memory/deplacement.cpp
// that records each one: their lengths and order, which no result can show,
// against a table; and the bytes, against one overlap-safe move of the whole,
// with guard bytes on both sides.
#include "enregistreur_pieces.h"
#include "passerelle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Piece {
    long destination, source;  // offsets from the 64 KB-aligned base
    long longueur;
    bool operator==(const Piece& p) const {
        return destination == p.destination && source == p.source && longueur == p.longueur;
    }
};

std::ostream& operator<<(std::ostream& os, const Piece& p) {
    return os << "{" << p.destination << " <- " << p.source << ", " << p.longueur << "}";
}

constexpr long kFrontiere = 65536;
constexpr long kEtendue = 6 * kFrontiere;  // the room the cases move in

std::vector<unsigned char> g_memoire(kEtendue + 4 * kFrontiere);
unsigned char* g_base = nullptr;
std::vector<Piece> g_pieces;

long Decalage(const void* p) { return static_cast<long>(static_cast<const unsigned char*>(p) - g_base); }

}  // namespace

void EnregistrePiece(void* destination, const void* source, std::size_t nombre) {
    g_pieces.push_back({Decalage(destination), Decalage(source), static_cast<long>(nombre)});
    std::memmove(destination, source, nombre);
}

namespace {

unsigned char* Base() {
    const auto debut = reinterpret_cast<uintptr_t>(g_memoire.data());
    return reinterpret_cast<unsigned char*>((debut + kFrontiere - 1) / kFrontiere * kFrontiere);
}

struct Cas {
    const char* nom;
    long source, destination, nombre;  // offsets from the aligned base, count
    std::vector<Piece> pieces;
};

// Offsets: a multiple of 65536 lies on a boundary.
const Cas kCas[] = {
    // 100 bytes from 10 below a boundary down to a boundary: 10, then 90.
    {"the 100-byte example", 2 * kFrontiere - 10, kFrontiere, 100, {{65536, 131062, 10}, {65546, 131072, 90}}},
    // Both on boundaries: 32 KB pieces, not 64 KB ones.
    {"forward, both on boundaries",
     2 * kFrontiere,
     0,
     100000,
     {{0, 131072, 32768}, {32768, 163840, 32768}, {65536, 196608, 32768}, {98304, 229376, 1696}}},
    // Backward, the ends on boundaries: the same 32 KB pieces, downward.
    {"backward, both ends on boundaries",
     0,
     kFrontiere,
     2 * kFrontiere,
     {{163840, 98304, 32768}, {131072, 65536, 32768}, {98304, 32768, 32768}, {65536, 0, 32768}}},
    // Forward, d below s (1000 and 500): 64536, 500, 500, and round again.
    {"forward, destination's low bits below the source's",
     1000,
     500,
     70000,
     {{500, 1000, 64536}, {65036, 65536, 500}, {65536, 66036, 500}, {66036, 66536, 4464}}},
    // Forward, d above s (50000 and 100): 15536, 49900, 100, then the rest.
    {"forward, destination's low bits above the source's",
     kFrontiere + 100,
     50000,
     70000,
     {{50000, 65636, 15536}, {65536, 81172, 49900}, {115436, 131072, 100}, {115536, 131172, 4464}}},
    // Backward: the ends' low bits 500 and 700 give 64836, 200, 500, taken
    // with the first and third swapped: 500, 200, then the rest.
    {"backward, first and third lengths swapped",
     kFrontiere - 1000,
     kFrontiere - 800,
     1500,
     {{65736, 65536, 500}, {65536, 65336, 200}, {64736, 64536, 800}}},
    // Backward with equal low bits at the ends: 31072, 0, 34464 swapped; the
    // 0 passes the turn.
    {"backward, a length of 0 passes the turn",
     0,
     kFrontiere,
     100000,
     {{131072, 65536, 34464}, {100000, 34464, 31072}, {65536, 0, 34464}}},
    // Forward with equal low bits: 65536 - s, 0, s.
    {"forward, a length of 0 passes the turn",
     kFrontiere + 30000,
     30000,
     100000,
     {{30000, 95536, 35536}, {65536, 131072, 30000}, {95536, 161072, 34464}}},
    // Both on boundaries and longer than 32 KB, though within one 64 KB
    // span each: still 32 KB pieces, not one.
    {"forward, both on boundaries, under 64 KB", 2 * kFrontiere, 0, 40000, {{0, 131072, 32768}, {32768, 163840, 7232}}},
    // A short move whose destination crosses a boundary: backward, the ends'
    // low bits 110 and 94 give 65426, 16, 94, swapped: 94, then the 6 left.
    {"a short move whose destination crosses a boundary", 10, kFrontiere - 6, 100, {{65536, 16, 94}, {65530, 10, 6}}},
    // A move that fits the first piece is one piece.
    {"a short move", 10, 20, 5, {{20, 10, 5}}},
    {"a count of 0", 10, 20, 0, {}},
    {"a negative count", 10, 20, -5, {}},
    {"equal addresses", 4000, 4000, 100000, {}},
};

class Pieces : public ::testing::Test {
protected:
    void SetUp() override {
        g_base = Base() + kFrontiere;  // room below for the negative offsets
        g_pieces.clear();
    }
};

TEST_F(Pieces, EachMoveGoesInThePiecesOfItsTable) {
    for (const Cas& c : kCas) {
        SCOPED_TRACE(c.nom);
        // A recognisable pattern over the whole room; the reference is one
        // overlap-safe move of the whole range on a copy.
        unsigned char* debut = g_base - kFrontiere;
        for (long i = 0; i < kEtendue; ++i) debut[i] = static_cast<unsigned char>(i * 131 + i / 251);
        std::vector<unsigned char> attendu(debut, debut + kEtendue);
        if (c.nombre > 0)
            std::memmove(attendu.data() + kFrontiere + c.destination, attendu.data() + kFrontiere + c.source,
                         static_cast<size_t>(c.nombre));
        g_pieces.clear();
        BlockMove(g_base + c.source, g_base + c.destination, c.nombre);
        EXPECT_EQ(c.pieces, g_pieces);
        EXPECT_TRUE(std::equal(attendu.begin(), attendu.end(), debut)) << "bytes differ from one whole move";
    }
}

// Whatever the addresses, no piece crosses a multiple of 65536 in the
// source or the destination, and the pieces cover the range once.
TEST_F(Pieces, NoPieceCrossesABoundaryAtAnyAlignment) {
    const long decalages[] = {0, 1, 2, 3, 7, 100, 32767, 32768, 32769, 65534, 65535};
    for (long s : decalages) {
        for (long d : decalages) {
            for (long ecart : {0L, kFrontiere, 2 * kFrontiere}) {
                for (bool arriere : {false, true}) {
                    const long source = arriere ? s : s + ecart;
                    const long destination = arriere ? d + ecart : d;
                    if (source == destination) continue;
                    const long nombre = 150000;
                    SCOPED_TRACE(testing::Message() << source << " -> " << destination);
                    g_pieces.clear();
                    BlockMove(g_base + source, g_base + destination, nombre);
                    long total = 0;
                    for (const Piece& p : g_pieces) {
                        EXPECT_GT(p.longueur, 0);
                        EXPECT_LE(p.longueur, 65535);
                        EXPECT_EQ((p.source + kFrontiere) / kFrontiere,
                                  (p.source + kFrontiere + p.longueur - 1) / kFrontiere)
                            << p;
                        EXPECT_EQ((p.destination + kFrontiere) / kFrontiere,
                                  (p.destination + kFrontiere + p.longueur - 1) / kFrontiere)
                            << p;
                        total += p.longueur;
                    }
                    EXPECT_EQ(nombre, total);
                }
            }
        }
    }
}

}  // namespace
