// The simulator's two halves. The shared driver (module.cpp) keeps the
// memory counts, looks for the checking build, words a crash and handles
// paths; each platform's file (module_windows.cpp, module_posix.cpp) holds
// only system calls: reading a module's imports, loading, the memory hooks
// and the fault handler.
#ifndef PASSERELLE_HOTE_MODULE_H
#define PASSERELLE_HOTE_MODULE_H

#include "passerelle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace passerelle_hote {

class Hote;

typedef long(PASSERELLE_CDECL* EntreeModule)(TParametres**);
// The checking build's function that registers a report function.
typedef void(PASSERELLE_CDECL* ChangeRapport)(TRapportVerification, void*);

// What a module needs: its imports from passerelle, the libraries it needs.
struct Import {
    std::string nom;
    bool resolu = false;
};
struct Bibliotheque {
    std::string nom;
    std::string ou;  // where it was found, or empty
    bool systeme = false;
};
struct Analyse {
    std::string erreur;      // the file cannot be read as a module
    std::string passerelle;  // the library's file name
    bool passerelle_trouvee = false;
    std::vector<Import> imports;              // from passerelle
    std::vector<std::string> non_resolus;     // other names that nothing provides
    std::vector<Bibliotheque> bibliotheques;  // every library needed
};

// ---------------------------------------------------------------------------
// The shared driver (module.cpp, imports.cpp)

// The whole of a file's bytes; false when it cannot be opened.
bool lit_fichier(const std::string& chemin, std::string* contenu);
// The folder of a path ("." when it has none), and a name in lower case.
std::string dossier_de(const std::string& chemin);
std::string minuscules(std::string s);

// The declaration that an exported name stands for, or null.
const char* declaration_de(const std::string& nom);
// Lists what the module imports from passerelle and the libraries it needs
// that cannot be found; with `tout` false only what does not resolve.
// True when everything resolves.
bool verifie_module(const std::string& chemin, std::FILE* sortie, bool tout);

// Loads passerelle's checking build (build/<preset>/verification/ beside the
// simulator's bin/, or its installed verification/ folder) ahead of the
// module, so that the module's imports bind to it. Gives its function that
// registers a report function, and the path loaded; false with the reason.
bool charge_verification(ChangeRapport* changer, std::string* chemin, std::string* erreur);

// Starts counting passerelle's global memory objects (after loading).
void commence_comptes();
// The objects allocated since and not released, and their bytes.
void restes(long* objets, long* octets);
// What the platform's memory hooks note, once the real call has succeeded.
void note_allocation(void* objet, std::uintptr_t octets);
void note_reallocation(void* ancien, void* nouveau, std::uintptr_t octets, unsigned int drapeaux);
void note_liberation(void* objet);

// From here on a crash is reported on stderr with the number of the last
// request that `hote` saw, and the process exits with status 3.
void arme_plantage(const Hote* hote);
// Called by the fault handler: words the crash (what, and the address of the
// instruction), writes it and ends the process. Allocates nothing.
[[noreturn]] void rapporte_plantage(const char* quoi, const void* lieu);

// ---------------------------------------------------------------------------
// System calls (module_<platform>.cpp)

// The library's file name, and the folders, relative to the simulator's own,
// where the checking build is looked for.
extern const char kBibliothequePasserelle[];
extern const char* const kDossiersVerification[];
extern const std::size_t kNbDossiersVerification;

bool existe(const std::string& chemin);
// The folder of the simulator's own executable ("." when unknown).
std::string dossier_programme();

// Reads the module's imports and looks for what it needs.
bool analyse_module(const std::string& chemin, Analyse* a);
// Loads the module and finds its entry; false with the reason otherwise.
bool charge_module(const std::string& chemin, const std::string& entree, EntreeModule* fonction, std::string* erreur);
// Loads the checking build at that path, where the module's imports bind to
// it, and finds its report function; false with the reason.
bool ouvre_verification(const std::string& chemin, ChangeRapport* changer, std::string* erreur);

// Points passerelle's three global memory calls at the hooks.
void installe_compteurs();
// The portable layer's own count of live objects, or -1 without one.
long objets_vivants();

// Installs the fault handler, which calls rapporte_plantage.
void installe_gestionnaire();
// Writes bytes to standard error, and ends the process, without the C runtime.
void ecrit_erreur(const char* texte, std::size_t n);
[[noreturn]] void termine(int statut);

}  // namespace passerelle_hote

#endif
