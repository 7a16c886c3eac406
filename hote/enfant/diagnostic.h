// What the simulator finds out about a fault beyond where it happened: the
// module's call that led to it (a scan of the stack for the first return
// address into the module's code), the export that was running, and the
// process state that a module may leave changed. The shared part is
// diagnostic.cpp; the system calls are in diagnostic_<platform>.cpp.
#ifndef PASSERELLE_HOTE_DIAGNOSTIC_H
#define PASSERELLE_HOTE_DIAGNOSTIC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace passerelle_hote {

// A range of addresses [debut, fin).
struct Etendue {
    std::uintptr_t debut = 0, fin = 0;
    bool contient(std::uintptr_t a) const { return a >= debut && a < fin; }
};

// Where a call into the library came from: the return address into the
// module's code (0 when none was found) and an address inside the export
// that the module called (0 when none).
struct Site {
    std::uintptr_t retour_module = 0;
    std::uintptr_t dans_passerelle = 0;
};

// Notes the code of the module (from an address inside it) and of the
// library, once both are loaded; a site is only looked for afterwards.
void note_codes(const void* dans_le_module);
// Forgets them (the module is unloaded).
void oublie_codes();
bool codes_connus();
bool dans_le_module(std::uintptr_t adresse);
bool dans_passerelle(std::uintptr_t adresse);

// Scans stack words, lowest address first, for the first return address into
// the module; pc is where the thread was (it counts as inside the library
// when it lies there). Allocates nothing.
Site cherche_site(const std::uintptr_t* mots, std::size_t n, std::uintptr_t pc);
// The site of the current call, from this thread's stack.
Site site_courant();
// What the module's calls into the library found on this thread's stack
// lead to, innermost first: the export that it called is among them (unless
// it called through a register), with the stale words of its earlier calls.
// For an export that may end in a tail call (CExtrait::DonneCar), which
// site_courant() cannot place.
std::vector<std::uintptr_t> cibles_courantes();
// The site of a thread stopped at pc with its stack at sp (fault handlers:
// allocates nothing).
Site site_de_pile(std::uintptr_t pc, std::uintptr_t sp);
// The same from a copy of its stack's words.
Site site_de_copie(std::uintptr_t pc, const std::uintptr_t* mots, std::size_t n);

// The name of the export that holds an address of the library, short
// ("DonneAttache_x", "CExtrait::Donne"), into t; "" when unknown.
// Allocates nothing.
void nom_export(std::uintptr_t adresse, char* t, std::size_t taille);
// "module+0x0000abcd" for an address, into t.
void decrit(std::uintptr_t adresse, char* t, std::size_t taille);

// The process state that a host relies on, as named values.
struct Etat {
    std::vector<std::pair<std::string, std::string>> valeurs;
};
Etat lit_etat();
// Each value that differs: what, before, after.
struct Changement {
    std::string quoi, avant, apres;
};
std::vector<Changement> compare_etats(const Etat& avant, const Etat& apres);

// ---------------------------------------------------------------------------
// System calls (diagnostic_<platform>.cpp)

// The executable code of the module that holds an address, or of the
// library loaded by its file name; false when not found.
bool code_du_module(const void* adresse, Etendue* code);
bool code_de_bibliotheque(const char* nom, Etendue* code);
// Copies up to n words of this process's stack from sp, stopping at the
// first that cannot be read or at the top of the thread's stack (the
// current thread's, when sp is on it); the number copied. Allocates nothing.
std::size_t copie_pile(std::uintptr_t sp, std::uintptr_t* copie, std::size_t n);
// The raw name of the library's export nearest at or below an address, and
// where that export starts.
const char* symbole_exporte(std::uintptr_t adresse, std::uintptr_t* debut = nullptr);
// The address that the module's position-independent calls are relative to
// (its global offset table), or 0.
std::uintptr_t table_du_module(const void* dans_le_module);
// The platform's part of the process state: appended to e.
void etat_systeme(Etat* e);

}  // namespace passerelle_hote

#endif
