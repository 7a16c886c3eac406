// passerelle_hote: a simulated host for running and testing a client module
// without the real host application.
//
// The host holds a text and answers every request simply: 1009 appends its
// bytes to the text, 1026 copies from the text, the requests that add an
// element answer a running element number, 1027 answers the number of
// attachments (the answers given for 1028), and every other answer is 0
// unless an answer was queued for its selector. Every request is recorded,
// decoded by the selector table, and checked: a request that breaks the
// protocol is recorded with its violation and answered with 0, never read
// past an address that cannot be read.
#ifndef PASSERELLE_HOTE_H
#define PASSERELLE_HOTE_H

#include "passerelle.h"
#include "passerelle_selecteurs.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace passerelle_hote {

// One request as the host saw it.
struct Requete {
    long numero = 0;  // 1 for the first request
    long selecteur = 0;
    const char* nom_export = nullptr;  // null for a selector that is never sent
    unsigned long bloc = 0;            // the block's address (0: none)
    bool emplacements_lus = false;     // the block could be read
    long emplacements[10] = {};        // as they arrived
    bool avec_texte = false;           // 1002 and 1009 carry a text
    std::string texte;                 // bounded to limite_texte bytes
    bool texte_coupe = false;          // the text was longer than shown
    bool avec_reponse = false;         // slot 0 was read back after the call
    long reponse = 0;
    bool avec_emplacement1 = false;  // 1028: slot 1 after the call
    long emplacement1 = 0;
    std::string violation;  // empty when the request was sound
};

// The system's last error (GetLastError, errno) that the module reads once
// the host's callback returns: as the host's work leaves it, as it was when
// the callback was called, or a value given.
enum class ErreurApres { Laissee, Gardee, Donnee };

// What an answer line queues for a selector.
struct Reponse {
    long valeur = 0;
    bool avec_emplacement1 = false;
    long emplacement1 = 0;
    long ligne = 0;  // its line in the answers file (0: queued by hand)
    // Set by an answerer (repond_avec) alone: the last error, and the
    // callback's own result (0 unless given), which the requests that read
    // nothing back return.
    ErreurApres erreur_apres = ErreurApres::Laissee;
    unsigned long erreur = 0;  // for Donnee
    bool avec_resultat = false;
    long resultat = 0;
};

// An answer that no request took.
struct ReponseInutilisee {
    long selecteur;
    Reponse reponse;
};

// The most bytes of a request's text that a record keeps.
constexpr std::size_t limite_texte = 1024;

// The requests that a Hote answers before it takes its module for one that
// does not stop.
constexpr long kLimiteRequetes = 1000000;

class Hote {
public:
    explicit Hote(std::string texte = std::string());
    ~Hote();
    Hote(const Hote&) = delete;
    Hote& operator=(const Hote&) = delete;

    // Queues an answer for the next request of that selector; queued answers
    // are used in order, then the default answer.
    void ajoute_reponse(long selecteur, const Reponse& reponse);
    // Reads lines "SELECTOR ANSWER [SLOT1]" ('#' starts a comment): numbers
    // in decimal (leading zeros allowed) or in hex after 0x, 32-bit values,
    // selectors that the library sends. False on a malformed line, with
    // "line N: why" in *erreur, or "FICHIER:N: why" when fichier is given.
    bool lit_reponses(std::istream& entree, std::string* erreur, const std::string& fichier = std::string());
    // The queued answers that no request has taken, in selector order.
    std::vector<ReponseInutilisee> reponses_inutilisees() const;

    // The handle that a client module takes as its first argument.
    TParametres** poignee() { return &bloc_hote_; }

    const std::string& texte() const { return texte_; }
    const std::vector<Requete>& requetes() const { return requetes_; }
    long nb_violations() const { return nb_violations_; }
    // The number of the request being answered or last answered (0: none).
    long dernier_numero() const { return numero_.load(); }
    // Called with each request once it has been answered.
    void observe(std::function<void(const Requete&)> observateur) { observateur_ = std::move(observateur); }
    // Given each request before its answer is written, under the host's
    // lock (bloc null when it is not answered, a violation): may change the
    // answer, slot 1, the host's text and the last error that the callback
    // leaves. A recorded session's answers.
    using Repondeur = std::function<void(Requete&, TParametres* bloc, std::string& texte, Reponse& reponse)>;
    void repond_avec(Repondeur repondeur) { repondeur_ = std::move(repondeur); }
    // Keeps no record in requetes() (the observer still sees each one).
    void sans_historique() { historique_ = false; }
    // Serves 1026 windows of at most `octets` bytes (0: as many as the
    // buffer takes), as a host may: a module reads on until a window of 0.
    void fenetre_max(long octets) { fenetre_ = octets; }
    // The request past `nombre` (0: no bound) ends the process with status 1
    // after a line on standard error that says so: a module that loops fails
    // its test there. kLimiteRequetes at first.
    void limite_requetes(long nombre) { limite_requetes_ = nombre; }

    // The callback that slot 9 of the host's block holds. Requests from
    // several threads are answered one at a time. A context value that is
    // not a host's is a violation, recorded by the host made last.
    static long PASSERELLE_CDECL Rappel(long contexte, long selecteur, TParametres* bloc);

private:
    void traite(long selecteur, TParametres* bloc, const long* contexte_faux);
    void repond(Requete& r, const Selecteur& s, TParametres* bloc);
    bool prochaine_reponse(long selecteur, Reponse* reponse);

    TParametres hote_{};
    TParametres* bloc_hote_ = &hote_;
    std::string texte_;
    std::map<long, std::vector<Reponse>> reponses_;
    std::map<long, std::size_t> reponses_prises_;
    std::vector<Requete> requetes_;
    std::atomic<long> numero_{0};
    std::mutex verrou_;
    long elements_ = 0;
    long nb_violations_ = 0;
    bool historique_ = true;
    long fenetre_ = 0;
    long limite_requetes_ = kLimiteRequetes;
    std::function<void(const Requete&)> observateur_;
    Repondeur repondeur_;
};

// A record as one readable line, and as one JSON object (no newline).
std::string ligne_lisible(const Requete& r);
std::string ligne_json(const Requete& r);
// A JSON string literal; bytes from 0x80 up are read as Latin-1.
std::string chaine_json(const std::string& octets);
// The bytes with C escapes for what is not printable ASCII.
std::string chaine_lisible(const std::string& octets);

// Copies n bytes when the source can be read and the destination written,
// testing both first; false, copying nothing that faults, otherwise.
bool copie_sure(void* destination, const void* source, std::size_t n);
// True when n bytes from source can be read; nothing is allocated.
bool lisible(const void* source, std::size_t n);

}  // namespace passerelle_hote

#endif  // PASSERELLE_HOTE_H
