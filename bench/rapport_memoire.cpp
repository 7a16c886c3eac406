// Memory blocks: Munger's search and removal, BlockMove against memmove at
// several sizes and alignments, SetHandleSize_x against realloc and
// PtrAndHand against vector::insert, on handles of 1 MB.
#include "harnais.h"
#include "passerelle.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using rapport::Cas;
using rapport::Essai;
using rapport::Garde;
using rapport::Horloge;
using rapport::kMo;
using rapport::Opaque;
using rapport::Secondes;

namespace {

// A 16-byte needle 1000 bytes before the end of 1 MB whose first byte starts
// every eighth byte of the data.
struct Recherche {
    // The baseline searches this string and Munger the block behind h; both hold the same bytes.
    std::string donnees;
    char** h;
    char motif[17] = "nXYZ0123456789ab";
    Recherche() : donnees(static_cast<size_t>(kMo), 'a') {
        std::mt19937 alea(3);
        // The filler is lowercase only, while the needle has capitals and digits, so it cannot
        // occur before the place where it is planted.
        for (auto& c : donnees) c = static_cast<char>('a' + alea() % 26);
        for (size_t i = 0; i < donnees.size(); i += 8) donnees[i] = 'n';
        // Sixteen bytes replace sixteen, so the size stays 1 MB. The match lies at 1048576 - 1000
        // = 1047576, a multiple of 8, and thus takes the place of one of the false starts.
        donnees.replace(donnees.size() - 1000, 16, motif);
        h = NewHandle_x(kMo);
        std::memcpy(*h, donnees.data(), donnees.size());
    }
};

// Takes its arguments in BlockMove's order, source first, and swaps them for memmove.
__attribute__((noinline)) void MemmoveAppel(void* source, void* destination, long nombre) {
    std::memmove(destination, source, static_cast<size_t>(nombre));
}

// Writing the whole block touches its pages now, so that the timed loops do not pay for their
// first use.
char** HandleMo() {
    char** h = NewHandle_x(kMo);
    std::memset(*h, 'q', static_cast<size_t>(kMo));
    return h;
}

void CasRecherche(std::vector<Cas>& cas) {
    auto r = std::make_shared<Recherche>();
    cas.push_back({"munger_cherche",
                   [r] {
                       long total = 0;
                       const auto debut = Horloge::now();
                       // The null replacement address makes this a search only, which leaves the
                       // handle unchanged for the next pass. The sum keeps the results in use.
                       for (int k = 0; k < 8; ++k) total += Munger(r->h, 0, r->motif, 16, nullptr, 0);
                       const double s = Secondes(debut);
                       Garde(total);
                       return s;
                   },
                   [r] {
                       // The needle's length is given explicitly, so its terminator is not part of
                       // the search.
                       const std::string_view d(r->donnees), m(r->motif, 16);
                       Garde(d);
                       size_t total = 0;
                       const auto debut = Horloge::now();
                       for (int k = 0; k < 8; ++k) total += d.find(m);
                       const double s = Secondes(debut);
                       Garde(total);
                       return s;
                   },
                   0});
}

// Deleting 600 bytes at 1000; the handle is put back to 1 MB untimed.
void CasRetrait(std::vector<Cas>& cas) {
    // The shared pointer holds the handle, not the block: *h is the handle and **h the block's
    // current address. Both sides work on this one handle, so each must leave it at 1 MB.
    auto h = std::make_shared<char**>(HandleMo());
    cas.push_back({"munger_retire",
                   [h] {
                       double s = 0;
                       char r = 0;
                       for (int k = 0; k < 20; ++k) {
                           const auto debut = Horloge::now();
                           // With no search address, the 600 bytes at offset 1000 are the target
                           // whatever they contain. The replacement has length 0 but a real
                           // address, since a null one would ask for no replacement.
                           Munger(*h, 1000, nullptr, 600, &r, 0);
                           s += Secondes(debut);
                           SetHandleSize_x(*h, kMo);
                       }
                       return s;
                   },
                   [h] {
                       double s = 0;
                       for (int k = 0; k < 20; ++k) {
                           const auto debut = Horloge::now();
                           // The tail has to move before the handle shrinks, or its last 600 bytes
                           // would be cut off. It is 1048576 - 1600 = 1046976 bytes long and moves
                           // down over the deleted range, so the two ranges overlap.
                           BlockMove(**h + 1600, **h + 1000, kMo - 1600);
                           SetHandleSize_x(*h, kMo - 600);
                           s += Secondes(debut);
                           SetHandleSize_x(*h, kMo);
                       }
                       return s;
                   },
                   0});
}

// BlockMove against memmove. The count goes through a volatile so that
// memmove stays a call, as inside BlockMove.
struct Zone {
    std::vector<char> brut;
    char* base;
    // Rounding up can skip as many as 65535 bytes, which the extra 4 * 65536 covers. The caller
    // passes the block's size plus the destination's offset, so the destination range fits after
    // the rounding.
    explicit Zone(long taille) : brut(static_cast<size_t>(2 * taille + 4 * 65536), 'x') {
        // Rounds up to the next 64 KB boundary and leaves an address already on one as it is:
        // 0x12345 becomes 0x20000.
        const auto a = (reinterpret_cast<uintptr_t>(brut.data()) + 65535) & ~uintptr_t{65535};
        base = reinterpret_cast<char*>(a);
    }
};
struct Deplacement {
    const char* id;
    long taille;
    long source, destination;  // offsets from a 64 KB boundary
    int fois;
};
volatile long compte;

void CasDeplacement(std::vector<Cas>& cas, const Deplacement& d) {
    auto z = std::make_shared<Zone>(d.taille + d.destination);
    // The description and the zone are captured by value, so the closure stays valid after this
    // function returns and can serve both rows of a 64-byte case.
    const Essai blockmove = [z, d] {
        char* s = z->base + d.source;
        char* t = z->base + d.destination;
        const auto debut = Horloge::now();
        for (int k = 0; k < d.fois; ++k) {
            BlockMove(s, t, d.taille);
            // The guard counts as a use of memory, so the repeated identical copies cannot be
            // merged into one.
            Garde(t);
        }
        return Secondes(debut);
    };
    // Only the 64-byte cases get this extra row, placed before the plain one: the seven
    // descriptions give ten cases.
    if (d.taille == 64)
        cas.push_back({std::string(d.id) + "_appel", blockmove,
                       [z, d] {
                           char* s = z->base + d.source;
                           char* t = z->base + d.destination;
                           const auto deplace = Opaque(MemmoveAppel);
                           const auto debut = Horloge::now();
                           for (int k = 0; k < d.fois; ++k) {
                               deplace(s, t, d.taille);
                               Garde(t);
                           }
                           return Secondes(debut);
                       },
                       0});
    cas.push_back({d.id, blockmove,
                   [z, d] {
                       compte = d.taille;
                       char* s = z->base + d.source;
                       char* t = z->base + d.destination;
                       const auto debut = Horloge::now();
                       for (int k = 0; k < d.fois; ++k) {
                           std::memmove(t, s, static_cast<size_t>(compte));
                           Garde(t);
                       }
                       return Secondes(debut);
                   },
                   0});
}

void CasDeplacements(std::vector<Cas>& cas) {
    // In the overlapping case, source 24 to 88 and destination 40 to 104 share 48 bytes, so a
    // plain forward copy would overwrite source bytes not yet read. The odd case starts both
    // ranges on odd offsets. Repeats fall as sizes rise, from 100000 at 64 bytes to 2 at 16 MB.
    static const Deplacement deplacements[] = {
        {"blockmove_64_apart", 64, 24, 4096 + 40, 100000},         {"blockmove_64_overlap", 64, 24, 40, 100000},
        {"blockmove_64_odd", 64, 25, 4096 + 43, 100000},           {"blockmove_4k", 4096, 24, 8192 + 24, 10000},
        {"blockmove_32k", 32768, 24, 32768 + 24 + 16, 1000},       {"blockmove_1m", kMo, 24, kMo + 65536 + 24, 20},
        {"blockmove_16m", 16 * kMo, 24, 16 * kMo + 65536 + 24, 2},
    };
    for (const Deplacement& d : deplacements) CasDeplacement(cas, d);
}

// 1 MB grown by 16 bytes and back, 200 times.
double Redimensionnements(char** h) {
    const auto debut = Horloge::now();
    for (int k = 0; k < 200; ++k) {
        // Each turn ends at 1 MB again, so the next run starts from the same size.
        SetHandleSize_x(h, kMo + 16);
        SetHandleSize_x(h, kMo);
    }
    return Secondes(debut);
}
double Reallocations() {
    void* p = std::malloc(static_cast<size_t>(kMo));
    std::memset(p, 'q', static_cast<size_t>(kMo));
    const auto debut = Horloge::now();
    for (int k = 0; k < 200; ++k) {
        void* q = std::realloc(p, static_cast<size_t>(kMo + 16));
        // A failed realloc returns null and leaves the old block valid, so p changes only on
        // success and is still the block to free at the end.
        if (q) p = q;
        Garde(p);
        q = std::realloc(p, static_cast<size_t>(kMo));
        if (q) p = q;
        Garde(p);
    }
    const double s = Secondes(debut);
    std::free(p);
    return s;
}

// 200 appends of 16 bytes to a handle of 1 MB, put back untimed.
double AjoutsHandle(char** h) {
    // Fifteen characters and the terminator fill the sixteen bytes exactly, and all sixteen are
    // appended.
    char octets[16] = "0123456789abcde";
    const auto debut = Horloge::now();
    for (int k = 0; k < 200; ++k) PtrAndHand(octets, h, 16);
    const double s = Secondes(debut);
    // The appends add 200 * 16 = 3200 bytes; without this step each run would start from a larger
    // handle than the one before.
    SetHandleSize_x(h, kMo);
    return s;
}
double AjoutsVecteur() {
    char octets[16] = "0123456789abcde";
    // The vector is new on each run, so any growth its inserts need falls inside the timed part.
    std::vector<char> v(static_cast<size_t>(kMo), 'q');
    const auto debut = Horloge::now();
    for (int k = 0; k < 200; ++k) v.insert(v.end(), octets, octets + 16);
    const double s = Secondes(debut);
    Garde(v.data());
    return s;
}

}  // namespace

namespace rapport {

void CasMemoire(std::vector<Cas>& cas) {
    CasRecherche(cas);
    CasRetrait(cas);
    CasDeplacements(cas);
    // The two cases below have a handle each, so the resizes of one cannot change the block that
    // the other measures.
    auto g = std::make_shared<char**>(HandleMo());
    cas.push_back({"sethandlesize", [g] { return Redimensionnements(*g); }, Reallocations, 0});
    auto a = std::make_shared<char**>(HandleMo());
    cas.push_back({"ptrandhand", [a] { return AjoutsHandle(*a); }, AjoutsVecteur, 0});
}

}  // namespace rapport
