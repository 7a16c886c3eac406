// The one checked resize of the library: every handle that grows or shrinks
// (appends, replacements, lists) goes through it.
#ifndef PASSERELLE_REDIMENSIONNE_H
#define PASSERELLE_REDIMENSIONNE_H

#include "passerelle.h"

#include <climits>
#include <cstdint>

namespace passerelle {

// The handle's logical size, read from its record: what GetHandleSize_x
// gives, without a call, for the paths that judge a size at every call.
inline long TailleHandle(char** h) { return reinterpret_cast<const MaitreHandle*>(h)->Taille; }

// True when a size computed in 64 bits is one that a long carries.
inline bool TienDansLong(int64_t taille) { return taille >= LONG_MIN && taille <= LONG_MAX; }

// Resizes h to `taille` bytes, a size computed in 64 bits so that no sum
// wraps: true when the handle now has exactly that size, as GetHandleSize_x
// tells. A size that no long holds is refused without a platform call; any
// other one goes to SetHandleSize_x, which refuses the negative ones.
inline bool Redimensionne(char** h, int64_t taille) {
    if (!TienDansLong(taille)) return false;
    SetHandleSize_x(h, static_cast<long>(taille));
    return GetHandleSize_x(h) == taille;
}

}  // namespace passerelle

#endif
