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

using passerelle::Decalage;
using passerelle::Element;
using passerelle::Entete;
using passerelle::kTailleEntete;
using passerelle::Poignee;
using passerelle::Redimensionne;
using passerelle::TailleUtilisee;

namespace {

constexpr long kIncrementInitial = 5;

// The growth step, in elements: the larger of NbElements / 16 and Increment.
int64_t Pas(const EnteteListeI& entete) {
    const long seizieme = entete.NbElements / 16;
    return seizieme > entete.Increment ? seizieme : entete.Increment;
}

}  // namespace

namespace passerelle {

int64_t TailleUtilisee(const EnteteListeI& entete) { return kTailleEntete + Decalage(entete.NbElements, entete); }

}  // namespace passerelle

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

void ListeIAjouteElementNo(void* liste, void* element, long index) {
    char** h = Poignee(liste);
    const long avant = Entete(h).NbElements;
    const int64_t utilisee = TailleUtilisee(Entete(h));
    if (GetHandleSize_x(h) <= utilisee) {
        // A step of growth, or failing that room for this one element, each
        // judged by the size it leaves: a step of 0 asks for the size as it is.
        const int64_t taille_element = Entete(h).TailleElement;
        Redimensionne(h, utilisee + Pas(Entete(h)) * taille_element);
        if (GetHandleSize_x(h) <= utilisee) Redimensionne(h, utilisee + taille_element);
        if (GetHandleSize_x(h) <= utilisee) return;
    }
    EnteteListeI& entete = Entete(h);  // the data may have moved
    entete.NbElements = avant + 1;
    char* place = Element(h, index);
    if (index < avant)
        BlockMove(place, place + entete.TailleElement, static_cast<long>(Decalage(avant - index, entete)));
    std::memcpy(place, element, static_cast<size_t>(entete.TailleElement));
}

void ListeIAjouteElement(void* liste, void* element) {
    ListeIAjouteElementNo(liste, element, Entete(Poignee(liste)).NbElements);
}

void ListeIRetireElement(void* liste, long index) {
    char** h = Poignee(liste);
    EnteteListeI& entete = Entete(h);
    const int64_t pas = Pas(entete);
    entete.NbElements -= 1;
    const int64_t utilisee = TailleUtilisee(entete);
    char* place = Element(h, index);
    BlockMove(place + entete.TailleElement, place, static_cast<long>(Decalage(entete.NbElements - index, entete)));
    const int64_t taille_element = entete.TailleElement;
    if (GetHandleSize_x(h) > utilisee + 2 * pas * taille_element) Redimensionne(h, utilisee + pas * taille_element);
}

void ListeIAjuste(void* liste) {
    char** h = Poignee(liste);
    Redimensionne(h, TailleUtilisee(Entete(h)));
}
