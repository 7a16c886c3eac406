// The simulator's two halves. The shared driver (module.cpp) keeps the
// memory counts, looks for the checking build, words a crash and handles
// paths; each platform's file (module_windows.cpp, module_posix.cpp) holds
// only system calls: reading a module's imports, loading, the memory hooks
// and the fault handler.
#ifndef PASSERELLE_HOTE_MODULE_H
#define PASSERELLE_HOTE_MODULE_H

#include "canal.h"
#include "messages.h"
#include "passerelle.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace passerelle_hote {

class Hote;

typedef long(PASSERELLE_CDECL* EntreeModule)(TParametres**);
// The checking build's function that registers a report function.
typedef void(PASSERELLE_CDECL* ChangeRapport)(TRapportVerification, void*);
// The checking build's call in progress on the thread: the export's name and
// the module's return address into it, or null.
typedef const char*(PASSERELLE_CDECL* AppelEnCours)(void** appelant);
// Given by ouvre_verification: the blocks made while it says a call runs are
// named by that call, not by a scan of the stack.
void note_appel_en_cours(AppelEnCours f);
// The checking build's reading of a faulting access: 1 and the sentence when
// the address lies in or against the pages of one of its blocks.
typedef int(PASSERELLE_CDECL* DecritAcces)(const void* adresse, int ecriture, char* texte, unsigned long taille);
void note_decrit_acces(DecritAcces f);
// For the fault handlers: what a faulting access did to a block of the
// library's, into quoi (and told to the parent for the end record), or false.
bool decrit_acces(const void* adresse, bool ecriture, char* quoi, std::size_t taille);

// What a module needs: its imports from passerelle, the libraries it needs.
struct Import {
    std::string nom;
    bool resolu = false;
};
struct Bibliotheque {
    std::string nom;
    std::string ou;  // where it was found, or empty
    bool systeme = false;
    std::string par;       // the library that needs it, empty for the module
    std::string pourquoi;  // why it cannot be used, when it was found but fails
};
struct Analyse {
    std::string erreur;      // the file cannot be read as a module
    std::string passerelle;  // the library's file name
    bool passerelle_trouvee = false;
    std::vector<Import> imports;           // from passerelle
    std::vector<std::string> non_resolus;  // other names that nothing provides
    // Names taken from a system library whose file does not export them:
    // (the library, the name).
    std::vector<std::pair<std::string, std::string>> absents_systeme;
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
// The same without allocating, for the fault handlers.
const char* declaration_de(const char* nom);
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
// A block of the library's left unreleased: its kind ("pointer block",
// "handle", "list", "reader's buffer"), its size as the module asked, the
// export that made it and the module's call (empty when not found), and the
// request after which it was made.
struct BlocRestant {
    std::string genre;
    long taille = 0;
    std::string fabrique, appelant;
    long apres = 0;
};
// The objects allocated since and not released, and their bytes; the
// blocks they make, when asked.
void restes(long* objets, long* octets, std::vector<BlocRestant>* blocs = nullptr);
// What the platform's memory hooks note, once the real call has succeeded.
void note_allocation(void* objet, std::uintptr_t octets, unsigned int drapeaux);
void note_reallocation(void* ancien, void* nouveau, std::uintptr_t octets, unsigned int drapeaux);
void note_liberation(void* objet);

// The run's child process and its parent talk through frames: a kind
// (messages.h), a length and the bytes that the message's encoder gives. The
// child writes them, the parent reads them.
// Maps the channel named on the child's command line; false when it cannot.
bool branche_canal(const std::string& nom);
// Writes one frame whole; frames from several threads never mix.
void ecrit_trame(Trame genre, const char* octets, std::size_t n);
void ecrit_trame(Trame genre, const std::string& octets);
// The end frame then the host's text in pieces, no other frame between them.
void ecrit_fin_et_texte(const MessageFin& fin, const char* texte, std::size_t n);
// A frame of three lines (what, where, the request) built and written
// without allocating, for the fault handlers.
void ecrit_trame_lieu(Trame genre, const char* quoi, const char* ou);

struct PileCopiee;

// From here on a crash is reported to the parent with the number of the last
// request that `hote` saw, and the process exits with status 3.
void arme_plantage(const Hote* hote);
// Called by the fault handler: sends the crash (what, and the address of the
// instruction) and ends the process. With the stack's address, a crash
// outside the module is placed at the module's call too. Allocates nothing.
// With the platform's record of the fault's context, the chain of the
// module's calls is walked from there (else from the handler's own frame).
[[noreturn]] void rapporte_plantage(const char* quoi, const void* lieu, std::uintptr_t pile = 0,
                                    const void* contexte = nullptr);
// Called by the probe handler: sends where the thread was; sur_le_fil when
// the handler runs on that very thread; with its stack's address, and where
// the handler runs on another thread, the stopped thread's context and a
// copy of its stack, for the walk.
void rapporte_sonde(const void* lieu, bool sur_le_fil, std::uintptr_t pile = 0, const void* contexte = nullptr,
                    const PileCopiee* copie = nullptr);
// Around each call of the entry: the thread that runs it is watched, and its
// end before the entry returns is the module's doing.
void note_entree(bool en_cours);
// The entry returned: note_entree(false), then the heap checked.
void entree_rendue();
// The heap checked: true and the damaged heap named into `quel` when the
// allocator's blocks no longer hold together. Allocates nothing, takes no
// lock of the allocator's: the fault handlers call it.
bool tas_endommage(char* quel, std::size_t n);
// Notes where the heap starts, while it is sound (at the child's start).
void note_tas();
// When the heap is damaged: tells the parent so, with no allocation, and
// ends the process with status 3. Returns when the heap is sound.
void verifie_tas();
// Called when the entry's thread ends: while the entry runs, tells the parent
// that the module ended that thread and ends the process with status 3.
void rapporte_fin_du_fil();
// A crash is being reported: the end of the entry's thread that may come
// with it (a thread that overflowed its stack) is the crash's, not an end
// that the module asked for.
void note_plantage_en_cours();
// True once the module is loaded (a probe during DllMain cannot name modules).
bool module_charge();
void note_module_charge();

// ---------------------------------------------------------------------------
// System calls (module_<platform>.cpp)

// The library's file name, and the folders, relative to the simulator's own,
// where the checking build is looked for.
extern const char kBibliothequePasserelle[];
extern const char* const kDossiersVerification[];
extern const std::size_t kNbDossiersVerification;
// The same for the recording build.
extern const char* const kDossiersEnregistrement[];
extern const std::size_t kNbDossiersEnregistrement;

// The program's arguments as UTF-8 (on Windows from the wide command line,
// which keeps the characters that the ANSI code page lacks).
std::vector<std::string> arguments_du_programme(int argc, char** argv);
// Opens a file for reading by its UTF-8 path.
bool ouvre_en_lecture(const std::string& chemin, std::ifstream* f, std::ios::openmode mode = std::ios::in);
bool existe(const std::string& chemin);
// The folder of the simulator's own executable ("." when unknown).
std::string dossier_programme();

// Reads the module's imports and looks for what it needs.
bool analyse_module(const std::string& chemin, Analyse* a);
// Loads the module and finds its entry; false with the reason otherwise.
bool charge_module(const std::string& chemin, const std::string& entree, EntreeModule* fonction, std::string* erreur);
// Whether passerelle (or its checking build) is still loaded: a module may
// unload it, and nothing may then be called in it.
bool passerelle_chargee();
// Whether the last load failed because the module refused it (its DllMain
// returned FALSE), which a fault it met first does not make a crash.
bool chargement_refuse();
// Names a place in the module without the loader (from another thread than
// the one it names, which may hold the loader's lock); false outside it.
bool decrit_sans_chargeur(const void* lieu, char* ou, std::size_t n);
// Loads the checking build at that path, where the module's imports bind to
// it, and finds its report function; false with the reason.
bool ouvre_verification(const std::string& chemin, ChangeRapport* changer, std::string* erreur);

// Points passerelle's three global memory calls at the hooks.
void installe_compteurs();
// Forgets the library that the hooks point from, before it is unloaded.
void oublie_compteurs();
// --reload: unloads the module and passerelle (or its checking build); false
// with what the loader keeps loaded.
bool decharge(const std::string& module, std::string* reste);

// Installs the fault handler, which calls rapporte_plantage, before the
// module is loaded; and the probe handler, which calls rapporte_sonde.
void installe_gestionnaire();
// The probe also watches the thread that calls it, the entry's (rapporte_fin_du_fil).
void installe_sonde(const std::string& nom);
// Writes bytes to standard error, and ends the process, without the C runtime.
void ecrit_erreur(const char* texte, std::size_t n);
[[noreturn]] void termine(int statut);
// Holds the calling thread until the process ends.
[[noreturn]] void suspend_fil();
// Maps the channel that the parent made (and closes the handle or descriptor
// that named it, which a module may close or write to); null when it cannot.
Canal* ouvre_canal(const std::string& nom);
// The nth wait in a row for the parent to make room in the ring.
void patiente(unsigned fois);
// Standard output and error in binary: LF line endings on every build.
void sorties_binaires();
// Preloads the library beside the simulator so that the module's imports
// bind to it; false when there is none there.
bool precharge_passerelle();
// Loads the library at that path where the module's imports bind to it.
bool precharge(const std::string& chemin);
// Sets an environment variable of this process, which the libraries that it
// loads read.
bool change_variable(const char* nom, const std::string& valeur);
// A thread of this process other than the caller's: its id, and where it
// runs (null when that could not be learnt, or was not asked).
struct FilVivant {
    unsigned long id;
    const void* lieu;
};
std::vector<FilVivant> fils_vivants(bool avec_lieux);
// --record: the recording build, found beside the simulator as the checking
// build is, loaded where the module's imports bind to it, recording into
// `session`; false with the reason.
bool charge_enregistrement(const std::string& session, std::string* erreur);

// The parent's side of the child process.
struct Enfant;
// Starts the simulator's own executable with these arguments (the channel's
// and the probe's names are added in front), its standard output going to
// this process's standard error, and the channel it writes to.
Enfant* lance_enfant(const std::vector<std::string>& arguments, std::string* erreur);
Canal* canal_de(Enfant* enfant);
// Waits until the channel holds something (1), the child's process has ended
// (0: what it wrote is all there), or attente_ms passed (-1; negative: no
// limit). The process is watched, not a handle that another may hold.
int attend_trames(Enfant* enfant, long attente_ms);
// Asks the child where its entry's thread is; kills it.
void sonde_enfant(Enfant* enfant);
void tue_enfant(Enfant* enfant);
// Once the child has ended: the processes that it started and left running,
// each named (its program's name), all ended.
std::vector<std::string> processus_restants(Enfant* enfant);
// Waits for the child's end: how it ended, in words ("exit status 0",
// "SIGSEGV (segmentation fault)", "exception 0xc00000fd (stack overflow)"),
// and whether it was an exception or a signal.
std::string attend_enfant(Enfant* enfant, bool* par_exception);

}  // namespace passerelle_hote

#endif
