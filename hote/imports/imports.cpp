// The import check's report: each name the module takes from passerelle with
// the declaration it stands for, and each library that cannot be found.
#include "module.h"

#include <cstring>

namespace passerelle_hote {

namespace {

struct Declaration {
    const char* nom;
    const char* declaration;
};

const Declaration declarations[] = {
#include "declarations.inc"
};

}  // namespace

const char* declaration_de(const std::string& nom) {
    for (const Declaration& d : declarations)
        if (nom == d.nom) return d.declaration;
    return nullptr;
}

const char* declaration_de(const char* nom) {
    for (const Declaration& d : declarations)
        if (std::strcmp(nom, d.nom) == 0) return d.declaration;
    return nullptr;
}

namespace {

const char kNonDeclare[] = "(not declared by passerelle.h)";

std::string raison(const Bibliotheque& b) {
    if (!b.pourquoi.empty()) return "  (" + b.pourquoi + ")";
    return std::string("  (neither a system library nor beside the module") + (b.par.empty() ? "" : ", needed by ") +
           b.par + ")";
}

// The first thing that stops the module from loading, for the first line.
std::string premier_manque(const Analyse& a) {
    for (const Bibliotheque& b : a.bibliotheques)
        if (b.ou.empty()) return b.nom + " cannot be found" + (b.par.empty() ? "" : " (needed by " + b.par + ")");
    for (const Import& i : a.imports)
        if (!i.resolu) return i.nom + " is not exported by " + a.passerelle;
    if (!a.non_resolus.empty()) return a.non_resolus[0] + " is provided by none of the libraries it needs";
    if (!a.absents_systeme.empty())
        return a.absents_systeme[0].second + " is not exported by " + a.absents_systeme[0].first;
    return std::string();
}

long compte_manques(const Analyse& a) {
    long manques = static_cast<long>(a.non_resolus.size()) + static_cast<long>(a.absents_systeme.size());
    if (a.passerelle_trouvee)
        for (const Import& i : a.imports) manques += i.resolu ? 0 : 1;
    for (const Bibliotheque& b : a.bibliotheques) manques += b.ou.empty() ? 1 : 0;
    return manques;
}

void liste_imports(const Analyse& a, std::FILE* sortie, bool tout) {
    for (const Import& i : a.imports) {
        const char* d = declaration_de(i.nom);
        if (tout || !i.resolu)
            std::fprintf(sortie, "  %-8s %s\n           %s\n", i.resolu ? "ok" : "MISSING", i.nom.c_str(),
                         d ? d : kNonDeclare);
    }
    for (const auto& n : a.absents_systeme)
        std::fprintf(sortie, "  MISSING  %s  (not exported by %s, a system library)\n", n.second.c_str(),
                     n.first.c_str());
    for (const std::string& n : a.non_resolus) {
        const char* d = declaration_de(n);
        std::fprintf(sortie, "  MISSING  %s\n           %s%s\n", n.c_str(), d ? d : kNonDeclare,
                     "; none of the libraries it needs provides it");
    }
}

void liste_bibliotheques(const Analyse& a, std::FILE* sortie, bool tout) {
    for (const Bibliotheque& b : a.bibliotheques)
        if (tout || b.ou.empty())
            std::fprintf(sortie, "  %-8s %s%s\n", b.ou.empty() ? "MISSING" : "ok", b.nom.c_str(),
                         b.ou.empty() ? raison(b).c_str() : (b.systeme ? "  (system)" : ("  " + b.ou).c_str()));
}

}  // namespace

bool verifie_module(const std::string& chemin, std::FILE* sortie, bool tout) {
    Analyse a;
    if (!analyse_module(chemin, &a)) {
        std::fprintf(sortie, "passerelle-hote: %s: %s\n", chemin.c_str(), a.erreur.c_str());
        return false;
    }
    const long manques = compte_manques(a);
    if (manques)
        std::fprintf(sortie, "passerelle-hote: %s cannot run: %s\n", chemin.c_str(), premier_manque(a).c_str());
    if (tout) std::fprintf(sortie, "%s imports from %s:\n", chemin.c_str(), a.passerelle.c_str());
    // Without passerelle itself every name it would give is missing: the
    // check before a run names the library alone.
    if (tout || a.passerelle_trouvee) liste_imports(a, sortie, tout);
    if (tout) std::fprintf(sortie, "libraries it needs:\n");
    liste_bibliotheques(a, sortie, tout);
    if (tout || manques)
        std::fprintf(sortie, "%s: %s\n", chemin.c_str(),
                     manques ? (std::to_string(manques) + " unresolved").c_str() : "everything resolves");
    return manques == 0;
}

}  // namespace passerelle_hote
