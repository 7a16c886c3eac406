// passerelle-hote: runs a client module without the host application, prints
// every request it sends, decoded, and checks each against the protocol.
//
//   passerelle-hote [--entry NAME] [--text FILE] [--answers FILE] [--json] [--trace FILE] [--verify] MODULE
//   passerelle-hote --check MODULE
//
// With --verify the module runs against passerelle's checking build, and
// every limit of the library that it breaks is a record of the trace, where
// it happened.
//
// Exit status: 0 the module ran and no violation was seen; 1 it ran with
// violations (or left memory unreleased, or broke a limit of the library); 2
// it could not be loaded; 3 it crashed.
#include "module.h"
#include "passerelle_hote.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

using passerelle_hote::chaine_json;
using passerelle_hote::ChangeRapport;
using passerelle_hote::EntreeModule;
using passerelle_hote::Hote;
using passerelle_hote::Requete;

namespace {

const char usage[] =
    "usage: passerelle-hote [--entry NAME] [--text FILE] [--answers FILE] [--json] [--trace FILE] [--verify] MODULE\n"
    "       passerelle-hote --check MODULE\n";

struct Options {
    std::string entree = "ModuleMain";
    std::string texte, reponses, trace, module;
    bool json = false, imports = false, verification = false;
};

bool lit_options(int argc, char** argv, Options* o) {
    const struct {
        const char* nom;
        std::string Options::*cible;
    } avec_valeur[] = {{"--entry", &Options::entree},
                       {"--text", &Options::texte},
                       {"--answers", &Options::reponses},
                       {"--trace", &Options::trace}};
    const struct {
        const char* nom;
        bool Options::*cible;
    } drapeaux[] = {{"--json", &Options::json}, {"--check", &Options::imports}, {"--verify", &Options::verification}};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        bool connue = false;
        for (const auto& v : avec_valeur)
            if (a == v.nom) {
                if (i + 1 >= argc) return false;
                o->*v.cible = argv[++i];
                connue = true;
            }
        for (const auto& d : drapeaux)
            if (a == d.nom) o->*d.cible = connue = true;
        if (connue) continue;
        if ((!a.empty() && a[0] == '-') || !o->module.empty()) return false;
        o->module = a;
    }
    return !o->module.empty();
}

// Each report of the checking build, as a record of the trace after the
// request last answered.
struct Limites {
    std::FILE* trace;
    bool json;
    const Hote* hote;
    long nombre = 0;
};

void PASSERELLE_CDECL recoit_violation(void* contexte, const TViolation* v) {
    auto* l = static_cast<Limites*>(contexte);
    ++l->nombre;
    char appelant[300];
    std::snprintf(appelant, sizeof appelant, "%s+0x%08lx", v->Module, v->Decalage);
    if (l->json) {
        std::fprintf(l->trace,
                     "{\"violation\": %s, \"export\": %s, \"argument\": %s, \"caller\": %s, \"after\": %ld}\n",
                     chaine_json(v->Limite).c_str(), chaine_json(v->Export).c_str(), chaine_json(v->Argument).c_str(),
                     chaine_json(appelant).c_str(), l->hote->dernier_numero());
    } else {
        std::fprintf(l->trace, "!! after #%ld: %s, %s: %s (called from %s)\n", l->hote->dernier_numero(), v->Export,
                     v->Argument, v->Limite, appelant);
    }
    std::fflush(l->trace);
}

// Reads the text and the answers into the host; false after saying why.
bool prepare_hote(const Options& o, std::unique_ptr<Hote>* hote) {
    std::string texte;
    if (!o.texte.empty() && !passerelle_hote::lit_fichier(o.texte, &texte)) {
        std::fprintf(stderr, "passerelle-hote: cannot read the text %s\n", o.texte.c_str());
        return false;
    }
    hote->reset(new Hote(std::move(texte)));
    if (o.reponses.empty()) return true;
    std::ifstream f(o.reponses);
    std::string erreur;
    if (!f) {
        std::fprintf(stderr, "passerelle-hote: cannot read the answers %s\n", o.reponses.c_str());
        return false;
    }
    if (!(*hote)->lit_reponses(f, &erreur)) {
        std::fprintf(stderr, "passerelle-hote: %s: %s\n", o.reponses.c_str(), erreur.c_str());
        return false;
    }
    return true;
}

// Loads the checking build under --verify, then the module; false after
// saying why.
bool charge(const Options& o, Limites* limites, ChangeRapport* change_rapport, EntreeModule* entree) {
    std::string erreur;
    if (o.verification) {
        std::string chemin;
        if (!passerelle_hote::charge_verification(change_rapport, &chemin, &erreur)) {
            std::fprintf(stderr, "passerelle-hote: --verify: %s\n", erreur.c_str());
            return false;
        }
        (*change_rapport)(recoit_violation, limites);
    }
    if (!passerelle_hote::charge_module(o.module, o.entree, entree, &erreur)) {
        std::fprintf(stderr, "passerelle-hote: %s: %s\n", o.module.c_str(), erreur.c_str());
        return false;
    }
    return true;
}

// What the run ends with: the JSON end record, or the readable summary.
struct Fin {
    long resultat = 0, objets = 0, octets = 0;
};

void ecrit_fin(std::FILE* trace, const Options& o, const Hote& hote, const Fin& f, long limites) {
    if (o.json) {
        std::fprintf(
            trace,
            "{\"end\": true, \"result\": %ld, \"text\": %s, \"unreleased\": {\"objects\": %ld, \"bytes\": %ld}%s}\n",
            f.resultat, chaine_json(hote.texte()).c_str(), f.objets, f.octets,
            o.verification ? (", \"limits_broken\": " + std::to_string(limites)).c_str() : "");
        return;
    }
    std::fprintf(trace, "result: %ld\n", f.resultat);
    const std::string& t = hote.texte();
    std::fprintf(trace, "host text (%lu bytes):\n", static_cast<unsigned long>(t.size()));
    std::fwrite(t.data(), 1, t.size(), trace);
    if (!t.empty() && t.back() != '\n') std::fputc('\n', trace);
    if (f.objets == 0 && f.octets == 0)
        std::fprintf(trace, "nothing left unreleased\n");
    else
        std::fprintf(trace, "left unreleased: %ld memory objects, %ld bytes\n", f.objets, f.octets);
    std::fprintf(trace, "violations: %ld\n", hote.nb_violations());
    if (o.verification) std::fprintf(trace, "limits of the library broken: %ld\n", limites);
}

// Runs the module in this process; the exit status.
int execute(const Options& o, Hote& hote, std::FILE* trace) {
    // The check comes first, so that a module that cannot load is told by
    // its unresolved names rather than by a loader error.
    if (!passerelle_hote::verifie_module(o.module, stderr, false)) return 2;
    EntreeModule entree = nullptr;
    Limites limites{trace, o.json, &hote};
    ChangeRapport change_rapport = nullptr;
    if (!charge(o, &limites, &change_rapport, &entree)) return 2;

    // Each record is written and flushed as soon as it is answered: a crash
    // later keeps the trace up to it.
    hote.sans_historique();
    hote.observe([&](const Requete& r) {
        std::fprintf(trace, "%s\n", (o.json ? ligne_json(r) : ligne_lisible(r)).c_str());
        std::fflush(trace);
    });
    passerelle_hote::commence_comptes();
    passerelle_hote::arme_plantage(&hote);
    Fin f;
    f.resultat = entree(hote.poignee());
    passerelle_hote::restes(&f.objets, &f.octets);
    ecrit_fin(trace, o, hote, f, limites.nombre);
    std::fflush(trace);
    if (change_rapport) change_rapport(nullptr, nullptr);
    return hote.nb_violations() > 0 || limites.nombre > 0 || f.objets != 0 || f.octets != 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!lit_options(argc, argv, &o)) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (o.imports) return passerelle_hote::verifie_module(o.module, stdout, true) ? 0 : 2;

    std::unique_ptr<Hote> hote;
    if (!prepare_hote(o, &hote)) return 2;
    std::FILE* trace = stdout;
    if (!o.trace.empty() && !(trace = std::fopen(o.trace.c_str(), "w"))) {
        std::fprintf(stderr, "passerelle-hote: cannot write the trace %s\n", o.trace.c_str());
        return 2;
    }
    const int statut = execute(o, *hote, trace);
    if (trace != stdout) std::fclose(trace);
    return statut;
}
