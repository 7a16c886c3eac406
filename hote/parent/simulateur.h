// The simulator's command line and its two processes: the parent, which
// keeps the clock and writes every report, and the child, which loads the
// module and sends what it sees through a pipe.
#ifndef PASSERELLE_HOTE_SIMULATEUR_H
#define PASSERELLE_HOTE_SIMULATEUR_H

#include <string>
#include <utility>
#include <vector>

namespace passerelle_hote {

struct Options {
    std::string entree = "ModuleMain";
    std::string texte, reponses, trace, junit, module;
    std::string sarif;              // --sarif FILE
    std::string rejeu;              // --replay SESSION
    std::string nom;                // --name: the run's name in the JUnit report
    std::string enregistre;         // --record FILE: the run's session, in the recording build's format
    long session_rejeu = 1;         // --session N: which module session of the file
    std::vector<std::string> diff;  // --diff A B
    bool couverture = false;        // --coverage
    bool json = false, imports = false, verification = false;
    bool aide = false, version = false;
    long delai = 60;              // --timeout, in seconds (0: none)
    long max_requetes = 1000000;  // --max-requests
    long fenetres = 0;            // --windows: the most bytes of a 1026 window (0: the buffer's)
    long repetitions = 1;         // --repeat: runs of the entry in one process
    bool recharge = false;        // --reload: the module loaded again between runs
    long graine = -1;             // --fuzz SEED: runs with drawn answers (-1: none)
    long essais = 100;            // --runs
    long budget = 0;              // --budget: --fuzz's seconds in all (0: none)
    bool silencieux = false;      // a fuzzed run: no line on standard error
    // Inputs read once and copied by the parent: (the copy, the path given).
    std::vector<std::pair<std::string, std::string>> copies;
    // The child's own: the pipe to the parent and the probe's name.
    bool enfant = false;
    std::string canal, sonde;
};

// The run's statuses.
constexpr int kStatutPropre = 0;
constexpr int kStatutFautes = 1;
constexpr int kStatutImpossible = 2;
constexpr int kStatutPlantage = 3;
constexpr int kStatutInacheve = 4;

// Reads the command line; false with the reason.
bool lit_options(const std::vector<std::string>& arguments, Options* o, std::string* erreur);

// The command line that gives these options back, the module last: what
// the child is started with, and what a reproducer prints.
std::vector<std::string> arguments_de(const Options& o);

// The parent: starts the child with the options' command line and reports;
// the status of the run.
// *requetes, when given, takes the number of requests that the run sent.
int execute_parent(const Options& o, long* requetes = nullptr);
// The child: loads and runs the module; what it sees goes to the parent.
int execute_enfant(const Options& o);
// --diff A B: the status (0 the same, 1 they differ, 2 a file cannot be read).
int execute_diff(const std::string& a, const std::string& b);
// --fuzz: runs with the host's answers drawn from the seed; each failing run
// with the command that reproduces it and a reduced answers file. The worst
// status.
int execute_fuzz(const Options& o);

}  // namespace passerelle_hote

#endif
