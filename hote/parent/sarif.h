// The SARIF 2.1.0 report (--sarif): every fault of a run as a result, with
// the rule it breaks, its message and, where the module's debug information
// gives one, its source file and line, for code-review tools to show.
#ifndef PASSERELLE_HOTE_SARIF_H
#define PASSERELLE_HOTE_SARIF_H

#include <string>
#include <vector>

namespace passerelle_hote {

struct ResultatSarif {
    std::string regle;    // one of the rules that ecrit_sarif describes
    std::string message;  // in plain words
    std::string lieu;     // "module+0x0000abcd" (its chain after '|'), or empty
    bool retour = false;  // the place is a return address (a call)
};

// The rules a result may name.
extern const char* const kReglesSarif[];
extern const std::size_t kNbReglesSarif;

// The report's text. The source files are given relative to the module's
// folder (module_absolu: the module's path, absolute), under the base
// "MODULEDIR" that the run defines.
std::string texte_sarif(const std::vector<ResultatSarif>& resultats, const std::string& module_absolu,
                        const std::string& version);
// Writes it; false after saying why.
bool ecrit_sarif(const std::string& chemin, const std::vector<ResultatSarif>& resultats,
                 const std::string& module_absolu, const std::string& version);

// A path made relative to a folder ('/' between components, "../" to go up);
// both absolute, with separators of either kind.
std::string chemin_relatif(const std::string& chemin, const std::string& dossier);

}  // namespace passerelle_hote

#endif
