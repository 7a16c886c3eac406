// Indexed lists: fixed-size elements back to back in one handle, behind an
// 8-byte header, with spare room that grows in proportion to the length and
// is given back only past a margin of two growth steps.
#include "lists/liste.h"
#include "memory/redimensionne.h"

#include <cstddef>
#include <cstring>

static_assert(sizeof(EnteteListeI) == 8, "the list header is 8 bytes");
static_assert(offsetof(EnteteListeI, NbElements) == 0 && offsetof(EnteteListeI, TailleElement) == 4 &&
                  offsetof(EnteteListeI, Increment) == 6,
              "the list header's fields keep their places");

using passerelle::Entete;
using passerelle::kTailleEntete;
using passerelle::Poignee;
using passerelle::Redimensionne;
using passerelle::TailleHandle;

namespace {

constexpr long kIncrementInitial = 5;

// The growth step, in elements: the larger of NbElements / 16 and Increment.
long Pas(const EnteteListeI& entete) {
    const long seizieme = entete.NbElements / 16;
    return seizieme > entete.Increment ? seizieme : entete.Increment;
}

// The bytes of k elements. For k up to NbElements the product is at most the
// used size, which never exceeds the handle's size (a long), so 32 bits hold
// it exactly; 4-byte elements are offset by shifting.
inline long Octets(long k, long taille_element) {
    const uint32_t n = static_cast<uint32_t>(k);
    return static_cast<long>(taille_element == 4 ? n << 2 : n * static_cast<uint32_t>(taille_element));
}

// Elements of other sizes, out of line: the common sizes' path then needs
// no call and no frame.
__attribute__((noinline)) void CopieOctets(char* vers, const void* depuis, long taille_element) {
    std::memcpy(vers, depuis, static_cast<size_t>(taille_element));
}

// One element's bytes, with a whole-width move for the common sizes.
inline void CopieElement(char* vers, const void* depuis, long taille_element) {
    switch (taille_element) {
        case 1: std::memcpy(vers, depuis, 1); break;
        case 2: std::memcpy(vers, depuis, 2); break;
        case 4: std::memcpy(vers, depuis, 4); break;
        case 8: std::memcpy(vers, depuis, 8); break;
        default: CopieOctets(vers, depuis, taille_element); break;
    }
}

// A full list grows: a step, or failing that room for this one element, each
// judged by the size it leaves (a step of 0 asks for the size as it is). The
// requests are summed in 64 bits, where they can pass what a long holds.
// False when neither was granted. Out of line: most additions find room.
__attribute__((noinline)) bool Grandit(char** h, long utilisee) {
    const long taille_element = Entete(h).TailleElement;
    Redimensionne(h, int64_t{utilisee} + int64_t{Pas(Entete(h))} * taille_element);
    if (TailleHandle(h) <= utilisee) Redimensionne(h, int64_t{utilisee} + taille_element);
    return TailleHandle(h) > utilisee;
}

// Adds the element at the index (at most NbElements), growing a full list.
__attribute__((noinline)) void Ajoute(char** h, const void* element, long index) {
    const long avant = Entete(h).NbElements;
    const long taille_element = Entete(h).TailleElement;
    const long utilisee = kTailleEntete + Octets(avant, taille_element);
    if (TailleHandle(h) <= utilisee && !Grandit(h, utilisee)) return;
    EnteteListeI& entete = Entete(h);  // the data may have moved
    entete.NbElements = avant + 1;
    char* place = *h + kTailleEntete + Octets(index, taille_element);
    if (index < avant) BlockMove(place, place + taille_element, Octets(avant - index, taille_element));
    CopieElement(place, element, taille_element);
}

// A removal's move: the elements from index + 1 up to nombre (the count
// after the removal) one element down. Out of line, as is the shrink: a
// removal from the end needs neither, nor a frame.
__attribute__((noinline)) void Resserre(char** h, long index, long nombre, long taille_element) {
    char* place = *h + kTailleEntete + Octets(index, taille_element);
    BlockMove(place + taille_element, place, Octets(nombre - index, taille_element));
}
__attribute__((noinline)) void Reduit(char** h, int64_t taille) { Redimensionne(h, taille); }

}  // namespace

void* ListeICreer(short taille_element, long capacite) {
    // 8 + s × c taken in 32 bits, as the interface fixes it: a product that
    // wraps gives the list of the wrapped size. Only a size that could not
    // hold the header is refused, before any memory is asked for.
    const uint32_t brute =
        static_cast<uint32_t>(kTailleEntete) + static_cast<uint32_t>(taille_element) * static_cast<uint32_t>(capacite);
    const long taille = static_cast<long>(brute);
    if (taille < kTailleEntete) return nullptr;
    char** h = NewHandle_x(taille);
    if (!h) return nullptr;
    EnteteListeI& entete = Entete(h);
    entete.NbElements = 0;
    entete.TailleElement = taille_element;
    entete.Increment = kIncrementInitial;
    return h;
}

void ListeIAjusteIncrement(void* liste, short increment) { Entete(Poignee(liste)).Increment = increment; }

void ListeIAjouteElementNo(void* liste, void* element, long index) { Ajoute(Poignee(liste), element, index); }

void ListeIAjouteElement(void* liste, void* element) {
    char** h = Poignee(liste);
    EnteteListeI& entete = Entete(h);
    const long avant = entete.NbElements;
    // The commonest case, 4-byte elements with room, needs no frame: the
    // element goes behind the others. Any other goes the general way.
    if (entete.TailleElement == 4) {
        const long utilisee = kTailleEntete + Octets(avant, 4);
        if (TailleHandle(h) > utilisee) {
            entete.NbElements = avant + 1;
            std::memcpy(*h + utilisee, element, 4);
            return;
        }
    }
    Ajoute(h, element, avant);
}

namespace {

// A removal's general path: any element size, any index, any count.
__attribute__((noinline)) void Retire(char** h, long index) {
    EnteteListeI& entete = Entete(h);
    const long pas = Pas(entete);
    const long nombre = entete.NbElements - 1;
    entete.NbElements = nombre;
    const long taille_element = entete.TailleElement;
    const long utilisee = kTailleEntete + Octets(nombre, taille_element);
    // The elements behind the removed one move down; behind the last there
    // are none, and nothing moves.
    if (index < nombre) Resserre(h, index, nombre, taille_element);
    // Two steps of spare room can pass what a long holds: summed in 64 bits,
    // from one widening product (the step is at most a sixteenth of the
    // count, or a short, so twice it is still a long).
    if (TailleHandle(h) > int64_t{utilisee} + int64_t{2 * pas} * taille_element)
        Reduit(h, int64_t{utilisee} + int64_t{pas} * taille_element);
}

}  // namespace

void ListeIRetireElement(void* liste, long index) {
    char** h = Poignee(liste);
    EnteteListeI& entete = Entete(h);
    const long avant = entete.NbElements;
    const long nombre = avant - 1;
    // The commonest case, the last 4-byte element of a list below 2^28
    // elements, needs no frame and no 64-bit sum: nothing moves, the used
    // size is below 2^30 and two steps (at most 2^24 or a short, times 8)
    // below 2^27, so the shrink test's sums are exact in 32 bits.
    if (entete.TailleElement == 4 && index >= nombre && static_cast<uint32_t>(nombre) < (1u << 28)) {
        const long pas = Pas(entete);
        entete.NbElements = nombre;
        const long utilisee = kTailleEntete + Octets(nombre, 4);
        if (TailleHandle(h) > utilisee + 8 * pas) Reduit(h, utilisee + 4 * pas);
        return;
    }
    Retire(h, index);
}

void ListeIAjuste(void* liste) {
    char** h = Poignee(liste);
    const EnteteListeI& entete = Entete(h);
    Redimensionne(h, int64_t{kTailleEntete} + int64_t{entete.NbElements} * entete.TailleElement);
}
