// The child process: loads the module and runs its entry against the
// simulated host; every record, report and ending goes to the parent as a
// frame. What the module does to this process cannot stop the parent's
// report.
#include "module.h"
#include "passerelle_hote.h"
#include "simulateur.h"
#include "suivi.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <string>

namespace passerelle_hote {

namespace {

struct Limites {
    bool json;
    const Hote* hote;
    ChangeRapport change = nullptr;  // the checking build's, under --verify
};

// Each report of the checking build, as a record of the trace after the
// request last answered.
void PASSERELLE_CDECL recoit_violation(void* contexte, const TViolation* v) {
    auto* l = static_cast<Limites*>(contexte);
    char appelant[300];
    std::snprintf(appelant, sizeof appelant, "%s+0x%08lx", v->Module, v->Decalage);
    char ligne[1200];
    const bool repete = v->Repetitions > 1;
    if (repete) {
        // The count of a report made once above, given at the end of the run.
        if (l->json)
            std::snprintf(ligne, sizeof ligne,
                          "{\"repeated\": %s, \"export\": %s, \"argument\": %s, \"caller\": %s, \"times\": %ld}",
                          chaine_json(v->Limite).c_str(), chaine_json(v->Export).c_str(),
                          chaine_json(v->Argument).c_str(), chaine_json(appelant).c_str(), v->Repetitions);
        else
            std::snprintf(ligne, sizeof ligne, "!! %ld times in all: %s, %s: %s (called from %s)", v->Repetitions,
                          v->Export, v->Argument, v->Limite, appelant);
    } else if (l->json) {
        std::snprintf(ligne, sizeof ligne,
                      "{\"violation\": %s, \"export\": %s, \"argument\": %s, \"caller\": %s, \"after\": %ld}",
                      chaine_json(v->Limite).c_str(), chaine_json(v->Export).c_str(), chaine_json(v->Argument).c_str(),
                      chaine_json(appelant).c_str(), l->hote->dernier_numero());
    } else {
        std::snprintf(ligne, sizeof ligne, "!! after #%ld: %s, %s: %s (called from %s)", l->hote->dernier_numero(),
                      v->Export, v->Argument, v->Limite, appelant);
    }
    ecrit_trame(repete ? kTrameRepetition : kTrameLimite, ligne);
}

// An exception that leaves the entry ends here, named when it can be.
void sur_terminate() {
    char quoi[300] = "uncaught C++ exception";
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            std::snprintf(quoi, sizeof quoi, "uncaught C++ exception (%s)", x.what());
        } catch (...) {}
    }
    ecrit_trame_lieu(kTramePlantage, quoi, "");
    termine(3);
}

// The text and the answers, which the parent has already read once; false
// with the reason.
bool prepare(const Options& o, std::unique_ptr<Hote>* hote, std::string* erreur) {
    std::string texte;
    try {
        if (!o.texte.empty() && !lit_fichier(o.texte, &texte)) {
            *erreur = "cannot read the text " + o.texte;
            return false;
        }
    } catch (const std::exception&) {
        *erreur = "the text " + o.texte + " is too large for the simulator's memory";
        return false;
    }
    hote->reset(new Hote(std::move(texte)));
    if (o.reponses.empty()) return true;
    std::ifstream f(o.reponses);
    if (!f) {
        *erreur = "cannot read the answers " + o.reponses;
        return false;
    }
    return (*hote)->lit_reponses(f, erreur, o.reponses);
}

// Loads the checking build under --verify (or else the library beside the
// simulator), then the module; false with the reason.
bool charge(const Options& o, Limites* limites, EntreeModule* entree, std::string* erreur) {
    if (o.verification) {
        std::string chemin;
        ChangeRapport change_rapport = nullptr;
        if (!charge_verification(&change_rapport, &chemin, erreur)) {
            *erreur = "--verify: " + *erreur;
            return false;
        }
        change_rapport(recoit_violation, limites);
        limites->change = change_rapport;
    } else {
        precharge_passerelle();
    }
    if (!charge_module(o.module, o.entree, entree, erreur)) {
        *erreur = o.module + ": " + *erreur;
        return false;
    }
    return true;
}

// The end frame: result, objects and bytes left, then the host's text.
void ecrit_fin(long resultat, const Hote& hote) {
    long objets = 0, octets = 0;
    restes(&objets, &octets);
    for (const ReponseInutilisee& r : hote.reponses_inutilisees())
        ecrit_trame(kTrameInutilisee, std::to_string(r.reponse.ligne) + " " + std::to_string(r.selecteur));
    const std::string entete =
        std::to_string(resultat) + " " + std::to_string(objets) + " " + std::to_string(octets) + "\n";
    // In two parts: the text, of any size, is not copied.
    ecrit_trame(kTrameFin, entete.data(), entete.size(), hote.texte().data(), hote.texte().size());
}

}  // namespace

int execute_enfant(const Options& o) {
    if (!ouvre_canal(o.canal)) return kStatutImpossible;
    installe_gestionnaire();
    installe_sonde(o.sonde);
    std::set_terminate(sur_terminate);
    std::unique_ptr<Hote> hote;
    std::string erreur;
    Suivi suivi(o);
    if (!prepare(o, &hote, &erreur) || !suivi.prepare(hote.get(), &erreur)) {
        ecrit_trame(kTrameErreur, erreur);
        return kStatutImpossible;
    }
    arme_plantage(hote.get());
    Limites limites{o.json, hote.get()};
    EntreeModule entree = nullptr;
    if (!charge(o, &limites, &entree, &erreur)) {
        ecrit_trame(kTrameErreur, erreur);
        return kStatutImpossible;
    }
    note_module_charge();
    suivi.arme(reinterpret_cast<const void*>(entree));
    ecrit_trame(kTrameCharge, "");
    hote->sans_historique();
    const long max = o.max_requetes;
    hote->observe([&](const Requete& r) {
        if (max > 0 && r.numero > max) {
            ecrit_trame(kTrameTrop, std::to_string(r.selecteur));
            termine(kStatutInacheve);
        }
        const std::string ligne = o.json ? ligne_json(r) : ligne_lisible(r);
        if (r.violation.empty())
            ecrit_trame(kTrameRequete, ligne);
        else
            ecrit_trame(kTrameViolation, std::to_string(r.numero) + '\n' + r.violation + '\n' + ligne);
        suivi.apres(r);
    });
    commence_comptes();
    const long resultat = entree(hote->poignee());
    // Registered again, the checking build gives the counts of its repeated
    // reports and releases the blocks it held back from reuse, before the
    // count of what is left.
    if (limites.change) limites.change(recoit_violation, &limites);
    suivi.termine(hote->dernier_numero());
    ecrit_fin(resultat, *hote);
    // The module's own destructors and DllMain stay out of the verdict.
    std::fflush(nullptr);
    termine(kStatutPropre);
}

}  // namespace passerelle_hote
