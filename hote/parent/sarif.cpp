// The SARIF 2.1.0 report: one run, the simulator as its tool with the rules
// it checks, one result per fault.
#include "sarif.h"

#include "passerelle_hote.h"
#include "symboles.h"

#include <cstdio>

namespace passerelle_hote {

// Builds the whole report as one JSON string, then writes it in a single call. texte_sarif lists
// the rules from two parallel arrays and adds one result per fault, tied to its rule by name and
// by position in that array. emplacement supplies the location of a result that has a place, with
// its source path made relative to the module's folder. The run declares that same folder as
// MODULEDIR, so the two must be derived from the same path.
const char* const kReglesSarif[] = {"protocol-violation", "library-limit", "memory-leak",      "crash", "timeout",
                                    "max-requests",       "process-state", "replay-difference"};
// Counted here because the header declares the array without a size, so sizeof cannot be used on
// it elsewhere.
const std::size_t kNbReglesSarif = sizeof kReglesSarif / sizeof kReglesSarif[0];

namespace {

// In the order of kReglesSarif: the assertion below compares only the counts, so two swapped texts
// would still compile and describe the wrong rules.
const char* const kDescriptions[] = {"A request broke the host's protocol.",
                                     "A call broke a limit of the library that the checking build tests.",
                                     "Memory made through the library was left unreleased when the entry returned.",
                                     "The module crashed.",
                                     "The module did not finish within the time given.",
                                     "The module sent more requests than allowed.",
                                     "The module left the process state changed.",
                                     "A request differs from the recorded session."};
static_assert(sizeof kDescriptions / sizeof kDescriptions[0] == sizeof kReglesSarif / sizeof kReglesSarif[0],
              "one description per rule");

// A name that is not in the table gets 0, so its result appears under "protocol-violation" and the
// index stays within the rules listed.
std::size_t indice(const std::string& regle) {
    for (std::size_t i = 0; i < kNbReglesSarif; ++i)
        if (regle == kReglesSarif[i]) return i;
    return 0;
}

// Empty components are dropped: "/work//x/" and "\\work\\x" both give "work", "x". The vector
// starts with one empty string so that back() is valid from the first character.
std::vector<std::string> composants(const std::string& chemin) {
    std::vector<std::string> c(1);
    for (char x : chemin) {
        if (x == '/' || x == '\\') {
            if (!c.back().empty()) c.emplace_back();
        } else {
            c.back() += x;
        }
    }
    if (c.back().empty()) c.pop_back();
    return c;
}

// "file:///..." for an absolute folder, ended by '/'.
std::string uri_de_dossier(const std::string& dossier) {
    // "/work/x" and "Z:\\work\\x" alike: file:///work/x/, file:///Z:/work/x/.
    std::string u = "file:///";
    for (const std::string& x : composants(dossier)) u += x + "/";
    return u;
}

// The fragment starts with a comma because it follows the message member; a result without a place
// adds nothing at all.
std::string emplacement(const ResultatSarif& r, const std::string& dossier) {
    if (r.lieu.empty()) return std::string();
    const Lieux l = lit_lieux(r.lieu);
    // A return address lies just after its call, possibly on a later source line, so symbole_de is
    // told which kind it gets.
    const Symbole s = symbole_de(l.premier, r.retour);
    std::string t = ", \"locations\": [{";
    // Without a line number only the logical location is written. The trailing comma is valid
    // because logicalLocations always follows.
    if (s.ligne > 0)
        t += "\"physicalLocation\": {\"artifactLocation\": {\"uri\": " +
             chaine_json(chemin_relatif(s.fichier, dossier)) +
             ", \"uriBaseId\": \"MODULEDIR\"}, \"region\": {\"startLine\": " + std::to_string(s.ligne) + "}}, ";
    t += "\"logicalLocations\": [{\"fullyQualifiedName\": " + chaine_json(l.premier);
    if (!s.fonction.empty()) t += ", \"name\": " + chaine_json(s.fonction);
    t += "}]}]";
    return t;
}

}  // namespace

// For "/work/src/a.cpp" and "/work/build", one component is shared, one "../" leaves "build", and
// the result is "../src/a.cpp". Components are compared byte for byte, case included.
std::string chemin_relatif(const std::string& chemin, const std::string& dossier) {
    const std::vector<std::string> a = composants(chemin), b = composants(dossier);
    std::size_t commun = 0;
    while (commun < a.size() && commun < b.size() && a[commun] == b[commun]) ++commun;
    std::string r;
    for (std::size_t i = commun; i < b.size(); ++i) r += "../";
    for (std::size_t i = commun; i < a.size(); ++i) r += a[i] + (i + 1 < a.size() ? "/" : "");
    return r;
}

std::string texte_sarif(const std::vector<ResultatSarif>& resultats, const std::string& module_absolu,
                        const std::string& version) {
    const std::string dossier = module_absolu.substr(0, module_absolu.find_last_of("/\\"));
    std::string t = "{\n  \"$schema\": \"https://json.schemastore.org/sarif-2.1.0.json\",\n  \"version\": \"2.1.0\",\n";
    t += "  \"runs\": [{\n    \"tool\": {\"driver\": {\"name\": \"passerelle-hote\", \"version\": " +
         chaine_json(version) + ", \"rules\": [";
    for (std::size_t i = 0; i < kNbReglesSarif; ++i)
        t += std::string(i ? ", " : "") + "{\"id\": \"" + kReglesSarif[i] +
             "\", \"shortDescription\": {\"text\": " + chaine_json(kDescriptions[i]) + "}}";
    t += "]}},\n    \"originalUriBaseIds\": {\"MODULEDIR\": {\"uri\": " + chaine_json(uri_de_dossier(dossier)) +
         "}},\n    \"artifacts\": [{\"location\": {\"uri\": " + chaine_json(nom_de_fichier(module_absolu)) +
         ", \"uriBaseId\": \"MODULEDIR\"}}],\n    \"results\": [";
    for (std::size_t i = 0; i < resultats.size(); ++i) {
        const ResultatSarif& r = resultats[i];
        const std::size_t n = indice(r.regle);
        // The name is taken from the table rather than from r.regle, so that ruleId and ruleIndex
        // agree even for an unlisted rule.
        t += std::string(i ? "," : "") + "\n      {\"ruleId\": \"" + kReglesSarif[n] +
             "\", \"ruleIndex\": " + std::to_string(n) +
             ", \"level\": \"error\", \"message\": {\"text\": " + chaine_json(r.message) + "}" +
             emplacement(r, dossier) + "}";
    }
    t += resultats.empty() ? "]\n  }]\n}\n" : "\n    ]\n  }]\n}\n";
    return t;
}

bool ecrit_sarif(const std::string& chemin, const std::vector<ResultatSarif>& resultats,
                 const std::string& module_absolu, const std::string& version) {
    // Binary mode keeps the line ends as written on Windows too; an existing report is replaced.
    std::FILE* f = std::fopen(chemin.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "passerelle-hote: cannot write the SARIF report %s\n", chemin.c_str());
        return false;
    }
    const std::string t = texte_sarif(resultats, module_absolu, version);
    const bool ecrit = std::fwrite(t.data(), 1, t.size(), f) == t.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // own result counts because buffered bytes may fail only then.
    return std::fclose(f) == 0 && ecrit;
}

}  // namespace passerelle_hote
