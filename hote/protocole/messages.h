// Every message that the run's child process sends to its parent, declared
// once: its kind, its fields, and its encoder beside its decoder. A frame's
// bytes are its fields in order, each a 4-byte little-endian length then the
// bytes (a number as decimal text). A decoder takes exactly the fields of
// its message and refuses anything else.
#ifndef PASSERELLE_HOTE_MESSAGES_H
#define PASSERELLE_HOTE_MESSAGES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace passerelle_hote {

// The kind of a frame, its first byte.
enum Trame : char {
    kTrameRequete = 'R',     // a sound request's record, as the trace shows it
    kTrameViolation = 'V',   // a request that broke the protocol
    kTrameLimite = 'L',      // a report of the checking build
    kTrameRepetition = 'N',  // how many times in all a report above was found
    kTrameCharge = 'A',      // the module is loaded: its entry runs
    kTrameErreur = 'E',      // it could not run: why
    kTramePlantage = 'C',    // it crashed: what, where, the last request
    kTrameProvisoire = 'P',  // an exception that may yet be handled: the same
    kTrameTrop = 'M',        // one request more than --max-requests: its selector
    kTrameSonde = 'T',       // where the entry's thread was when the parent asked
    kTrameInutilisee = 'U',  // an answer line that no request took
    kTrameAppel = 'S',       // a crash outside the module: the export, the module's call
    kTrameBloc = 'B',        // a block left unreleased: kind, size, export, call, request
    kTrameEtat = 'X',        // process state that the run changed: what, before, after
    kTrameTour = 'K',        // --repeat: the next run starts (its number)
    kTrameFinTour = 'Z',     // --repeat: a run before the last returned: number, result, objects, bytes
    kTrameNote = 'O',        // a note, not a fault
    kTrameAcces = 'W',       // the crash is an access to a block of the checking build's: which, how
    kTrameEcart = 'D',       // --replay: the first request that differs from the session
    kTrameCouverture = 'G',  // --coverage: the record of what the run used
    kTrameTardive = 'H',     // a request sent after the entry returned: its number
    kTrameRefus = 'J',       // the module refused its load (DllMain returned FALSE)
    kTramePret = 'Y',        // the child's handlers are in place: the module's time starts
    kTrameFinModule = 'Q',   // the module ended the run itself, told in these words (status 3)
    kTrameFin = 'F',         // the entry returned: result, objects, bytes, the text's size
    kTrameTexte = 'I'        // a piece of the host's text, after the end frame
};

// Fields written one after the other into a string.
class Encodeur {
public:
    Encodeur& texte(const char* octets, std::size_t n);
    Encodeur& texte(const std::string& t) { return texte(t.data(), t.size()); }
    Encodeur& nombre(long long n);
    const std::string& octets() const { return octets_; }

private:
    std::string octets_;
};

// Fields read back in the same order; every read fails once one has.
class Decodeur {
public:
    Decodeur(const char* octets, std::size_t n) : p_(octets), fin_(octets + n) {}
    explicit Decodeur(const std::string& t) : Decodeur(t.data(), t.size()) {}
    bool texte(std::string* t);
    bool nombre(long long* n);
    bool nombre(long* n);
    bool nombre(std::uint64_t* n);
    // True when every field was read and nothing is left.
    bool fini() const { return bon_ && p_ == fin_; }

private:
    const char* p_;
    const char* fin_;
    bool bon_ = true;
};

// A request's record: kTrameRequete, kTrameLimite, kTrameRepetition,
// kTrameCouverture and kTrameNote carry one line of text.
struct MessageLigne {
    std::string ligne;
};
std::string encode(const MessageLigne& m);
bool decode(const std::string& octets, MessageLigne* m);
// The same into a buffer of the caller's, allocating nothing (kTrameAcces,
// from the fault handlers): the size written, 0 when it does not fit.
std::size_t encode_ligne(const char* ligne, char* tampon, std::size_t taille);

// kTrameErreur: why the module could not run; kTrameFinModule: the verdict
// in words. kTrameCharge, kTrameRefus and kTramePret carry nothing.
typedef MessageLigne MessageErreur;

// kTrameViolation: the request's number, the rule it broke, its record.
struct MessageViolation {
    long numero = 0;
    std::string violation, ligne;
};
std::string encode(const MessageViolation& m);
bool decode(const std::string& octets, MessageViolation* m);

// kTramePlantage, kTrameProvisoire, kTrameSonde, kTrameAppel: what, where
// (empty: unknown), after which request. Its encoder writes into a buffer of
// the caller's and allocates nothing: the fault handlers call it. The size
// written, or 0 when it does not fit.
struct MessageLieu {
    std::string quoi, ou;
    long apres = 0;
};
std::size_t encode_lieu(const char* quoi, const char* ou, long apres, char* tampon, std::size_t taille);
bool decode(const std::string& octets, MessageLieu* m);

// kTrameTrop: the selector; kTrameTour: the run's number; kTrameTardive: the
// request's number.
struct MessageNombre {
    long valeur = 0;
};
std::string encode(const MessageNombre& m);
bool decode(const std::string& octets, MessageNombre* m);

// kTrameInutilisee: the answers file's line and its selector.
struct MessageInutilisee {
    long ligne = 0, selecteur = 0;
};
std::string encode(const MessageInutilisee& m);
bool decode(const std::string& octets, MessageInutilisee* m);

// kTrameBloc: a block left unreleased.
struct MessageBloc {
    std::string genre;
    long taille = 0;
    std::string fabrique, appelant;
    long apres = 0;
};
std::string encode(const MessageBloc& m);
bool decode(const std::string& octets, MessageBloc* m);

// kTrameEtat: the process state that the run changed.
struct MessageEtat {
    std::string quoi, avant, apres;
};
std::string encode(const MessageEtat& m);
bool decode(const std::string& octets, MessageEtat* m);

// kTrameFinTour: a run before the last returned.
struct MessageFinTour {
    long tour = 0, resultat = 0, objets = 0, octets = 0;
};
std::string encode(const MessageFinTour& m);
bool decode(const std::string& octets, MessageFinTour* m);

// kTrameEcart: the first request that differs, and its record.
struct MessageEcart {
    std::string ecart, ligne;
};
std::string encode(const MessageEcart& m);
bool decode(const std::string& octets, MessageEcart* m);

// kTrameFin: the entry's result, the objects and bytes left, and the size of
// the host's text, which follows in kTrameTexte frames of raw bytes.
struct MessageFin {
    long resultat = 0, objets = 0, octets = 0;
    std::uint64_t taille_texte = 0;
};
std::string encode(const MessageFin& m);
bool decode(const std::string& octets, MessageFin* m);

}  // namespace passerelle_hote

#endif
