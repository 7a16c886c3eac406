// The overlap-safe block move and the handle editing functions.
#include "passerelle.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kFrontiere = 65536;

// Sums of 32-bit sizes, taken in 64 bits: a result outside a long is a size
// that no handle can take.
bool TailleValide(int64_t taille) { return taille <= LONG_MAX; }

// The 32-bit result that the interface gives for off + lr.
long Somme32(long a, long b) { return static_cast<long>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

// Grows h by n bytes (n may be negative): 0, or 1 when h cannot take the new size.
int Agrandit(char** h, long n, long taille_avant) {
    int64_t voulue = int64_t{taille_avant} + n;
    if (!TailleValide(voulue)) return 1;
    SetHandleSize_x(h, static_cast<long>(voulue));
    if (int64_t{GetHandleSize_x(h)} - taille_avant != n) return 1;
    return 0;
}

// Compares n bytes by value.
bool Egaux(const char* a, const char* b, long n) { return std::memcmp(a, b, static_cast<size_t>(n)) == 0; }

// The first q from debut with q + n <= taille where the data holds the n
// bytes of motif, or -1. Candidates are found by their first byte.
long Cherche(const char* donnees, long taille, long debut, const char* motif, long n) {
    if (n == 0) return debut;
    const long dernier = taille - n;  // the last q that leaves room for n bytes
    long q = debut;
    while (q <= dernier) {
        const void* trouve = std::memchr(donnees + q, static_cast<unsigned char>(motif[0]),
                                         static_cast<size_t>(dernier - q + 1));
        if (!trouve) return -1;
        q = static_cast<long>(static_cast<const char*>(trouve) - donnees);
        if (Egaux(donnees + q + 1, motif + 1, n - 1)) return q;
        ++q;
    }
    return -1;
}

}  // namespace

void BlockMove(void* source, void* destination, long nombre) {
    if (nombre <= 0 || source == destination) return;
    auto* s = static_cast<unsigned char*>(source);
    auto* d = static_cast<unsigned char*>(destination);
    // Backward when the destination lies above the source: S and D are then
    // the ends of the two ranges.
    const bool arriere = reinterpret_cast<uintptr_t>(d) > reinterpret_cast<uintptr_t>(s);
    if (arriere) {
        s += nombre;
        d += nombre;
    }
    // Piece lengths that keep every piece within one 64 KB span of both the
    // source and the destination.
    const uint32_t bs = reinterpret_cast<uintptr_t>(s) % kFrontiere;
    const uint32_t bd = reinterpret_cast<uintptr_t>(d) % kFrontiere;
    long pieces[3];
    if (bs == 0 && bd == 0) {
        pieces[0] = pieces[1] = pieces[2] = 32768;
    } else if (bd > bs) {
        pieces[0] = kFrontiere - bd, pieces[1] = bd - bs, pieces[2] = bs;
    } else {
        pieces[0] = kFrontiere - bs, pieces[1] = bs - bd, pieces[2] = bd;
    }
    if (arriere) std::swap(pieces[0], pieces[2]);

    // Most moves are short and lie within the first piece: one move, with
    // no loop.
    if (nombre <= pieces[0]) {
        if (arriere) {
            s -= nombre;
            d -= nombre;
        }
        std::memmove(d, s, static_cast<size_t>(nombre));
        return;
    }

    long reste = nombre;
    for (int tour = 0; reste > 0; tour = tour == 2 ? 0 : tour + 1) {
        const long piece = std::min(pieces[tour], reste);
        if (piece == 0) continue;
        if (arriere) {
            s -= piece;
            d -= piece;
            std::memmove(d, s, static_cast<size_t>(piece));
        } else {
            std::memmove(d, s, static_cast<size_t>(piece));
            s += piece;
            d += piece;
        }
        reste -= piece;
    }
}

int PtrAndHand(char* p, char** h, long n) {
    const long b = GetHandleSize_x(h);
    if (Agrandit(h, n, b) != 0) return 1;
    BlockMove(p, *h + b, n);
    return 0;
}

int HandAndHand(char** a, char** b) {
    const long la = GetHandleSize_x(a), lb = GetHandleSize_x(b);
    if (Agrandit(b, la, lb) != 0) return 1;
    // Both addresses after the resize: a and b may be the same handle.
    BlockMove(*a, *b + lb, la);
    return 0;
}

long Munger(char** h, long off, char* ps, long ls, char* pr, long lr) {
    const long size = GetHandleSize_x(h);
    if (off < 0 || off > size) return -1;
    // Negative lengths with bytes behind them describe no range: refused.
    if ((ps && ls < 0) || (pr && lr < 0)) return -1;

    if (ps) {
        if (int64_t{off} + ls > size) return -1;
        off = Cherche(*h, size, off, ps, ls);
        if (off < 0) return -1;
    } else {
        if (ls < 0) ls = size - off;
        if (int64_t{off} + ls > size) return -1;
    }
    // The target [off, off + ls) lies within the data.
    if (!pr) return Somme32(off, lr);

    // Both lengths are now non-negative, so their difference fits a long.
    const long delta = lr - ls;
    const long tail = size - off - ls;

    // Shrinking: the tail moves down before the data shrinks. The target
    // bytes that it covers are kept aside (or rotated to the end when there
    // are many), so that a refused shrink puts everything back.
    char garde[512];
    const long couverts = delta < 0 ? std::min<long>(ls - lr, tail) : 0;
    const bool rotation = couverts > static_cast<long>(sizeof garde);
    if (delta < 0) {
        char* d = *h;
        if (rotation) {
            std::rotate(d + off + lr, d + off + ls, d + size);
        } else {
            std::memcpy(garde, d + off + lr, static_cast<size_t>(couverts));
            BlockMove(d + off + ls, d + off + lr, tail);
        }
    }

    // A growth that no long can hold is refused before anything has moved.
    if (Agrandit(h, delta, size) != 0) {
        if (delta < 0) {
            char* d = *h;
            if (rotation) {
                std::rotate(d + off + lr, d + size - (ls - lr), d + size);
            } else {
                BlockMove(d + off + lr, d + off + ls, tail);
                std::memcpy(d + off + lr, garde, static_cast<size_t>(couverts));
            }
        }
        return -1;
    }
    if (delta > 0) BlockMove(*h + off + ls, *h + off + lr, tail);
    BlockMove(pr, *h + off, lr);
    return off + lr;
}
