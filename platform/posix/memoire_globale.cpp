// Global memory on the C library's allocator, with the results, error codes,
// zero fills and refusals that Windows gives. Every object is tracked, so that
// a handle that was never allocated (or is already freed) is refused with
// ERROR_INVALID_HANDLE instead of being dereferenced.
#include "interne.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

using posix::Echoue;

// Windows refuses 2 GB and more outright; below that, what succeeds depends
// on the address space. The layer stops at 1 GB so that a huge request fails
// the same way under every allocator (sanitizers included).
constexpr SIZE_T kPlusGrandObjet = 0x40000000u;

// Bytes that a request without GMEM_ZEROINIT leaves undefined: never zero, so
// that a caller relying on a zero fill it did not ask for is caught.
constexpr unsigned char kOctetIndefini = 0xCD;

struct ObjetGlobal {
    UINT drapeaux;
    SIZE_T taille;
    unsigned verrous;       // movable objects only
    unsigned char* octets;  // null for a movable object of 0 bytes or discarded
};

// The live objects: an open-addressing set of their addresses, so that a
// handle is checked without being dereferenced. Linear probing over a power
// of two of slots, kept at most half full (erased slots count as full until
// the next rehash), so that a look-up ends at an empty slot soon. All zero
// at load: usable before any constructor has run.
class Registre {
public:
    bool Contient(const ObjetGlobal* o) const {
        if (!cases_ || !o || o == Efface()) return false;  // null and the mark are never objects
        for (size_t i = Debut(o);; i = (i + 1) & (capacite_ - 1)) {
            if (cases_[i] == o) return true;
            if (!cases_[i]) return false;
        }
    }

    // False when the table cannot grow.
    bool Ajoute(ObjetGlobal* o) {
        if (2 * (occupees_ + 1) > capacite_ && !Reconstruit(4 * (vivants_ + 1))) return false;
        size_t i = Debut(o);
        while (cases_[i] && cases_[i] != Efface()) i = (i + 1) & (capacite_ - 1);
        if (!cases_[i]) ++occupees_;
        cases_[i] = o;
        ++vivants_;
        return true;
    }

    // False when the object is not there.
    bool Retire(const ObjetGlobal* o) {
        if (!cases_ || !o || o == Efface()) return false;  // null and the mark are never objects
        for (size_t i = Debut(o);; i = (i + 1) & (capacite_ - 1)) {
            if (cases_[i] == o) {
                cases_[i] = Efface();
                --vivants_;
                return true;
            }
            if (!cases_[i]) return false;
        }
    }

    size_t Vivants() const { return vivants_; }

private:
    // The mark of an erased slot: never an object's address (those are aligned).
    static ObjetGlobal* Efface() { return reinterpret_cast<ObjetGlobal*>(uintptr_t{1}); }

    size_t Debut(const ObjetGlobal* o) const {
        // Fibonacci hashing of the address, its alignment bits dropped.
        uint32_t m = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(o) >> 3) * 2654435761u;
        return static_cast<size_t>(m ^ (m >> 15)) & (capacite_ - 1);
    }

    bool Reconstruit(size_t voulues) {
        size_t capacite = 16;
        while (capacite < voulues) capacite *= 2;
        auto** cases = new (std::nothrow) ObjetGlobal* [capacite] {};
        if (!cases) return false;
        ObjetGlobal** anciennes = cases_;
        const size_t ancienne_capacite = capacite_;
        cases_ = cases;
        capacite_ = capacite;
        occupees_ = 0;
        for (size_t i = 0; i < ancienne_capacite; ++i) {
            ObjetGlobal* o = anciennes[i];
            if (!o || o == Efface()) continue;
            size_t j = Debut(o);
            while (cases_[j]) j = (j + 1) & (capacite_ - 1);
            cases_[j] = o;
            ++occupees_;
        }
        delete[] anciennes;
        return true;
    }

    ObjetGlobal** cases_;
    size_t capacite_;
    size_t occupees_;  // live and erased
    size_t vivants_;
};

// One lock guards the registry and every object's fields: each call holds it
// from its first look at the handle to its last change, so that threads
// sharing objects (or freeing one while another looks it up) never see an
// object half changed or already released.
std::mutex verrou_objets;
Registre objets;  // under verrou_objets; never destroyed: used until exit

bool Mobile(const ObjetGlobal* o) { return (o->drapeaux & GMEM_MOVEABLE) != 0; }

// The object behind a handle, or null, with ERROR_INVALID_HANDLE set, when
// the layer never handed it out (or has freed it): looked up, never
// dereferenced first. Under verrou_objets.
ObjetGlobal* Valide(HGLOBAL h) {
    auto* o = static_cast<ObjetGlobal*>(h);
    if (objets.Contient(o)) return o;
    Echoue(ERROR_INVALID_HANDLE);
    return nullptr;
}

unsigned char Remplissage(UINT drapeaux) { return (drapeaux & GMEM_ZEROINIT) ? 0 : kOctetIndefini; }

// A new run of `taille` bytes (at least one, so that a fixed object of 0 bytes
// still has an address) holding the first `deja` bytes of `ancien`, the rest
// filled as the flags ask. Zero-filled memory comes from calloc, which often
// has it already.
unsigned char* NouveauxOctets(SIZE_T taille, SIZE_T deja, UINT drapeaux, const unsigned char* ancien) {
    const SIZE_T n = taille ? taille : 1;
    SIZE_T garde = deja < taille ? deja : taille;
    if (garde == 0 && (drapeaux & GMEM_ZEROINIT)) return static_cast<unsigned char*>(std::calloc(n, 1));
    auto* p = static_cast<unsigned char*>(std::malloc(n));
    if (!p) return nullptr;
    if (garde) std::memcpy(p, ancien, garde);
    if (taille > garde) std::memset(p + garde, Remplissage(drapeaux), taille - garde);
    return p;
}

// The object's bytes resized to `taille`: in place where the allocator can,
// the grown part alone filled as the flags ask; null (the bytes untouched)
// when the memory cannot be had. Under verrou_objets.
unsigned char* Redimensionne(ObjetGlobal* o, SIZE_T taille, UINT drapeaux) {
    const SIZE_T deja = o->octets ? o->taille : 0;
    // With nothing to keep, or when the tests ask every resize to move (as
    // Windows may), fresh memory, then the old released.
    if (!o->octets || posix::ReallocationDeplace()) {
        unsigned char* nouveaux = NouveauxOctets(taille, deja, drapeaux, o->octets);
        if (nouveaux) std::free(o->octets);
        return nouveaux;
    }
    auto* p = static_cast<unsigned char*>(std::realloc(o->octets, taille ? taille : 1));
    if (p && taille > deja) std::memset(p + deja, Remplissage(drapeaux), taille - deja);
    return p;
}

}  // namespace

namespace posix {

long ObjetsVivants() {
    std::lock_guard<std::mutex> garde(verrou_objets);
    return static_cast<long>(objets.Vivants());
}

}  // namespace posix

namespace {

HGLOBAL Alloue(UINT uFlags, SIZE_T dwBytes) {
    if (posix::FauteMemoire() || dwBytes > kPlusGrandObjet) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* o = new (std::nothrow) ObjetGlobal{uFlags, dwBytes, 0, nullptr};
    if (!o) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A movable object of 0 bytes has no memory behind it until it grows.
    if (!(Mobile(o) && dwBytes == 0)) {
        o->octets = NouveauxOctets(dwBytes, 0, uFlags, nullptr);
        if (!o->octets) {
            delete o;
            Echoue(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    std::lock_guard<std::mutex> garde(verrou_objets);
    if (!objets.Ajoute(o)) {
        std::free(o->octets);
        delete o;
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return o;
}

LPVOID Verrouille(HGLOBAL hMem) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    ObjetGlobal* o = Valide(hMem);
    if (!o) return nullptr;
    if (!Mobile(o)) return o->octets;
    if (!o->octets) {
        Echoue(ERROR_DISCARDED);
        return nullptr;
    }
    ++o->verrous;
    return o->octets;
}

BOOL Deverrouille(HGLOBAL hMem) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    ObjetGlobal* o = Valide(hMem);
    if (!o) return FALSE;
    if (!Mobile(o)) return TRUE;
    if (o->verrous == 0) {
        Echoue(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--o->verrous != 0) return TRUE;
    // The last lock given back: the result is 0, and the code says that
    // nothing failed.
    posix::derniere_erreur = NO_ERROR;
    return FALSE;
}

HGLOBAL Realloue(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    const bool refusee = posix::FauteMemoire();
    std::lock_guard<std::mutex> garde(verrou_objets);
    ObjetGlobal* o = Valide(hMem);
    if (!o) return nullptr;
    if (refusee || dwBytes > kPlusGrandObjet) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (Mobile(o) && dwBytes == 0) {
        // Only GMEM_MOVEABLE asks for a discard; a locked object cannot be
        // discarded, and Windows refuses that one without a code.
        if (!(uFlags & GMEM_MOVEABLE)) {
            Echoue(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (o->verrous != 0) return nullptr;
        std::free(o->octets);
        o->octets = nullptr;
        o->taille = 0;
        return o;
    }
    // A fixed object may only move when the caller allows it.
    if (!Mobile(o) && !(uFlags & GMEM_MOVEABLE) && dwBytes > o->taille) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The lock count stays as it was.
    unsigned char* nouveaux = Redimensionne(o, dwBytes, uFlags);
    if (!nouveaux) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    o->octets = nouveaux;
    o->taille = dwBytes;
    return o;
}

HGLOBAL Libere(HGLOBAL hMem) {
    ObjetGlobal* o = static_cast<ObjetGlobal*>(hMem);
    {
        std::lock_guard<std::mutex> garde(verrou_objets);
        if (!objets.Retire(o)) {
            Echoue(ERROR_INVALID_HANDLE);
            return hMem;
        }
    }
    // Out of the registry: no other call can reach the object any more.
    std::free(o->octets);
    delete o;
    return nullptr;
}

SIZE_T Taille(HGLOBAL hMem) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    ObjetGlobal* o = Valide(hMem);
    if (!o) return 0;
    return o->octets ? o->taille : 0;
}

}  // namespace

extern "C" {

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    return posix::Journal("GlobalAlloc", Alloue(uFlags, dwBytes), uFlags, dwBytes);
}

LPVOID GlobalLock(HGLOBAL hMem) { return posix::Journal("GlobalLock", Verrouille(hMem), hMem); }

BOOL GlobalUnlock(HGLOBAL hMem) { return posix::Journal("GlobalUnlock", Deverrouille(hMem), hMem); }

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    return posix::Journal("GlobalReAlloc", Realloue(hMem, dwBytes, uFlags), hMem, dwBytes, uFlags);
}

HGLOBAL GlobalFree(HGLOBAL hMem) { return posix::Journal("GlobalFree", Libere(hMem), hMem); }

SIZE_T GlobalSize(HGLOBAL hMem) { return posix::Journal("GlobalSize", Taille(hMem), hMem); }

}  // extern "C"
