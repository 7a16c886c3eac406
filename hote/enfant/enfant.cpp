// The child process: loads the module and runs its entry against the
// simulated host; every record, report and ending goes to the parent as a
// frame. What the module does to this process cannot stop the parent's
// report.
#include "diagnostic.h"
#include "module.h"
#include "origine.h"
#include "passerelle_hote.h"
#include "simulateur.h"
#include "suivi.h"
#include "symboles.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace passerelle_hote {

namespace {

struct Limites {
    bool json;
    const Hote* hote;
    ChangeRapport change = nullptr;  // the checking build's, under --verify
};

// The chain of the module's calls that led to a report of the checking
// build, from this thread's stack (the report is made during the call):
// the caller, then the calls above it.
Lieux appels_du_rapport(const std::string& appelant) {
    Lieux l;
    l.premier = appelant;
    std::uintptr_t cadres[64];
    const std::size_t n = parcourt_pile(nullptr, nullptr, cadres, sizeof cadres / sizeof cadres[0]);
    char chaine[kCadresMax * 320 + 1] = "";
    ecrit_appels(cadres, n, 0, chaine, sizeof chaine);
    const Lieux vus = lit_lieux(chaine);
    if (!vus.appels.empty() && vus.appels[0] == appelant) l.appels.assign(vus.appels.begin() + 1, vus.appels.end());
    return l;
}

// Each report of the checking build, as a record of the trace after the
// request last answered.
void PASSERELLE_CDECL recoit_violation(void* contexte, const TViolation* v) {
    auto* l = static_cast<Limites*>(contexte);
    char appelant[300];
    std::snprintf(appelant, sizeof appelant, "%s+0x%08lx", v->Module, v->Decalage);
    const bool repete = v->Repetitions > 1;
    const Lieux appels = repete ? Lieux{appelant, {}} : appels_du_rapport(appelant);
    const std::string place = lieu_lisible(appelant, true), membres = champs_json(appels, true);
    char ligne[8192];
    if (repete) {
        // The count of a report made once above, given at the end of the run.
        if (l->json)
            std::snprintf(ligne, sizeof ligne,
                          "{\"repeated\": %s, \"export\": %s, \"argument\": %s, \"caller\": %s%s, \"times\": %ld}",
                          chaine_json(v->Limite).c_str(), chaine_json(v->Export).c_str(),
                          chaine_json(v->Argument).c_str(), chaine_json(appelant).c_str(), membres.c_str(),
                          v->Repetitions);
        else
            std::snprintf(ligne, sizeof ligne, "!! %ld times in all: %s, %s: %s (called from %s)", v->Repetitions,
                          v->Export, v->Argument, v->Limite, place.c_str());
    } else if (l->json) {
        std::snprintf(ligne, sizeof ligne,
                      "{\"violation\": %s, \"export\": %s, \"argument\": %s, \"caller\": %s%s, \"after\": %ld}",
                      chaine_json(v->Limite).c_str(), chaine_json(v->Export).c_str(), chaine_json(v->Argument).c_str(),
                      chaine_json(appelant).c_str(), membres.c_str(), l->hote->dernier_numero());
    } else {
        std::snprintf(ligne, sizeof ligne, "!! after #%ld: %s, %s: %s (called from %s)", l->hote->dernier_numero(),
                      v->Export, v->Argument, v->Limite, place.c_str());
    }
    std::string trame = ligne;
    if (!l->json) {
        const std::string suite = appels_lisibles(appels, true, "     ");
        if (!suite.empty()) trame += "\n" + suite.substr(0, suite.size() - 1);
    }
    ecrit_trame(repete ? kTrameRepetition : kTrameLimite, encode(MessageLigne{trame}));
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
    // --max-requests is the run's bound, which the parent reports.
    (*hote)->limite_requetes(0);
    (*hote)->fenetre_max(o.fenetres);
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
    } else if (!o.enregistre.empty()) {
        if (!charge_enregistrement(o.enregistre, erreur)) return false;
    } else {
        precharge_passerelle();
    }
    if (!charge_module(o.module, o.entree, entree, erreur)) {
        *erreur = o.module + ": " + *erreur;
        return false;
    }
    return true;
}

// Each block left and each change of the process state since `avant`; the
// objects and bytes left.
// The threads of the process when the run's entry was called.
std::vector<unsigned long> fils_au_depart;

void note_fils_au_depart() {
    fils_au_depart.clear();
    for (const FilVivant& f : fils_vivants(false)) fils_au_depart.push_back(f.id);
}

// At the entry's call: the memory counts and the threads start afresh.
void commence_tour() {
    commence_comptes();
    note_fils_au_depart();
}

// A thread left running, and where.
struct FilRestant {
    unsigned long id;
    std::string ou;
    bool nouveau;  // started during the run
};

// The threads that the run leaves running: those started during it, and
// those that run in the module's code. Threads that are ending get a few
// milliseconds to do so.
std::vector<FilRestant> fils_restants() {
    std::vector<FilRestant> restants;
    for (int essai = 0; essai < 20; ++essai) {
        restants.clear();
        for (const FilVivant& f : fils_vivants(true)) {
            bool nouveau = true;
            for (unsigned long id : fils_au_depart) nouveau = nouveau && id != f.id;
            char ou[300] = "an unknown place";
            const bool dans_module = f.lieu && decrit_sans_chargeur(f.lieu, ou, sizeof ou);
            if (!nouveau && !dans_module) continue;
            if (f.lieu && !dans_module) passerelle::DecritAdresse(f.lieu, ou, sizeof ou);
            restants.push_back({f.id, ou, nouveau});
        }
        if (restants.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return restants;
}

void ecrit_restes(const Etat& avant, long* objets, long* octets) {
    // Each thread that the module leaves running is a change of the
    // process's state: it runs on after the entry returned.
    for (const FilRestant& f : fils_restants())
        ecrit_trame(kTrameEtat,
                    encode(MessageEtat{"thread " + std::to_string(f.id), "not running",
                                       "running at " + f.ou + (f.nouveau ? " (started during the run)" : "")}));
    std::vector<BlocRestant> blocs;
    restes(objets, octets, &blocs);
    for (const BlocRestant& b : blocs)
        ecrit_trame(kTrameBloc, encode(MessageBloc{b.genre, b.taille, b.fabrique, b.appelant, b.apres}));
    for (const Changement& c : compare_etats(avant, lit_etat()))
        ecrit_trame(kTrameEtat, encode(MessageEtat{c.quoi, c.avant, c.apres}));
}

// The end frame: result, objects and bytes left, then the host's text;
// before it each block left and each change of the process state.
void ecrit_fin(long resultat, const Hote& hote, const Etat& etat_avant) {
    long objets = 0, octets = 0;
    ecrit_restes(etat_avant, &objets, &octets);
    for (const ReponseInutilisee& r : hote.reponses_inutilisees())
        ecrit_trame(kTrameInutilisee, encode(MessageInutilisee{r.reponse.ligne, r.selecteur}));
    MessageFin fin;
    fin.resultat = resultat;
    fin.objets = objets;
    fin.octets = octets;
    fin.taille_texte = hote.texte().size();
    ecrit_fin_et_texte(fin, hote.texte().data(), hote.texte().size());
}

// --reload: the module and the library unloaded, then loaded again as at
// the start; false after telling the parent why it cannot be.
bool recharge(const Options& o, Limites* limites, EntreeModule* entree) {
    // Unloading the module under a thread of its own would crash it there.
    const std::vector<FilRestant> fils = fils_restants();
    if (!fils.empty()) {
        ecrit_trame(kTrameNote,
                    encode(MessageLigne{"--reload: the module is not unloaded: thread " + std::to_string(fils[0].id) +
                                        " runs on at " + fils[0].ou + "; the run uses it as it was left"}));
        return true;
    }
    oublie_codes();
    std::string reste, erreur;
    if (!decharge(o.module, &reste))
        ecrit_trame(kTrameNote, encode(MessageLigne{"--reload: the loader keeps " + reste +
                                                    " loaded: the run uses it as it was left"}));
    if (!charge(o, limites, entree, &erreur)) {
        ecrit_trame(kTrameErreur, encode(MessageErreur{erreur}));
        return false;
    }
    note_codes(reinterpret_cast<const void*>(*entree));
    prepare_parcours(reinterpret_cast<const void*>(*entree));
    return true;
}

// A run whose requests are not the first run's: where they part.
std::string note_difference(long tour, const std::vector<long>& premiers, const std::vector<long>& ceux_ci) {
    std::size_t i = 0;
    while (i < premiers.size() && i < ceux_ci.size() && premiers[i] == ceux_ci[i]) ++i;
    return "run " + std::to_string(tour) + " sent other requests than run 1 (" + std::to_string(ceux_ci.size()) +
           " against " + std::to_string(premiers.size()) + ", the first different at request #" +
           std::to_string(i + 1) + ")";
}

// How far a run's module read the host's text: a module that takes a short
// window for the end stops before it, which no request shows by itself.
class Lecture {
public:
    // A 1026 request once answered, with the host's text as it stands.
    void suit(const Requete& r, const std::string& texte) {
        demandee_ = true;
        const long long fin = static_cast<long long>(r.emplacements[1]) + (r.reponse > 0 ? r.reponse : 0);
        if (r.emplacements[1] >= 0 && fin > fin_) fin_ = fin;
        // An empty window, or one that reaches the text's end, is its end.
        if (r.reponse <= 0 || fin >= static_cast<long long>(texte.size())) atteinte_ = true;
        taille_ = static_cast<long long>(texte.size());
    }
    // The note at the run's end, or "" when the module read to the end or
    // never asked for the text.
    std::string arret() const {
        if (!demandee_ || atteinte_) return std::string();
        return "the module stopped reading the host's text at byte " + std::to_string(fin_) + " of " +
               std::to_string(taille_) +
               ", before its end: a window shorter than the buffer is not the end of the text, only an empty one is";
    }

private:
    bool demandee_ = false, atteinte_ = false;
    long long fin_ = 0, taille_ = 0;
};

}  // namespace

namespace {

// The runs of the entry: one, or --repeat's. Each run gets a fresh host, as
// a host calls a module again; the hosts before stay alive, since the module
// may have kept one.
class Tours {
public:
    Tours(const Options& o, std::unique_ptr<Hote> hote, Limites* limites, EntreeModule entree, const Etat& etat,
          Suivi* suivi)
        : o_(o), hote_(std::move(hote)), limites_(limites), entree_(entree), etat_(etat), suivi_(suivi) {}

    // Every run, the last one's end frame included; false when a run could
    // not start.
    bool tous() {
        for (long tour = 1; tour <= o_.repetitions; ++tour) {
            if (tour > 1 && !prochain(tour)) return false;
            const long resultat = un_tour();
            if (tour == 1) premiers_ = selecteurs_;
            if (selecteurs_ != premiers_)
                ecrit_trame(kTrameNote, encode(MessageLigne{note_difference(tour, premiers_, selecteurs_)}));
            if (tour == o_.repetitions) {
                suivi_->termine(hote_->dernier_numero());
                ecrit_fin(resultat, *hote_, etat_);
                break;
            }
            suivi_->fin_de_tour(hote_->dernier_numero());
            long objets = 0, octets = 0;
            ecrit_restes(etat_, &objets, &octets);
            ecrit_trame(kTrameFinTour, encode(MessageFinTour{tour, resultat, objets, octets}));
        }
        return true;
    }

private:
    // A fresh host (and with --reload the module loaded again).
    bool prochain(long tour) {
        anciens_.push_back(std::move(hote_));
        std::string erreur;
        if (!prepare(o_, &hote_, &erreur) || !suivi_->prepare(hote_.get(), &erreur)) {
            ecrit_trame(kTrameErreur, encode(MessageErreur{erreur}));
            return false;
        }
        arme_plantage(hote_.get());
        limites_->hote = hote_.get();
        ecrit_trame(kTrameTour, encode(MessageNombre{tour}));
        etat_ = lit_etat();
        return !o_.recharge || recharge(o_, limites_, &entree_);
    }

    long un_tour() {
        hote_->sans_historique();
        selecteurs_.clear();
        const long max = o_.max_requetes;
        const Hote* ce_tour = hote_.get();
        en_cours_.store(ce_tour);
        hote_->observe([this, max, ce_tour](const Requete& r) {
            // A thread of the module's that goes on after the entry returned:
            // counted, kept off the trace.
            if (en_cours_.load() != ce_tour) {
                ecrit_trame(kTrameTardive, encode(MessageNombre{r.numero}));
                return;
            }
            if (max > 0 && r.numero > max) {
                ecrit_trame(kTrameTrop, encode(MessageNombre{r.selecteur}));
                termine(kStatutInacheve);
            }
            {
                // The module's threads send requests at the same time.
                std::lock_guard<std::mutex> garde(verrou_);
                selecteurs_.push_back(r.selecteur);
            }
            if (r.selecteur == PASSERELLE_SELECTEUR_DONNE_TEXTE && r.violation.empty())
                lecture_.suit(r, hote_->texte());
            const std::string ligne = o_.json ? ligne_json(r) : ligne_lisible(r);
            if (r.violation.empty())
                ecrit_trame(kTrameRequete, encode(MessageLigne{ligne}));
            else
                ecrit_trame(kTrameViolation, encode(MessageViolation{r.numero, r.violation, ligne}));
            suivi_->apres(r);
        });
        commence_tour();
        lecture_ = Lecture();
        note_entree(true);
        const long resultat = entree_(hote_->poignee());
        entree_rendue();
        en_cours_.store(nullptr);
        // Nothing is called in a library that the module unloaded.
        if (!passerelle_chargee()) {
            ecrit_trame(kTrameFinModule,
                        encode(MessageLigne{std::string("the module unloaded ") + kBibliothequePasserelle}));
            termine(kStatutPlantage);
        }
        const std::string arret = lecture_.arret();
        if (!arret.empty()) ecrit_trame(kTrameNote, encode(MessageLigne{arret}));
        // Registered again, the checking build gives the counts of its
        // repeated reports and releases the blocks it held back from reuse,
        // before the count of what is left.
        if (limites_->change) limites_->change(recoit_violation, limites_);
        return resultat;
    }

    const Options& o_;
    std::unique_ptr<Hote> hote_;
    std::vector<std::unique_ptr<Hote>> anciens_;
    Limites* limites_;
    EntreeModule entree_;
    Etat etat_;
    Suivi* suivi_;  // --replay and --coverage
    std::mutex verrou_;
    std::vector<long> premiers_, selecteurs_;
    std::atomic<const Hote*> en_cours_{nullptr};  // the host of the entry that runs
    Lecture lecture_;
};

}  // namespace

int execute_enfant(const Options& o) {
    if (!branche_canal(o.canal)) return kStatutImpossible;
    note_tas();
    installe_gestionnaire();
    installe_sonde(o.sonde);
    std::set_terminate(sur_terminate);
    // The clock of --timeout starts here: a slow start of this process (a
    // loaded machine, Wine) is not the module's time, and the probe is there.
    ecrit_trame(kTramePret, "", 0);
    std::unique_ptr<Hote> hote;
    std::string erreur;
    Suivi suivi(o);
    if (!prepare(o, &hote, &erreur) || !suivi.prepare(hote.get(), &erreur)) {
        ecrit_trame(kTrameErreur, encode(MessageErreur{erreur}));
        return kStatutImpossible;
    }
    arme_plantage(hote.get());
    Limites limites{o.json, hote.get()};
    EntreeModule entree = nullptr;
    // Before the module's DllMain and constructors, which may change it too.
    const Etat etat_avant = lit_etat();
    if (!charge(o, &limites, &entree, &erreur)) {
        if (chargement_refuse()) ecrit_trame(kTrameRefus, "", 0);
        ecrit_trame(kTrameErreur, encode(MessageErreur{erreur}));
        return kStatutImpossible;
    }
    note_module_charge();
    note_codes(reinterpret_cast<const void*>(entree));
    connait_fichier(o.module);
    prepare_parcours(reinterpret_cast<const void*>(entree));
    suivi.arme(reinterpret_cast<const void*>(entree));
    ecrit_trame(kTrameCharge, "", 0);
    Tours tours(o, std::move(hote), &limites, entree, etat_avant, &suivi);
    if (!tours.tous()) return kStatutImpossible;
    // The module's own destructors and DllMain stay out of the verdict.
    std::fflush(nullptr);
    termine(kStatutPropre);
}

}  // namespace passerelle_hote
