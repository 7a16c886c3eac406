// The import check's report: each name the module takes from passerelle with
// the declaration it stands for, and each library that cannot be found.
#include "module.h"

#include <cstring>

namespace passerelle_hote {

namespace {

// verifie_module drives the report: analyse_module fills an Analyse, compte_manques turns it into
// one number, and the two liste_ functions print its entries. That number decides whether the
// "cannot run" line appears, what the closing line says and what the caller gets back. With `tout`
// false and nothing missing, nothing is printed.
struct Declaration {
    const char* nom;
    const char* declaration;
};

const Declaration declarations[] = {
#include "declarations.inc"
};

}  // namespace

// A linear search where the first entry of that name wins. The pointer returned belongs to the
// static table, so callers don't free it; nullptr means the name isn't in the table.
const char* declaration_de(const std::string& nom) {
    for (const Declaration& d : declarations)
        if (nom == d.nom) return d.declaration;
    return nullptr;
}

bool verifie_module(const std::string& chemin, std::FILE* sortie, bool tout) {
    Analyse a;
    if (!analyse_module(chemin, &a)) {
        std::fprintf(sortie, "passerelle-hote: %s: %s\n", chemin.c_str(), a.erreur.c_str());
        return false;
    }
    long manques = 0;
    if (tout) std::fprintf(sortie, "%s imports from %s:\n", chemin.c_str(), a.passerelle.c_str());
    for (const Import& i : a.imports) {
        const char* d = declaration_de(i.nom);
        if (!i.resolu) ++manques;
        if (tout || !i.resolu)
            std::fprintf(sortie, "  %-8s %s\n           %s\n", i.resolu ? "ok" : "MISSING", i.nom.c_str(),
                         d ? d : "(not declared by passerelle.h)");
    }
    for (const std::string& n : a.non_resolus) {
        ++manques;
        const char* d = declaration_de(n);
        std::fprintf(sortie, "  MISSING  %s\n           %s%s\n", n.c_str(), d ? d : "(not declared by passerelle.h)",
                     "; none of the libraries it needs provides it");
    }
    if (tout) std::fprintf(sortie, "libraries it needs:\n");
    for (const Bibliotheque& b : a.bibliotheques) {
        if (b.ou.empty()) ++manques;
        if (tout || b.ou.empty())
            std::fprintf(sortie, "  %-8s %s%s\n", b.ou.empty() ? "MISSING" : "ok", b.nom.c_str(),
                         b.ou.empty() ? "  (neither a system library nor beside the module)"
                                      : (b.systeme ? "  (system)" : ("  " + b.ou).c_str()));
    }
    if (tout || manques)
        std::fprintf(sortie, "%s: %s\n", chemin.c_str(),
                     manques ? (std::to_string(manques) + " unresolved").c_str() : "everything resolves");
    return manques == 0;
}

}  // namespace passerelle_hote
