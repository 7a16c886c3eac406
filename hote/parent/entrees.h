// The run's input files (--text, --answers, --replay) as the parent hands them
// on: one that can be read only once (a pipe, a FIFO, <(...)) is read here,
// once, into a file of the run's own, which the checks and every child then
// read; messages still name it as the user did.
#ifndef PASSERELLE_HOTE_ENTREES_H
#define PASSERELLE_HOTE_ENTREES_H

#include "simulateur.h"

#include <string>
#include <utility>
#include <vector>

namespace passerelle_hote {

class Entrees {
public:
    Entrees() = default;
    Entrees(const Entrees&) = delete;
    Entrees& operator=(const Entrees&) = delete;
    // Removes the copies.
    ~Entrees();
    // Replaces in *o each input that is no ordinary file by its copy; false
    // after saying why on standard error.
    bool copie(Options* o);

private:
    std::vector<std::string> copies_;
};

// What the user called the file that the run reads at chemin.
const std::string& nom_donne(const Options& o, const std::string& chemin);

// System calls (entrees_<platform>.cpp): whether a path is an ordinary file
// of a disk, which can be read again; a new file of the run's own holding
// these bytes, empty on failure.
bool fichier_ordinaire(const std::string& chemin);
std::string fichier_temporaire(const std::string& contenu);

}  // namespace passerelle_hote

#endif
