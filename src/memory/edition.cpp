// The handle editing functions: appends from an address or another handle,
// and search-and-replace inside a handle.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory/redimensionne.h"

using passerelle::Redimensionne;

namespace {

// The 32-bit result that the interface gives for depart + lg_remplace.
long Somme32(long a, long b) {
    const uint32_t somme = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
    return static_cast<long>(somme);
}

// The first q from debut with q + n <= taille where the data holds the n
// bytes of motif, or -1: a direct comparison at each position, no tables.
// Candidates are found by their first byte (with memchr when none is near),
// then the last byte is tested, then the bytes between, first to last.
long Cherche(const char* donnees, long taille, long debut, const char* motif, long n) {
    if (n == 0) return debut;
    const auto* d = reinterpret_cast<const unsigned char*>(donnees);
    const auto* m = reinterpret_cast<const unsigned char*>(motif);
    const unsigned char premier = m[0], dernier = m[n - 1];
    const long ultime = taille - n;  // the last q that leaves room for n bytes
    long q = debut;
    while (q <= ultime) {
        // A few positions inline, since a common first byte makes memchr's
        // call cost more than its scan; beyond them memchr takes over.
        const long borne = ultime - q < 16 ? ultime : q + 16;
        while (q <= borne && d[q] != premier) ++q;
        if (q > borne) {
            if (q > ultime) return -1;
            const void* trouve = std::memchr(d + q, premier, static_cast<size_t>(ultime - q + 1));
            if (!trouve) return -1;
            q = static_cast<long>(static_cast<const unsigned char*>(trouve) - d);
        }
        if (d[q + n - 1] == dernier) {
            long k = 1;
            while (k < n - 1 && d[q + k] == m[k]) ++k;
            if (k >= n - 1) return q;
        }
        ++q;
    }
    return -1;
}

// The target of a replacement: [depart, depart + longueur) within the data.
struct Cible {
    long depart;
    long longueur;
};

// Finds the target from the start offset: the first run equal to the search
// bytes, or, with no search address, the given range (a negative length
// standing for the rest). False when there is none within the data.
bool TrouveCible(char** h, long taille, long depart, const char* cherche, long lg_cherche, Cible& cible) {
    if (cherche) {
        if (int64_t{depart} + lg_cherche > taille) return false;
        depart = Cherche(*h, taille, depart, cherche, lg_cherche);
        if (depart < 0) return false;
    } else {
        if (lg_cherche < 0) lg_cherche = taille - depart;
        if (int64_t{depart} + lg_cherche > taille) return false;
    }
    cible = {depart, lg_cherche};
    return true;
}

// A shrink moves the tail down over the end of the target before the data
// shrinks. The target bytes that the tail covers are kept aside first, so
// that a refused shrink can put every byte back: in a buffer of the call's
// own when they are few, else in a temporary from the heap; only when that
// cannot be had is the rest of the data rotated instead, which keeps them at
// its end. The temporary comes from the C runtime's malloc: a C++ allocation
// would bring the C++ runtime's exception and thread support into the DLL.
class Retrait {
public:
    Retrait(long taille, const Cible& cible, long lg_remplace)
        : taille_(taille),
          debut_(cible.depart + lg_remplace),
          fin_(cible.depart + cible.longueur),
          couverts_(std::min<long>(cible.longueur - lg_remplace, taille - fin_)) {}
    ~Retrait() { std::free(tas_); }
    Retrait(const Retrait&) = delete;
    Retrait& operator=(const Retrait&) = delete;

    // The tail moves down to the end of the replacement.
    void Deplace(char* d) {
        garde_ = pile_;
        if (couverts_ > static_cast<long>(sizeof pile_))
            garde_ = tas_ = static_cast<char*>(std::malloc(static_cast<size_t>(couverts_)));
        if (!garde_) {
            std::rotate(d + debut_, d + fin_, d + taille_);
            return;
        }
        std::memcpy(garde_, d + debut_, static_cast<size_t>(couverts_));
        BlockMove(d + fin_, d + debut_, taille_ - fin_);
    }

    // Undoes Deplace, on the data at its size before the shrink.
    void Annule(char* d) {
        if (!garde_) {
            std::rotate(d + debut_, d + taille_ - (fin_ - debut_), d + taille_);
            return;
        }
        BlockMove(d + debut_, d + fin_, taille_ - fin_);
        std::memcpy(d + debut_, garde_, static_cast<size_t>(couverts_));
    }

private:
    long taille_, debut_, fin_;  // the data's size, where the tail goes, where it is
    long couverts_;              // target bytes that the moved tail covers
    char* garde_ = nullptr;      // where they are kept; null when rotated
    char* tas_ = nullptr;        // the heap's temporary, if one was had
    char pile_[512];
};

}  // namespace

int PtrAndHand(char* p, char** h, long n) {
    const long b = GetHandleSize_x(h);
    if (!Redimensionne(h, int64_t{b} + n)) return 1;
    BlockMove(p, *h + b, n);
    return 0;
}

int HandAndHand(char** a, char** b) {
    const long la = GetHandleSize_x(a), lb = GetHandleSize_x(b);
    if (!Redimensionne(b, int64_t{la} + lb)) return 1;
    // Both addresses after the resize: a and b may be the same handle.
    BlockMove(*a, *b + lb, la);
    return 0;
}

long Munger(char** h, long depart, char* cherche, long lg_cherche, char* remplace, long lg_remplace) {
    const long taille = GetHandleSize_x(h);
    if (depart < 0 || depart > taille) return -1;
    // What a negative length given with an address does is left open by the
    // interface (only with a null search address has it a meaning: the rest
    // of the data). It is refused: the range it describes would run backward
    // from the target, and the search or the copy would read outside the data
    // and outside the caller's bytes.
    if ((cherche && lg_cherche < 0) || (remplace && lg_remplace < 0)) return -1;

    Cible cible;
    if (!TrouveCible(h, taille, depart, cherche, lg_cherche, cible)) return -1;
    if (!remplace) return Somme32(cible.depart, lg_remplace);

    // Both lengths are now non-negative, so their difference fits a long.
    const long ecart = lg_remplace - cible.longueur;
    const long fin = cible.depart + cible.longueur;
    const long queue = taille - fin;

    Retrait retrait(taille, cible, lg_remplace);
    if (ecart < 0) retrait.Deplace(*h);
    // A growth that no long can hold is refused before anything has moved.
    if (!Redimensionne(h, int64_t{taille} + ecart)) {
        if (ecart < 0) retrait.Annule(*h);
        return -1;
    }
    if (ecart > 0) BlockMove(*h + fin, *h + cible.depart + lg_remplace, queue);
    BlockMove(remplace, *h + cible.depart, lg_remplace);
    return cible.depart + lg_remplace;
}
