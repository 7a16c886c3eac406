// What the child follows of a run besides the trace: --replay's session and
// its first difference, --coverage's counts.
#ifndef PASSERELLE_HOTE_SUIVI_H
#define PASSERELLE_HOTE_SUIVI_H

#include <map>
#include <memory>
#include <string>

#include "passerelle_hote.h"
#include "rejeu.h"
#include "simulateur.h"

namespace passerelle_hote {

class Suivi {
public:
    explicit Suivi(const Options& o) : o_(o) {}
    // Before the module is loaded, and before each run of --repeat with its
    // new host: the session's answers from its start; false with the reason.
    bool prepare(Hote* hote, std::string* erreur);
    // Once the module is loaded, before its entry: its imports counted.
    void arme(const void* entree);
    // After each request's record, under the host's lock.
    void apres(const Requete& r);
    // When a run of --repeat but the last ended: the session's end checked.
    void fin_de_tour(long derniere);
    // When the entry returned, before the end frame.
    void termine(long derniere);

private:
    void envoie_ecart();

    const Options& o_;
    std::unique_ptr<Rejeu> rejeu_;
    std::string ecart_;  // a difference goes out after the request's own record
    bool couverture_ = false;
    std::map<std::pair<long, std::string>, long> requetes_;
};

}  // namespace passerelle_hote

#endif
