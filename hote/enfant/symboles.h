// Function, source file and line of a place in a module, and the chain of
// the module's calls above it: what every report of the simulator adds to
// "module.dll+0x000014b0" when the module has debug information. The
// shared part is symboles.cpp; the lookups and the stack walk are in
// symboles_<platform>.cpp.
#ifndef PASSERELLE_HOTE_SYMBOLES_H
#define PASSERELLE_HOTE_SYMBOLES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace passerelle_hote {

// What debug information says of one address; ligne 0 when nothing. A
// function named by the symbol table alone, without a line, is not shown:
// a module without debug information is reported by its addresses.
struct Symbole {
    std::string fonction, fichier;  // fichier as the debug information names it
    long ligne = 0;
    bool trouve() const { return ligne > 0; }
};

// The chain of calls shown above a place.
constexpr std::size_t kCadresMax = 16;

// A place as the reports carry it between the processes: the place itself
// then the return addresses of the calls above it, "a|b|c", each written
// "module+0x0000abcd".
struct Lieux {
    std::string premier;
    std::vector<std::string> appels;
};
Lieux lit_lieux(const std::string& texte);

// The module files whose places are looked up, by their file name.
void connait_fichier(const std::string& chemin);

// The symbol of a place "name+0xoffset" of a known file; a return
// address (retour) is looked up at its call. Looked-up places are kept.
Symbole symbole_de(const std::string& lieu, bool retour);
// Looks up every place of the list at once (one run of the platform's
// lookup per file), so that the reports that follow find them kept.
void prepare_symboles(const std::vector<std::pair<std::string, bool>>& lieux);

// The readable place: "module.dll+0x000014b0 (ecrit_resultat, module.cpp:11)",
// or the place alone without debug information.
std::string lieu_lisible(const std::string& lieu, bool retour);
// The readable chain: one line per call above, "    called from PLACE",
// each ended by a newline; empty when the module has no debug information
// (for the first place: a return address with retour).
std::string appels_lisibles(const Lieux& l, bool retour, const char* retrait);
// JSON members for a place, each led by ", ": "function", "file", "line",
// and "frames" (the calls above, each {"at", "function", "file", "line"});
// empty without debug information.
std::string champs_json(const Lieux& l, bool retour);

// The last component of a path of either kind.
std::string nom_de_fichier(const std::string& chemin);

// ---------------------------------------------------------------------------
// The stack walk, in the child

// From the return addresses of a walk, innermost first, the module's calls:
// from `depuis` (0: from the first frame in the module) the frames that the
// module's code holds, up to the first outside it and kCadresMax in all,
// each written "|module+0x0000abcd" after t's text. Allocates nothing.
void ecrit_appels(const std::uintptr_t* cadres, std::size_t n, std::uintptr_t depuis, char* t, std::size_t taille);

// The module's calls from a return address into it that this thread's stack
// holds, the walk begun there: that address first. Walks of stacks that
// hold the same words of the module's at the same places above it give the
// same calls, and are made once (for the platforms whose walk is slow).
std::size_t appels_du_site(std::uintptr_t retour, std::uintptr_t* cadres, std::size_t n);

// ---------------------------------------------------------------------------
// System calls (symboles_<platform>.cpp)

// Whether a walk of the whole stack is cheap enough for every allocation
// (else appels_du_site).
extern const bool kParcoursRapide;

// The symbols of offsets from a module file's load address, in order.
std::vector<Symbole> cherche_symboles(const std::string& chemin, const std::vector<unsigned long>& decalages);
// A copy of a stopped thread's stack, from its stack pointer: a walk of it
// reads the stack there, so that the thread need not stay stopped (it may
// hold a lock that the walk takes).
struct PileCopiee {
    std::uintptr_t debut = 0;
    const std::uintptr_t* mots = nullptr;
    std::size_t n = 0;
};

// Walks this thread's stack, or a copy of another's, from a fault's or a
// stopped thread's context where given (the platform's own record; null:
// the current point): the addresses, innermost first; the number written.
std::size_t parcourt_pile(const void* contexte, const PileCopiee* copie, std::uintptr_t* cadres, std::size_t n);
// The same from a return address and the stack address just above the
// word that held it (a walk begun again past frames it could not read);
// nothing where the platform's walk needs no second start.
std::size_t parcourt_depuis(std::uintptr_t pc, std::uintptr_t sp, const PileCopiee* copie, std::uintptr_t* cadres,
                            std::size_t n);
// A path made absolute (as given when it cannot be).
std::string chemin_absolu(const std::string& chemin);
// Readies the walk, once the module (which holds that address) is loaded
// and while nothing has failed yet (the fault handler may not load
// anything).
void prepare_parcours(const void* dans_le_module);

}  // namespace passerelle_hote

#endif
