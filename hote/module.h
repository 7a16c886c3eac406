// What the simulator needs from the platform: checking, loading and calling
// a module, counting the memory that passerelle hands out, and reporting a
// crash.
#ifndef PASSERELLE_HOTE_MODULE_H
#define PASSERELLE_HOTE_MODULE_H

#include "passerelle.h"

#include <cstdio>
#include <string>
#include <vector>

namespace passerelle_hote {

typedef long(PASSERELLE_CDECL* EntreeModule)(TParametres**);

// The whole of a file's bytes; false when it cannot be opened.
bool lit_fichier(const std::string& chemin, std::string* contenu);

// The declaration that an exported name stands for, or null.
const char* declaration_de(const std::string& nom);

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
// Reads the module's imports and looks for what it needs (the platform's).
bool analyse_module(const std::string& chemin, Analyse* a);

// Lists what the module imports from passerelle and the libraries it needs
// that cannot be found; with `tout` false only what does not resolve.
// True when everything resolves.
bool verifie_module(const std::string& chemin, std::FILE* sortie, bool tout);

// Loads the module and finds its entry; false with the reason otherwise.
bool charge_module(const std::string& chemin, const std::string& entree, EntreeModule* fonction, std::string* erreur);

// Loads passerelle's checking build (build/<preset>/verification/ beside the
// simulator's bin/, or its installed verification/ folder) ahead of the
// module, so that the module's imports bind to it. Gives its function that
// registers a report function, and the path loaded; false with the reason.
typedef void(PASSERELLE_CDECL* ChangeRapport)(TRapportVerification, void*);
bool charge_verification(ChangeRapport* changer, std::string* chemin, std::string* erreur);

// Starts counting passerelle's global memory objects (after loading).
void commence_comptes();
// The objects allocated since and not released, and their bytes.
void restes(long* objets, long* octets);

// From here on a crash is reported on stderr with the number of the last
// request that `hote` saw, and the process exits with status 3.
class Hote;
void arme_plantage(const Hote* hote);

}  // namespace passerelle_hote

#endif
