// The overlap-safe block move, in pieces that never cross a 64 KB boundary of
// either the source or the destination.
#include "passerelle.h"

#include <cstdint>
#include <cstring>

// Each piece goes through this move; a test build defines it to record the
// pieces, which the result alone cannot show.
#ifndef PASSERELLE_DEPLACE_PIECE
#define PASSERELLE_DEPLACE_PIECE(destination, source, nombre) std::memmove(destination, source, nombre)
#endif

namespace {

constexpr uint32_t kFrontiere = 65536;

// The three piece lengths, in the order they are taken, from the starting
// positions S and D (the range ends when the move runs backward).
struct Pieces {
    long longueur[3];
};

Pieces TablePieces(uintptr_t s, uintptr_t d, bool arriere) {
    const uint32_t bs = static_cast<uint32_t>(s % kFrontiere);
    const uint32_t bd = static_cast<uint32_t>(d % kFrontiere);
    Pieces p;
    if (bs == 0 && bd == 0) {
        p = {{32768, 32768, 32768}};
    } else if (bd > bs) {
        p = {{static_cast<long>(kFrontiere - bd), static_cast<long>(bd - bs), static_cast<long>(bs)}};
    } else {
        p = {{static_cast<long>(kFrontiere - bs), static_cast<long>(bs - bd), static_cast<long>(bd)}};
    }
    if (arriere) {
        const long premiere = p.longueur[0];
        p.longueur[0] = p.longueur[2];
        p.longueur[2] = premiere;
    }
    return p;
}

// A move in the pieces of its table. Out of line, so that the one-piece
// moves in BlockMove build no frame.
__attribute__((noinline)) void DeplaceEnPieces(unsigned char* s, unsigned char* d, long nombre) {
    // Backward when the destination lies above the source: S and D are then
    // the ends of the two ranges.
    const bool arriere = reinterpret_cast<uintptr_t>(d) > reinterpret_cast<uintptr_t>(s);
    if (arriere) {
        s += nombre;
        d += nombre;
    }
    const Pieces pieces = TablePieces(reinterpret_cast<uintptr_t>(s), reinterpret_cast<uintptr_t>(d), arriere);

    long reste = nombre;
    for (int tour = 0; reste > 0; tour = tour == 2 ? 0 : tour + 1) {
        const long piece = pieces.longueur[tour] < reste ? pieces.longueur[tour] : reste;
        if (piece == 0) continue;
        if (arriere) {
            s -= piece;
            d -= piece;
            PASSERELLE_DEPLACE_PIECE(d, s, static_cast<size_t>(piece));
        } else {
            PASSERELLE_DEPLACE_PIECE(d, s, static_cast<size_t>(piece));
            s += piece;
            d += piece;
        }
        reste -= piece;
    }
}

}  // namespace

void BlockMove(void* source, void* destination, long nombre) {
    if (nombre <= 0 || source == destination) return;
    auto* s = static_cast<unsigned char*>(source);
    auto* d = static_cast<unsigned char*>(destination);

    // Most moves are short: 32 KB or less, with each range inside one 64 KB
    // span. Whatever the direction, the piece table then gives the whole move
    // as one piece (a piece of 0 passes no bytes), so it goes at once.
    const uintptr_t a = reinterpret_cast<uintptr_t>(s), b = reinterpret_cast<uintptr_t>(d);
    const uintptr_t dernier = static_cast<uintptr_t>(nombre) - 1;
    if (nombre <= 32768 && ((a ^ (a + dernier)) | (b ^ (b + dernier))) < kFrontiere) {
        PASSERELLE_DEPLACE_PIECE(d, s, static_cast<size_t>(nombre));
        return;
    }
    DeplaceEnPieces(s, d, nombre);
}
