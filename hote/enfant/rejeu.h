// --replay: the simulated host answers each request as a recorded session
// says, and holds each request against the recorded one.
#ifndef PASSERELLE_HOTE_REJEU_H
#define PASSERELLE_HOTE_REJEU_H

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "passerelle_hote.h"
#include "session.h"

namespace passerelle_hote {

class Rejeu {
public:
    // Replays module session `numero` (from 1) of the file; signale is
    // given the first difference found, once.
    Rejeu(Session session, std::size_t numero, std::function<void(const std::string&)> signale);

    // For Hote::repond_avec: called under the host's lock with each request
    // (bloc null when the request was not answered, a violation).
    void repond(Requete& r, TParametres* bloc, std::string& texte, Reponse& reponse);
    // After the entry returned: the session's requests that none took.
    void termine(long derniere);
    bool ecart() const { return ecart_; }
    // A new run (--repeat): the session from its start, its first
    // difference told again.
    void recommence();

private:
    void signale(const std::string& quoi);
    // The recorded thread that a running thread takes at its first request.
    std::size_t apparie(const Requete& r);
    bool reste_un_fil() const;
    // The recorded thread of the running thread that sends r.
    std::size_t fil_de(const Requete& r);

    Session session_;
    // The session's threads in the order of their first request, each with
    // its requests in the order it sent them.
    std::vector<std::vector<const RequeteSession*>> fils_;
    std::map<std::thread::id, std::size_t> correspondance_;  // a running thread -> its recorded one
    std::vector<std::size_t> suivantes_;                     // each recorded thread's next request
    std::vector<bool> pris_;                                 // each recorded thread, once a running one took it
    std::function<void(const std::string&)> signale_;
    bool ecart_ = false;
};

// The session that --replay and --session name, checked: false with
// "FILE:LINE: why" (or "FILE: why").
bool lit_session_rejeu(const std::string& chemin, long numero, Session* session, std::string* erreur,
                       const std::string& nom = std::string());

// A recorded request as the readable trace shows it.
std::string decrit(const RequeteSession& q);

}  // namespace passerelle_hote

#endif
