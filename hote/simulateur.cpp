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
#include <string>

using namespace passerelle_hote;

namespace {

const char usage[] =
    "usage: passerelle-hote [--entry NAME] [--text FILE] [--answers FILE] [--json] [--trace FILE] [--verify] MODULE\n"
    "       passerelle-hote --check MODULE\n";

struct Options {
    std::string entree = "ModuleMain";
    std::string texte, reponses, trace, module;
    bool json = false, verification = false, limites = false;
};

bool lit_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto valeur = [&](std::string* cible) {
            if (i + 1 >= argc) return false;
            *cible = argv[++i];
            return true;
        };
        if (a == "--entry") {
            if (!valeur(&o->entree)) return false;
        } else if (a == "--text") {
            if (!valeur(&o->texte)) return false;
        } else if (a == "--answers") {
            if (!valeur(&o->reponses)) return false;
        } else if (a == "--trace") {
            if (!valeur(&o->trace)) return false;
        } else if (a == "--json") {
            o->json = true;
        } else if (a == "--check") {
            o->verification = true;
        } else if (a == "--verify") {
            o->limites = true;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else if (o->module.empty()) {
            o->module = a;
        } else {
            return false;
        }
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

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!lit_options(argc, argv, &o)) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (o.verification) return verifie_module(o.module, stdout, true) ? 0 : 2;

    std::string texte;
    if (!o.texte.empty() && !lit_fichier(o.texte, &texte)) {
        std::fprintf(stderr, "passerelle-hote: cannot read the text %s\n", o.texte.c_str());
        return 2;
    }
    Hote hote(texte);
    if (!o.reponses.empty()) {
        std::ifstream f(o.reponses);
        std::string erreur;
        if (!f) {
            std::fprintf(stderr, "passerelle-hote: cannot read the answers %s\n", o.reponses.c_str());
            return 2;
        }
        if (!hote.lit_reponses(f, &erreur)) {
            std::fprintf(stderr, "passerelle-hote: %s: %s\n", o.reponses.c_str(), erreur.c_str());
            return 2;
        }
    }
    std::FILE* trace = stdout;
    if (!o.trace.empty() && !(trace = std::fopen(o.trace.c_str(), "w"))) {
        std::fprintf(stderr, "passerelle-hote: cannot write the trace %s\n", o.trace.c_str());
        return 2;
    }

    // The check comes first, so that a module that cannot load is told by
    // its unresolved names rather than by a loader error.
    if (!verifie_module(o.module, stderr, false)) return 2;
    EntreeModule entree = nullptr;
    std::string erreur;
    Limites limites{trace, o.json, &hote};
    ChangeRapport change_rapport = nullptr;
    if (o.limites) {
        std::string chemin;
        if (!charge_verification(&change_rapport, &chemin, &erreur)) {
            std::fprintf(stderr, "passerelle-hote: --verify: %s\n", erreur.c_str());
            return 2;
        }
        change_rapport(recoit_violation, &limites);
    }
    if (!charge_module(o.module, o.entree, &entree, &erreur)) {
        std::fprintf(stderr, "passerelle-hote: %s: %s\n", o.module.c_str(), erreur.c_str());
        return 2;
    }

    // Each record is written and flushed as soon as it is answered: a crash
    // later keeps the trace up to it.
    hote.sans_historique();
    hote.observe([&](const Requete& r) {
        std::fprintf(trace, "%s\n", (o.json ? ligne_json(r) : ligne_lisible(r)).c_str());
        std::fflush(trace);
    });
    commence_comptes();
    arme_plantage(&hote);
    long resultat = entree(hote.poignee());
    long objets = 0, octets = 0;
    restes(&objets, &octets);

    if (o.json) {
        std::fprintf(
            trace,
            "{\"end\": true, \"result\": %ld, \"text\": %s, \"unreleased\": {\"objects\": %ld, \"bytes\": %ld}%s}\n",
            resultat, chaine_json(hote.texte()).c_str(), objets, octets,
            o.limites ? (", \"limits_broken\": " + std::to_string(limites.nombre)).c_str() : "");
    } else {
        std::fprintf(trace, "result: %ld\n", resultat);
        const std::string& t = hote.texte();
        std::fprintf(trace, "host text (%lu bytes):\n", static_cast<unsigned long>(t.size()));
        std::fwrite(t.data(), 1, t.size(), trace);
        if (!t.empty() && t.back() != '\n') std::fputc('\n', trace);
        if (objets == 0 && octets == 0)
            std::fprintf(trace, "nothing left unreleased\n");
        else
            std::fprintf(trace, "left unreleased: %ld memory objects, %ld bytes\n", objets, octets);
        std::fprintf(trace, "violations: %ld\n", hote.nb_violations());
        if (o.limites) std::fprintf(trace, "limits of the library broken: %ld\n", limites.nombre);
    }
    std::fflush(trace);
    if (change_rapport) change_rapport(nullptr, nullptr);
    if (trace != stdout) std::fclose(trace);
    return hote.nb_violations() > 0 || limites.nombre > 0 || objets != 0 || octets != 0 ? 1 : 0;
}
