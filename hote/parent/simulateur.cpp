// passerelle-hote: runs a client module without the host application, prints
// every request it sends, decoded, and checks each against the protocol. The
// module runs in a child process of the simulator's own executable, so that
// nothing it does to its process stops the report.
#include "simulateur.h"
#include "entrees.h"
#include "module.h"
#include "passerelle.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using passerelle_hote::Options;

namespace {

// Turns the command line into one mode of the program and returns that mode's exit status. Help
// and version need no module and are answered at once; the child process, the comparison and the
// import check follow, each returning directly. Only the fuzzing and ordinary runs get as far as
// the copying of inputs, which has to precede them. The options are filled once by lit_options and
// then passed to whichever mode is chosen.
const char usage[] =
    "usage: passerelle-hote [OPTION]... MODULE\n"
    "       passerelle-hote --check MODULE\n"
    "       passerelle-hote --diff A B\n"
    "Runs a client module of passerelle with a simulated host, prints every request it sends, decoded, and\n"
    "checks each one against the protocol.\n"
    "\n"
    "  --entry NAME         the entry to call (ModuleMain)\n"
    "  --text FILE          the host's text (empty without it)\n"
    "  --answers FILE       queued answers: lines SELECTOR ANSWER [SLOT1]\n"
    "  --json               one JSON object per line, the end record last\n"
    "  --trace FILE         the trace to FILE instead of standard output\n"
    "  --verify             against passerelle's checking build: the library's limits are checked too\n"
    "  --timeout SECONDS    stop a run that lasts longer (60; 0: no limit)\n"
    "  --max-requests N     stop a module that sends more requests (1000000; 0: no limit)\n"
    "  --windows N          serve text windows (1026) of at most N bytes, as a host may\n"
    "  --repeat N           run the entry N times in one process, each with a fresh host\n"
    "  --reload             with --repeat: unload the module and passerelle and load them again between runs\n"
    "  --fuzz SEED          runs with the host's answers drawn from SEED; each failing one with its command\n"
    "                       and a reduced answers file (fuzz-SEED-RUN.txt, fuzz-SEED-RUN-reduced.txt)\n"
    "  --runs N             with --fuzz: the number of runs (100)\n"
    "  --budget SECONDS     with --fuzz: start no run after that many seconds in all\n"
    "  --junit FILE         a JUnit XML report, one test case per check\n"
    "  --sarif FILE         a SARIF 2.1.0 report, one result per fault, placed on its source line\n"
    "  --name NAME          the report's suite name (the module's file name)\n"
    "  --replay SESSION     answer as the recorded session says, and tell the first request that differs\n"
    "  --record FILE        write the run's session to FILE, as the recording build records one in a host\n"
    "  --session N          the module session of the SESSION file to replay (1)\n"
    "  --coverage           at the end, the imports and the requests that the run used, and those it did not\n"
    "  --check              list what the module imports and whether it all resolves\n"
    "  --diff A B           compare two JSON traces or sessions, addresses masked (0 the same, 1 they differ)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 the entry returned, no violation, nothing left unreleased; 1 it returned with protocol\n"
    "violations, limits broken (--verify), memory left unreleased or the process state changed; 2 it could\n"
    "not run (command line, input file, module that cannot be loaded); 3 the module crashed or ended the\n"
    "process; 4 it did not finish (--timeout or --max-requests).\n";

}  // namespace

int main(int argc, char** argv) {
    // Placed before every branch that prints, the command-line error included.
    passerelle_hote::sorties_binaires();
    const std::vector<std::string> arguments = passerelle_hote::arguments_du_programme(argc, argv);
    Options o;
    std::string erreur;
    // The reason and the usage go to standard error, so a caller that reads the trace from
    // standard output gets none of this text.
    if (!passerelle_hote::lit_options(arguments, &o, &erreur)) {
        std::fprintf(stderr, "passerelle-hote: %s\n%s", erreur.c_str(), usage);
        return passerelle_hote::kStatutImpossible;
    }
    // Looked at only once the whole command line has been accepted: --help beside an option that
    // lit_options refuses ends in the error above, with status 2.
    if (o.aide) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (o.version) {
        std::printf("passerelle-hote %s\n", PASSERELLE_VERSION_TEXTE);
        return 0;
    }
    // The parent starts this same executable, so the child comes through main as well. It must
    // leave here: further down it would copy the inputs again and act as a parent itself, starting
    // another child.
    if (o.enfant) return passerelle_hote::execute_enfant(o);
    // A non-empty list must hold both paths, as the second is read without a test.
    if (!o.diff.empty()) return passerelle_hote::execute_diff(o.diff[0], o.diff[1]);
    if (o.imports) return passerelle_hote::verifie_module(o.module, stdout, true) ? 0 : 2;
    // An input that can be read once is read here, for every run.
    passerelle_hote::Entrees entrees;
    // copie takes the options by address and must come before the runs: a pipe given as an input
    // file would have nothing left for a second reading. entrees is local to main, so it lives
    // until the run or the fuzzing below has returned.
    if (!entrees.copie(&o)) return passerelle_hote::kStatutImpossible;
    // -1 stands for no fuzzing, which leaves 0 usable as a seed.
    if (o.graine >= 0) return passerelle_hote::execute_fuzz(o);
    return passerelle_hote::execute_parent(o);
}
