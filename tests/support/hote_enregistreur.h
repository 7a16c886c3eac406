// A host for tests: records every call of its callback (the selector, the
// context value and the forty bytes of the block as the callback sees them),
// answers from a script, serves a text for selector 1026, and can move its
// own block between two requests.
#ifndef PASSERELLE_TEST_HOTE_ENREGISTREUR_H
#define PASSERELLE_TEST_HOTE_ENREGISTREUR_H

#include "passerelle.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace test {

struct AppelHote {
    long contexte;
    long selecteur;
    bool bloc_nul;
    std::array<long, 10> emplacements;  // as received, before the script answers
};

class HoteEnregistreur {
public:
    HoteEnregistreur();
    ~HoteEnregistreur();
    HoteEnregistreur(const HoteEnregistreur&) = delete;
    HoteEnregistreur& operator=(const HoteEnregistreur&) = delete;

    // The handle that the host gives its client modules.
    TParametres** Hote() { return &bloc_hote_; }

    // The script: called with each request block (null for 1010 and 1012)
    // after it was recorded; it may write the answer slots. The default
    // answers nothing, except for 1026, which serves Texte.
    std::function<void(long selecteur, TParametres* bloc)> Script;

    // The host's text, served for 1026: bytes from the position in slot 1
    // into the buffer of slot 2, at most slot 3 of them; the count in slot 0.
    std::string Texte;

    // Moves the host's block to another place and updates the handle, as a
    // host may do between two requests. The old place is cleared but for a
    // trap: a callback that counts the calls made through the stale block in
    // AppelsBlocPerime and answers nothing, so that a library that kept the
    // block's address fails a test instead of crashing it.
    void DeplaceBloc();
    size_t AppelsBlocPerime = 0;

    // The block that the handle leads to now.
    TParametres* Bloc() { return bloc_hote_; }

    std::vector<AppelHote> Appels;
    long Contexte() const;

    // The count of calls of a given selector.
    size_t Nombre(long selecteur) const;

    // Serves Texte for one request of selector 1026.
    void ServeTexte(TParametres* bloc) const;

private:
    static long Rappel(long contexte, long selecteur, TParametres* bloc);
    static long RappelPerime(long contexte, long selecteur, TParametres* bloc);
    // The host that a context value names: a live host, or the one made last
    // when the value names none (the call is then recorded with the wrong
    // context, for the test to see).
    static HoteEnregistreur* Trouve(long contexte);
    TParametres blocs_[2];
    int courant_ = 0;
    TParametres* bloc_hote_;
};

// A slot's value as a pointer (slots carry 32-bit addresses).
template <typename T>
T* Pointeur(long emplacement) {
    return reinterpret_cast<T*>(static_cast<unsigned long>(emplacement));
}

}  // namespace test

#endif
