// What the checking wrappers share, in three parts: the registry of the
// blocks, handles and lists that the library made (registre.cpp), the tests
// that every wrapper makes of its arguments against it (arguments.cpp), and
// the report of a broken limit (rapports.cpp).
#ifndef PASSERELLE_VERIFICATION_REGISTRE_H
#define PASSERELLE_VERIFICATION_REGISTRE_H

#include "memoire_sure.h"
#include "origine.h"
#include "passerelle.h"

#include <atomic>
#include <cstdint>

// The thread's own variables of the checking build: a few words, in the
// block that the system sets aside at load (reached in one instruction, not
// through a call per access as a library's variables are by default).
#if defined(_WIN32)
#define PASSERELLE_PAR_FIL thread_local
#else
#define PASSERELLE_PAR_FIL thread_local __attribute__((tls_model("initial-exec")))
#endif

namespace passerelle::verification {

// ---------------------------------------------------------------------------
// The registry: every pointer block, handle and list that a wrapper handed
// out and that is not yet released, changed under one lock, which is never
// held across a call into the library or a caller's function; a live block
// is found without it.

// A text window reader is known by its object's address, its buffer as a
// block of its own (Tampon), which only the reader releases.
enum class Genre : uint8_t { Pointeur, Handle, Liste, Lecteur, Tampon };

// Records what the library has just made.
void NoteNouveau(void* cle, Genre genre, long taille);
// Takes a handle's record, its size and (for a list) its header as the
// library has just left them.
void Rafraichit(char** h);
// Forgets a block that the caller releases, remembering that it was, and
// releases it, though not at once: it is held back from reuse for the next
// releases (a quarantine), so that its key and its bytes stay dead while a
// stale address may still come back. A reader is only forgotten: its
// object's memory is the caller's.
void NoteLibere(void* cle);
// Releases every block held back (a host that counts what is left first
// asks for it).
void VideQuarantaine();

// A change count of the registry: it moves whenever a block is made,
// released, resized or moved. Read inline: every wrapper's fast path asks.
extern std::atomic<unsigned> generation;
inline unsigned Generation() { return generation.load(); }

// What the registry holds of a live block.
struct Entree {
    Genre genre;
    long taille;           // a pointer block's size; a handle's Taille
    MaitreHandle maitre;   // a handle's record as the library left it
    short taille_element;  // a list's, as made
    long nb_elements;      // a list's, as the list functions left it
    uintptr_t cle;         // its key, which a search without the lock checks
};

// What is known of an address used as a block's key.
enum class Verdict { Vivant, Libere, Inconnu };
struct Constat {
    Verdict verdict = Verdict::Inconnu;
    Genre genre = Genre::Pointeur;  // a live or a released block's
    // A live block's entry, read in place: valid until the block is released
    // (its owner makes its calls one at a time).
    const Entree* entree = nullptr;
};
// Takes no lock for a live block (a table that readers search without one);
// asks the registry under its lock only for an address that is not live.
Constat Constate(const void* cle);

// A known block's bytes: for a handle, its data as the library left it.
struct Etendue {
    uintptr_t debut = 0, fin = 0;
    uintptr_t cle = 0;
    MaitreHandle maitre{};
    bool connue = false;
};
// The known block whose bytes hold the address, if any.
Etendue BlocContenant(const void* p);
// The first known block that starts above the address, if any.
Etendue BlocSuivant(const void* p);
// The block held back after its release whose bytes hold the address.
struct Relache {
    uintptr_t debut = 0, fin = 0, cle = 0;
    Genre genre = Genre::Pointeur;
    bool connu = false;
};
Relache BlocRelacheContenant(const void* p);
// The registered state of a live block, found by its key (without a lock).
Etendue BlocDe(const void* cle);
// What lies around an address, under one lock: the known block that holds
// it, or else the next one above it and the released block that holds it.
struct Voisinage {
    Etendue contenant, suivant;
    Relache relache;
};
Voisinage Entoure(const void* p);

// ---------------------------------------------------------------------------
// One call of an export, and its reports.

class Appel;
// The innermost call of the library on this thread, or null.
extern PASSERELLE_PAR_FIL const Appel* appel_en_cours;

class Appel {
public:
    // The call is the thread's call in progress until it ends (calls made
    // from a comparison nest): the simulator asks which export made a block.
    // Inline: every wrapper makes one.
    Appel(const char* nom, void* appelant) : nom_(nom), appelant_(appelant), precedent_(appel_en_cours) {
        appel_en_cours = this;
    }
    ~Appel() { appel_en_cours = precedent_; }
    Appel(const Appel&) = delete;
    Appel& operator=(const Appel&) = delete;

    // Reports one broken limit of this call: the argument, then the limit in
    // words (printf style). The same export, argument, limit and call site
    // again is counted, not reported again.
    void Signale(const char* argument, const char* limite, ...) __attribute__((format(printf, 3, 4)));

    // True once this call has reported anything.
    bool Viole() const { return viole_; }
    const char* Nom() const { return nom_; }
    void* Appelant() const { return appelant_; }

private:
    const char* nom_;
    void* appelant_;
    bool viole_ = false;
    const Appel* precedent_;
};

// The thread's call in progress, or null.
const Appel* AppelEnCours();

// The return address of the wrapper that names the call: the caller's.
#define PASSERELLE_APPEL(nom) ::passerelle::verification::Appel appel(nom, __builtin_return_address(0))

// ---------------------------------------------------------------------------
// The argument tests. Each reports what it finds through the call and gives
// false when the call cannot go on.

// Tests a pointer block argument: live, and made by NewPtr_x.
bool PointeurVivant(Appel& appel, const char* argument, const void* p);
// Tests a handle argument: live, made by NewHandle_x or ListeICreer (by
// ListeICreer only when `liste`), and with its record as the library left it.
bool HandleVivant(Appel& appel, const char* argument, char** h, bool liste = false);
// As HandleVivant for a list, and its header fits its handle: TailleElement
// as made and at least 1, NbElements from 0 and within the data. A count that
// changed outside the list functions is reported, and the call goes on.
bool ListeValide(Appel& appel, const char* argument, void* liste);
// Reports a list handle given to a function that resizes handles: only the
// list functions resize a list. The call goes on.
void PasUneListe(Appel& appel, const char* argument, char** h);

// Tests n bytes from p (nothing when n <= 0): not at a null address, and,
// when they start in a known block's bytes, not running past its end.
bool Plage(Appel& appel, const char* argument, const void* p, int64_t n);
// Tests that n bytes from p (nothing when n <= 0) lie outside the data of h,
// which the call may move.
bool HorsDonnees(Appel& appel, const char* argument, const void* p, int64_t n, char** h, const char* limite);
// The same against a block already looked up (BlocDe of the handle).
bool HorsDonnees(Appel& appel, const char* argument, const void* p, int64_t n, const Etendue& bloc, const char* limite);
// Tests a host handle: not null, readable, leading to a readable block with a
// callback in slot 9. Nothing is read through it before it is tested.
bool Hote(Appel& appel, TParametres** hote, const char* argument = "argument 1 (the host handle)");
// Tests a NUL-terminated text: not null, and when it starts in a known block,
// its NUL within that block.
bool Texte(Appel& appel, const char* argument, const char* texte);

// Addresses below 64 KB: never valid memory on Windows.
constexpr uintptr_t kBasInterdit = 0x10000;

// ---------------------------------------------------------------------------
// Where a report goes.

// Writes one report line to standard error and, where there is one, to the
// debugger. Platform-specific (sortie_*.cpp).
void EcritLigne(const char* ligne);
// Writes the counts of the reports that repeated, and starts a fresh record.
void EcritRepetitions();

}  // namespace passerelle::verification

#endif
