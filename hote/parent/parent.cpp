// The parent process: checks the input files and the module, starts the
// child, writes each record it sends to the trace, keeps the clock and the
// request count, and writes the verdict: the end record, one line on
// standard error for every status but 0, and the JUnit report.
#include "canal.h"
#include "diagnostic.h"
#include "entrees.h"
#include "messages.h"
#include "module.h"
#include "passerelle_hote.h"
#include "rejeu.h"
#include "sarif.h"
#include "simulateur.h"
#include "symboles.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

namespace passerelle_hote {

namespace {

// Where something happened: what, where (empty: unknown), after which request.
struct Lieu {
    bool vu = false;
    std::string quoi, ou;
    long apres = 0;
    bool tel_quel = false;  // quoi is the whole verdict, not what crashed
};

Lieu lit_lieu(const std::string& octets) {
    MessageLieu m;
    Lieu l;
    if (!decode(octets, &m)) return l;
    l.vu = true;
    l.quoi = m.quoi;
    l.ou = m.ou;
    l.apres = m.apres;
    return l;
}

// What the parent learns from the child's frames and its end.
struct Deroulement {
    long requetes = 0, violations = 0, limites = 0;
    long tardives = 0;                  // requests sent after the entry returned
    std::vector<std::string> restants;  // the processes that the module left running
    std::string premiere_violation;
    std::vector<std::string> violations_vues, limites_vues;  // each one, for --sarif
    std::string ecart;                                       // --replay: the first request that differs
    bool charge = false;
    bool pret = false;                 // the child's handlers are in place
    bool refus = false;                // the module refused its load
    std::string erreur;                // it could not run
    bool erreur_dite = false;          // and the reason is already on standard error
    Lieu plantage, provisoire, sonde;  // a crash; an exception seen first; the probe's answer
    Lieu appel;                        // a crash outside the module: the export, the module's call
    std::string acces;                 // the crash was an access to a block of the checking build's
    std::vector<BlocRestant> blocs;    // the blocks left unreleased
    std::vector<Changement> etats;     // the process state that the run changed
    long tour = 1;                     // --repeat: the run under way
    bool fautes_tours = false;         // a run before the last left memory or changed the state
    bool expire = false;               // --timeout passed
    long trop = -1;                    // the selector of the request past --max-requests
    bool fini = false;                 // the entry returned
    bool canal_abime = false;          // bytes not of this run's frames came on the channel
    long resultat = 0, objets = 0, octets = 0;
    // The host's text goes to the trace as it comes, never held whole.
    bool texte_en_cours = false;
    std::size_t texte_restant = 0, taille_texte = 0;
    char derniere = '\n';
    std::vector<MessageInutilisee> inutilisees;
    std::string fin_enfant;  // how the child process ended
    bool par_exception = false;
    int statut = kStatutImpossible;
};

void traite_violation(const std::string& octets, std::FILE* trace, Deroulement* d) {
    MessageViolation m;
    if (!decode(octets, &m)) return;
    ++d->violations;
    ++d->requetes;
    if (d->premiere_violation.empty())
        d->premiere_violation = "request #" + std::to_string(m.numero) + ": " + m.violation;
    d->violations_vues.push_back("request #" + std::to_string(m.numero) + ": " + m.violation);
    std::fprintf(trace, "%s\n", m.ligne.c_str());
}

std::string json_ou_null(const std::string& t) { return t.empty() ? std::string("null") : chaine_json(t); }

// What makes status 1 of a run whose entry returned.
bool fautes(const Deroulement& d) {
    return d.violations || d.limites || d.tardives || d.objets || d.octets || !d.etats.empty() || d.fautes_tours ||
           !d.ecart.empty();
}

void traite_bloc(const std::string& octets, Deroulement* d) {
    MessageBloc m;
    if (decode(octets, &m)) d->blocs.push_back(BlocRestant{m.genre, m.taille, m.fabrique, m.appelant, m.apres});
}

void traite_etat(const std::string& octets, Deroulement* d) {
    MessageEtat m;
    if (decode(octets, &m)) d->etats.push_back({m.quoi, m.avant, m.apres});
}

// The end record up to the host's text, written when the end frame starts:
// the status is known then, every other frame having come before it.
void commence_fin(const Options& o, Deroulement* d, std::FILE* trace) {
    d->statut = fautes(*d) ? kStatutFautes : kStatutPropre;
    if (o.json) {
        std::fprintf(trace, "{\"end\": true, \"status\": %d, \"result\": %ld, \"text\": \"", d->statut, d->resultat);
    } else {
        std::fprintf(trace, "result: %ld\n", d->resultat);
        std::fprintf(trace, "host text (%lu bytes):\n", static_cast<unsigned long>(d->taille_texte));
    }
}

// A part of the host's text, escaped in JSON, as it is otherwise.
void ecrit_morceau(const Options& o, Deroulement* d, std::FILE* trace, const char* octets, std::size_t n) {
    if (n == 0) return;
    d->derniere = octets[n - 1];
    if (!o.json) {
        std::fwrite(octets, 1, n, trace);
        return;
    }
    for (std::size_t p = 0; p < n; p += 65536) {
        const std::string morceau = chaine_json(std::string(octets + p, n - p < 65536 ? n - p : 65536));
        std::fwrite(morceau.data() + 1, 1, morceau.size() - 2, trace);
    }
}

void ecrit_blocs_lisibles(const Deroulement& d, std::FILE* trace) {
    for (const BlocRestant& b : d.blocs) {
        std::fprintf(trace, "  %s of %ld bytes", b.genre.c_str(), b.taille);
        if (!b.fabrique.empty()) std::fprintf(trace, ", made by %s", b.fabrique.c_str());
        const Lieux appel = lit_lieux(b.appelant);
        if (!b.appelant.empty()) std::fprintf(trace, ", called from %s", lieu_lisible(appel.premier, true).c_str());
        std::fprintf(trace, ", after request #%ld\n%s", b.apres, appels_lisibles(appel, true, "      ").c_str());
    }
    for (const Changement& c : d.etats)
        std::fprintf(trace, "process state changed: %s was %s, is %s\n", c.quoi.c_str(), c.avant.c_str(),
                     c.apres.c_str());
}

// The blocks and the state changes as JSON: `"blocks": [...]}, "state_changes": [...]`.
void ecrit_blocs_json(const Deroulement& d, std::FILE* trace) {
    std::fprintf(trace, "\"blocks\": [");
    for (std::size_t i = 0; i < d.blocs.size(); ++i) {
        const BlocRestant& b = d.blocs[i];
        const Lieux appel = lit_lieux(b.appelant);
        std::fprintf(trace, "%s{\"kind\": %s, \"size\": %ld, \"export\": %s, \"caller\": %s%s, \"after\": %ld}",
                     i ? ", " : "", chaine_json(b.genre).c_str(), b.taille, json_ou_null(b.fabrique).c_str(),
                     json_ou_null(appel.premier).c_str(), champs_json(appel, true).c_str(), b.apres);
    }
    std::fprintf(trace, "]}, \"state_changes\": [");
    for (std::size_t i = 0; i < d.etats.size(); ++i)
        std::fprintf(trace, "%s{\"what\": %s, \"before\": %s, \"after\": %s}", i ? ", " : "",
                     chaine_json(d.etats[i].quoi).c_str(), chaine_json(d.etats[i].avant).c_str(),
                     chaine_json(d.etats[i].apres).c_str());
    std::fprintf(trace, "]");
}

// --repeat: a run before the last returned; its own end, then a fresh count.
void traite_fin_tour(const Options& o, const std::string& octets, std::FILE* trace, Deroulement* d) {
    MessageFinTour m;
    if (!decode(octets, &m)) return;
    const long tour = m.tour, resultat = m.resultat, objets = m.objets, restants = m.octets;
    if (objets || restants || !d->etats.empty()) d->fautes_tours = true;
    std::vector<std::pair<std::string, bool>> lieux;
    for (const BlocRestant& b : d->blocs) {
        const Lieux l = lit_lieux(b.appelant);
        lieux.emplace_back(l.premier, true);
        for (const std::string& a : l.appels) lieux.emplace_back(a, true);
    }
    prepare_symboles(lieux);
    if (o.json) {
        std::fprintf(trace, "{\"run_end\": %ld, \"result\": %ld, \"unreleased\": {\"objects\": %ld, \"bytes\": %ld, ",
                     tour, resultat, objets, restants);
        ecrit_blocs_json(*d, trace);
        std::fprintf(trace, "}\n");
    } else {
        std::fprintf(trace, "run %ld: result %ld, ", tour, resultat);
        if (objets == 0 && restants == 0)
            std::fprintf(trace, "nothing left unreleased\n");
        else
            std::fprintf(trace, "left unreleased: %ld memory objects, %ld bytes\n", objets, restants);
        ecrit_blocs_lisibles(*d, trace);
    }
    d->blocs.clear();
    d->etats.clear();
}

// The module ended the run itself: its verdict in these words.
Lieu fin_du_module(const std::string& octets, long requetes) {
    Lieu l;
    l.vu = l.tel_quel = true;
    MessageLigne m;
    l.quoi = decode(octets, &m) ? m.ligne : std::string();
    l.apres = requetes;
    return l;
}

// The end frame: the end record starts; the host's text follows.
void commence_texte(const Options& o, const std::string& octets, std::FILE* trace, Deroulement* d) {
    MessageFin m;
    if (d->fini || d->texte_en_cours || !decode(octets, &m) || m.taille_texte > SIZE_MAX) return;
    d->resultat = m.resultat;
    d->objets = m.objets;
    d->octets = m.octets;
    d->taille_texte = d->texte_restant = static_cast<std::size_t>(m.taille_texte);
    commence_fin(o, d, trace);
    d->texte_en_cours = d->texte_restant > 0;
    d->fini = !d->texte_en_cours;
}

// A piece of the host's text, never beyond the size that the end frame gave.
void suite_texte(const Options& o, const std::string& octets, std::FILE* trace, Deroulement* d) {
    if (!d->texte_en_cours) return;
    const std::size_t m = octets.size() < d->texte_restant ? octets.size() : d->texte_restant;
    ecrit_morceau(o, d, trace, octets.data(), m);
    d->texte_restant -= m;
    if (d->texte_restant > 0) return;
    d->texte_en_cours = false;
    d->fini = true;
}

// A frame of one line: the line, or empty when it does not decode.
std::string ligne_de(const std::string& octets) {
    MessageLigne m;
    return decode(octets, &m) ? m.ligne : std::string();
}

long nombre_de_trame(const std::string& octets, long defaut) {
    MessageNombre m;
    return decode(octets, &m) ? m.valeur : defaut;
}

// A record of the trace; none once the entry has returned: the end record
// has started.
void ecrit_ligne(const Deroulement& d, std::FILE* trace, const std::string& ligne) {
    if (!d.fini && !d.texte_en_cours) std::fprintf(trace, "%s\n", ligne.c_str());
}

void traite_note(const Options& o, const std::string& octets, std::FILE* trace, Deroulement* d) {
    const std::string note = ligne_de(octets);
    ecrit_ligne(*d, trace, o.json ? "{\"note\": " + chaine_json(note) + "}" : "note: " + note);
}

void traite_ecart(const std::string& octets, std::FILE* trace, Deroulement* d) {
    MessageEcart m;
    if (!decode(octets, &m)) return;
    if (d->ecart.empty()) d->ecart = m.ecart;
    ecrit_ligne(*d, trace, m.ligne);
}

// A request's record; one after the end record started is only counted.
void traite_requete(char genre, const std::string& octets, std::FILE* trace, Deroulement* d) {
    if (d->fini || d->texte_en_cours) {
        ++d->tardives;
    } else if (genre == kTrameViolation) {
        traite_violation(octets, trace, d);
    } else {
        ++d->requetes;
        ecrit_ligne(*d, trace, ligne_de(octets));
    }
}

// One frame: written to the trace, or noted.
void traite_trame(const Options& o, char genre, const std::string& octets, std::FILE* trace, Deroulement* d) {
    switch (genre) {
        case kTrameRequete:
        case kTrameViolation: traite_requete(genre, octets, trace, d); break;
        case kTrameTardive: ++d->tardives; break;
        case kTrameLimite:
            ++d->limites;
            d->limites_vues.push_back(ligne_de(octets));
            ecrit_ligne(*d, trace, ligne_de(octets));
            break;
        case kTrameRepetition: ecrit_ligne(*d, trace, ligne_de(octets)); break;
        case kTrameCharge: d->charge = true; break;
        case kTramePret: d->pret = true; break;
        case kTrameFinModule: d->plantage = fin_du_module(octets, d->requetes); break;
        case kTrameRefus: d->refus = true; break;
        case kTrameErreur: d->erreur = ligne_de(octets); break;
        case kTramePlantage: d->plantage = lit_lieu(octets); break;
        case kTrameProvisoire: d->provisoire = lit_lieu(octets); break;
        case kTrameSonde: d->sonde = lit_lieu(octets); break;
        case kTrameTrop: d->trop = nombre_de_trame(octets, 0); break;
        case kTrameInutilisee: {
            MessageInutilisee m;
            if (decode(octets, &m)) d->inutilisees.push_back(m);
            break;
        }
        case kTrameAppel: d->appel = lit_lieu(octets); break;
        case kTrameAcces: d->acces = ligne_de(octets); break;
        case kTrameBloc: traite_bloc(octets, d); break;
        case kTrameEtat: traite_etat(octets, d); break;
        case kTrameFinTour: traite_fin_tour(o, octets, trace, d); break;
        case kTrameTour:
            d->tour = nombre_de_trame(octets, d->tour);
            if (o.json)
                std::fprintf(trace, "{\"run\": %ld}\n", d->tour);
            else
                std::fprintf(trace, "run %ld of %ld:\n", d->tour, o.repetitions);
            break;
        case kTrameNote: traite_note(o, octets, trace, d); break;
        case kTrameCouverture: ecrit_ligne(*d, trace, ligne_de(octets)); break;
        case kTrameEcart: traite_ecart(octets, trace, d); break;
        case kTrameFin: commence_texte(o, octets, trace, d); break;
        case kTrameTexte: suite_texte(o, octets, trace, d); break;
        default: break;
    }
}

// Reads and handles frames until the child ends or the moment passes (then
// false). A negative moment means no limit.
class Lecteur {
public:
    Lecteur(const Options& o, Enfant* enfant, std::FILE* trace, Deroulement* d)
        : o_(o), enfant_(enfant), trace_(trace), d_(d), decoupeur_(canal_de(enfant)->jeton) {}
    // Until the child ends, the moment passes, or (when asked) the probe's
    // answer or the child's start has come.
    bool jusqu_a(std::chrono::steady_clock::time_point fin, bool sans_limite, bool jusqu_a_la_sonde,
                 bool jusqu_au_depart = false) {
        for (;;) {
            if (jusqu_a_la_sonde && d_->sonde.vu) return true;
            if (jusqu_au_depart && d_->pret) return true;
            long attente = -1;
            if (!sans_limite) {
                const auto reste =
                    std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
                if (reste.count() <= 0) return false;
                attente = static_cast<long>(reste.count());
            }
            const int r = attend_trames(enfant_, attente);
            lit();
            // What came is on the trace once the child pauses, or every
            // 20 ms while it does not: a few writes, not one per record.
            const auto maintenant = std::chrono::steady_clock::now();
            if (r <= 0 || !canal_a_lire(canal_de(enfant_)) || maintenant - ecrit_ >= std::chrono::milliseconds(20)) {
                std::fflush(trace_);
                ecrit_ = maintenant;
            }
            if (r == 0) return true;
            if (r < 0) return false;
        }
    }

private:
    // Everything the channel holds: the ring's frames, then the places'.
    void lit() {
        std::string flux;
        std::vector<std::string> places;
        if (!lit_canal(canal_de(enfant_), &flux, &places)) d_->canal_abime = true;
        decoupeur_.ajoute(flux);
        char genre = 0;
        std::string octets;
        while (decoupeur_.suivante(&genre, &octets)) traite_trame(o_, genre, octets, trace_, d_);
        if (decoupeur_.abime()) d_->canal_abime = true;
        for (const std::string& p : places)
            if (decoupeur_.une(p, &genre, &octets)) traite_trame(o_, genre, octets, trace_, d_);
    }
    const Options& o_;
    Enfant* enfant_;
    std::FILE* trace_;
    Deroulement* d_;
    Decoupeur decoupeur_;
    std::chrono::steady_clock::time_point ecrit_ = std::chrono::steady_clock::now();  // the last flush
};

// The input files, read once here so that a fault stops the run before it
// starts; false after saying why.
bool verifie_entrees(const Options& o) {
    if (!o.texte.empty() && !std::ifstream(o.texte, std::ios::binary)) {
        std::fprintf(stderr, "passerelle-hote: cannot read the text %s\n", nom_donne(o, o.texte).c_str());
        return false;
    }
    if (!o.rejeu.empty()) {
        Session session;
        std::string erreur;
        if (!lit_session_rejeu(o.rejeu, o.session_rejeu, &session, &erreur, nom_donne(o, o.rejeu))) {
            std::fprintf(stderr, "passerelle-hote: %s\n", erreur.c_str());
            return false;
        }
    }
    // A session recorded anew: the recording build appends to its file.
    if (!o.enregistre.empty() && !std::ofstream(o.enregistre, std::ios::binary | std::ios::trunc)) {
        std::fprintf(stderr, "passerelle-hote: cannot write the session %s\n", o.enregistre.c_str());
        return false;
    }
    if (o.reponses.empty()) return true;
    std::ifstream f(o.reponses);
    if (!f) {
        std::fprintf(stderr, "passerelle-hote: cannot read the answers %s\n", nom_donne(o, o.reponses).c_str());
        return false;
    }
    Hote essai;
    std::string erreur;
    if (!essai.lit_reponses(f, &erreur, nom_donne(o, o.reponses))) {
        std::fprintf(stderr, "passerelle-hote: %s\n", erreur.c_str());
        return false;
    }
    return true;
}

// Runs the child to its end, within the bounds.
void deroule(const Options& o, Enfant* enfant, std::FILE* trace, Deroulement* d) {
    Lecteur lecteur(o, enfant, trace, d);
    // The clock starts when the child is ready to run the module; its start
    // gets a bound of its own.
    bool fini = false;
    if (lecteur.jusqu_a(std::chrono::steady_clock::now() + std::chrono::seconds(60), false, false, true))
        fini = !d->pret;
    const auto debut = std::chrono::steady_clock::now();
    if (!fini && !lecteur.jusqu_a(debut + std::chrono::seconds(o.delai), o.delai <= 0, false)) {
        d->expire = true;
        // The child says where its entry's thread is, if it still can: on a
        // loaded machine (and under Wine) its probe may take a few seconds to
        // be scheduled.
        sonde_enfant(enfant);
        lecteur.jusqu_a(std::chrono::steady_clock::now() + std::chrono::seconds(5), false, true);
        tue_enfant(enfant);
        lecteur.jusqu_a(std::chrono::steady_clock::now() + std::chrono::seconds(2), false, false);
    }
    // What the module started and left running is named, and ended: it
    // holds no verdict open.
    d->restants = processus_restants(enfant);
    d->fin_enfant = attend_enfant(enfant, &d->par_exception);
}

// The verdict from what was seen; fills the crash from the child's end when
// the child could not say it.
void juge(Deroulement* d) {
    // A refused load is judged by the loader's word: a fault that the module
    // handled before DllMain returned FALSE is no crash.
    if (!d->erreur.empty() && !(d->provisoire.vu && !d->charge && !d->refus)) {
        d->statut = kStatutImpossible;
    } else if (!d->erreur.empty()) {
        // The loader stopped the crash in DllMain and refused the module.
        d->plantage = d->provisoire;
        d->plantage.quoi += " in DllMain";
        d->statut = kStatutPlantage;
    } else if (d->fini) {
        d->statut = fautes(*d) ? kStatutFautes : kStatutPropre;
    } else if (d->expire || d->trop >= 0) {
        d->statut = kStatutInacheve;
    } else {
        d->statut = kStatutPlantage;
        if (!d->plantage.vu) {
            d->plantage = d->par_exception && d->provisoire.vu ? d->provisoire : Lieu();
            if (!d->plantage.vu) {
                d->plantage.vu = true;
                d->plantage.quoi = d->par_exception ? d->fin_enfant : "";
                d->plantage.apres = d->requetes;
            }
        }
    }
}

// A place and the calls above it, on one line, where the module's debug
// information names them.
std::string place_en_ligne(const std::string& ou, bool retour) {
    const Lieux l = lit_lieux(ou);
    std::string t = lieu_lisible(l.premier, retour);
    if (t != l.premier)
        for (const std::string& a : l.appels) t += ", called from " + lieu_lisible(a, true);
    return t;
}

// The probe placed the thread at the module's call that led into a request.
bool sonde_a_un_appel(const Deroulement& d) { return d.sonde.quoi == "call"; }

std::string nombre_de(long n, const char* un, const char* plusieurs) {
    return std::to_string(n) + " " + (n == 1 ? un : plusieurs);
}

// A crash outside the module: the export that was running and the module's
// call that led there.
std::string appel_du_module(const Options&, const Deroulement& d) {
    if (!d.appel.vu) return std::string();
    return (d.appel.quoi.empty() ? std::string() : ", in " + d.appel.quoi) + ", called from " +
           place_en_ligne(d.appel.ou, true);
}

// A crash inside an export is what the checking build tests the arguments
// against.
std::string conseil_verification(const Options& o, const Deroulement& d) {
    if (o.verification || !d.appel.vu || d.appel.quoi.empty()) return std::string();
    return " (--verify tests the arguments given to " + d.appel.quoi + ")";
}

// The one line of a status other than 0.
std::string ligne_statut(const Options& o, const Deroulement& d) {
    switch (d.statut) {
        case kStatutFautes: {
            std::string l = o.module + ":";
            if (d.violations)
                l += " " + nombre_de(d.violations, "protocol violation", "protocol violations") + " (the first at " +
                     d.premiere_violation + ");";
            if (d.limites) l += " " + nombre_de(d.limites, "limit", "limits") + " of the library broken;";
            if (d.tardives) l += " " + nombre_de(d.tardives, "request", "requests") + " after the entry returned;";
            if (d.objets || d.octets)
                l += " " + nombre_de(d.objets, "memory object", "memory objects") + " (" +
                     nombre_de(d.octets, "byte", "bytes") + ") left unreleased;";
            if (d.fautes_tours) l += " a run before the last left memory unreleased or changed the process state;";
            if (!d.etats.empty()) {
                l += " the process state changed (";
                for (std::size_t i = 0; i < d.etats.size(); ++i) l += (i ? ", " : "") + d.etats[i].quoi;
                l += ");";
            }
            if (!d.ecart.empty()) l += " " + d.ecart + ";";
            l.pop_back();
            return l;
        }
        case kStatutImpossible: return d.erreur;
        case kStatutPlantage:
            if (d.plantage.tel_quel) return d.plantage.quoi + ", after request #" + std::to_string(d.plantage.apres);
            if (d.plantage.quoi.empty())
                return "the module ended the process (" + d.fin_enfant + ")" +
                       (d.charge ? "" : " while it was loaded (DllMain)") + ", after request #" +
                       std::to_string(d.plantage.apres);
            return "the module crashed: " + d.plantage.quoi + ", at " +
                   (d.plantage.ou.empty() ? std::string("a place that cannot be read")
                                          : place_en_ligne(d.plantage.ou, false)) +
                   appel_du_module(o, d) + ", after request #" + std::to_string(d.plantage.apres) +
                   conseil_verification(o, d);
        case kStatutInacheve:
            if (!d.expire)
                return "the module sent more than " + std::to_string(o.max_requetes) +
                       " requests (--max-requests); the next one had selector " + std::to_string(d.trop);
            return "the module did not finish within " + nombre_de(o.delai, "second", "seconds") + " (--timeout), " +
                   (d.sonde.vu && !d.sonde.ou.empty() ? "at " + place_en_ligne(d.sonde.ou, sonde_a_un_appel(d))
                                                      : std::string("where it was cannot be read")) +
                   ", after request #" + std::to_string(d.sonde.vu ? d.sonde.apres : d.requetes);
        default: return std::string();
    }
}

void ecrit_fin_json(const Options& o, const Deroulement& d, std::FILE* trace) {
    // When the entry returned, the record's start and the text are written.
    if (d.fini) {
        std::fprintf(trace, "\", \"unreleased\": {\"objects\": %ld, \"bytes\": %ld, ", d.objets, d.octets);
        ecrit_blocs_json(d, trace);
    } else
        std::fprintf(trace, "{\"end\": true, \"status\": %d, \"result\": null, \"text\": null, \"unreleased\": null",
                     d.statut);
    std::fprintf(trace, ", \"violations\": %ld, \"limits_broken\": %ld", d.violations, d.limites);
    if (d.tardives) std::fprintf(trace, ", \"late_requests\": %ld", d.tardives);
    if (!d.restants.empty()) {
        std::fprintf(trace, ", \"left_running\": [");
        for (std::size_t i = 0; i < d.restants.size(); ++i)
            std::fprintf(trace, "%s%s", i ? ", " : "", chaine_json(d.restants[i]).c_str());
        std::fprintf(trace, "]");
    }
    if (d.statut == kStatutPlantage)
        std::fprintf(
            trace, ", \"crash\": {\"what\": %s, \"where\": %s%s, \"after\": %ld",
            chaine_json(d.plantage.quoi.empty() ? "ended the process (" + d.fin_enfant + ")" : d.plantage.quoi).c_str(),
            json_ou_null(lit_lieux(d.plantage.ou).premier).c_str(),
            champs_json(lit_lieux(d.plantage.ou), false).c_str(), d.plantage.apres);
    if (d.statut == kStatutPlantage && !d.acces.empty())
        std::fprintf(trace, ", \"block\": %s", chaine_json(d.acces).c_str());
    if (d.statut == kStatutPlantage) std::fprintf(trace, "}");
    if (d.statut == kStatutPlantage && d.appel.vu)
        std::fprintf(trace, ", \"call\": {\"export\": %s, \"caller\": %s%s}", json_ou_null(d.appel.quoi).c_str(),
                     json_ou_null(lit_lieux(d.appel.ou).premier).c_str(),
                     champs_json(lit_lieux(d.appel.ou), true).c_str());
    if (d.statut == kStatutInacheve)
        std::fprintf(trace, ", \"timeout\": {\"bound\": %s, \"limit\": %ld, \"where\": %s%s, \"after\": %ld}",
                     d.expire ? "\"seconds\"" : "\"requests\"", d.expire ? o.delai : o.max_requetes,
                     json_ou_null(lit_lieux(d.sonde.ou).premier).c_str(),
                     champs_json(lit_lieux(d.sonde.ou), sonde_a_un_appel(d)).c_str(),
                     d.expire && d.sonde.vu ? d.sonde.apres : d.requetes);
    if (!o.rejeu.empty()) std::fprintf(trace, ", \"replay\": %s", json_ou_null(d.ecart).c_str());
    std::fprintf(trace, "}\n");
}

void ecrit_fin_lisible(const Options& o, const Deroulement& d, std::FILE* trace) {
    if (d.fini) {
        if (d.derniere != '\n') std::fputc('\n', trace);
        if (d.objets == 0 && d.octets == 0)
            std::fprintf(trace, "nothing left unreleased\n");
        else
            std::fprintf(trace, "left unreleased: %ld memory objects, %ld bytes\n", d.objets, d.octets);
        ecrit_blocs_lisibles(d, trace);
    }
    std::fprintf(trace, "violations: %ld\n", d.violations);
    if (d.tardives) std::fprintf(trace, "requests after the entry returned: %ld\n", d.tardives);
    for (const std::string& r : d.restants) std::fprintf(trace, "left running, then ended: %s\n", r.c_str());
    if (o.verification) std::fprintf(trace, "limits of the library broken: %ld\n", d.limites);
    if (!o.rejeu.empty())
        std::fprintf(trace, "replay: %s\n",
                     d.ecart.empty() ? "every request as in the session" : "a request differs from the session");
    std::fprintf(trace, "status: %d\n", d.statut);
}

std::string xml(const std::string& t) {
    std::string r;
    for (char c : t) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            default: r += c;
        }
    }
    return r;
}

// One test case per check: "" passes, "-" is skipped, anything else fails
// with that message.
std::vector<std::pair<const char*, std::string>> cas_junit(const Options& o, const Deroulement& d,
                                                           const std::string& ligne) {
    const bool couru = d.statut != kStatutImpossible;
    std::vector<std::pair<const char*, std::string>> cas;
    cas.emplace_back("the module loads and its imports resolve", couru ? "" : ligne);
    std::string protocole =
        d.violations ? nombre_de(d.violations, "violation", "violations") + ", the first at " + d.premiere_violation
                     : "";
    cas.emplace_back("protocol", couru ? protocole : "-");
    if (o.verification)
        cas.emplace_back("limits of the library", !couru      ? "-"
                                                  : d.limites ? nombre_de(d.limites, "limit", "limits") + " broken"
                                                              : "");
    std::string memoire = d.objets || d.octets ? nombre_de(d.objets, "object", "objects") + " (" +
                                                     nombre_de(d.octets, "byte", "bytes") + ") left unreleased"
                                               : "";
    cas.emplace_back("memory released", d.fini ? memoire : "-");
    std::string etat;
    for (const Changement& c : d.etats)
        etat += (etat.empty() ? "" : "; ") + c.quoi + " was " + c.avant + ", is " + c.apres;
    cas.emplace_back("process state kept", d.fini ? etat : "-");
    if (!o.rejeu.empty()) cas.emplace_back("the requests of the session", couru ? d.ecart : "-");
    cas.emplace_back("no crash", !couru ? "-" : d.statut == kStatutPlantage ? ligne : "");
    cas.emplace_back("finished in time", !couru ? "-" : d.statut == kStatutInacheve ? ligne : "");
    return cas;
}

// A path's last part, after its last '/' or '\\'.
std::string nom_de_fichier(const std::string& chemin) {
    const std::string::size_type barre = chemin.find_last_of("/\\");
    return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

void ecrit_junit(const Options& o, const Deroulement& d, const std::string& ligne) {
    const std::vector<std::pair<const char*, std::string>> cas = cas_junit(o, d, ligne);
    std::FILE* f = std::fopen(o.junit.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "passerelle-hote: cannot write the JUnit report %s\n", o.junit.c_str());
        return;
    }
    long echecs = 0, sautes = 0;
    for (const auto& c : cas) {
        sautes += c.second == "-" ? 1 : 0;
        echecs += !c.second.empty() && c.second != "-" ? 1 : 0;
    }
    // Named by --name, or by the module's file without its folder: the
    // reports of several runs of one module stay apart, and none carries
    // the path of the build that made it.
    const std::string nom = xml(o.nom.empty() ? nom_de_fichier(o.module) : o.nom);
    std::fprintf(f, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n");
    std::fprintf(f, "  <testsuite name=\"%s\" tests=\"%lu\" failures=\"%ld\" skipped=\"%ld\">\n", nom.c_str(),
                 static_cast<unsigned long>(cas.size()), echecs, sautes);
    for (const auto& c : cas) {
        std::fprintf(f, "    <testcase classname=\"%s\" name=\"%s\"", nom.c_str(), c.first);
        if (c.second.empty())
            std::fprintf(f, "/>\n");
        else if (c.second == "-")
            std::fprintf(f, "><skipped/></testcase>\n");
        else
            std::fprintf(f, "><failure message=\"%s\">%s</failure></testcase>\n", xml(c.second).c_str(),
                         xml(c.second).c_str());
    }
    std::fprintf(f, "  </testsuite>\n</testsuites>\n");
    std::fclose(f);
}

// Every place that the end's reports name, looked up at once.
void prepare_lieux(const Deroulement& d) {
    std::vector<std::pair<std::string, bool>> lieux;
    const auto ajoute = [&lieux](const std::string& ou, bool retour) {
        const Lieux l = lit_lieux(ou);
        lieux.emplace_back(l.premier, retour);
        for (const std::string& a : l.appels) lieux.emplace_back(a, true);
    };
    for (const BlocRestant& b : d.blocs) ajoute(b.appelant, true);
    ajoute(d.plantage.ou, false);
    ajoute(d.appel.ou, true);
    ajoute(d.sonde.ou, sonde_a_un_appel(d));
    prepare_symboles(lieux);
}

// The place a report of the checking build names: its caller.
std::string appelant_de_limite(const std::string& ligne) {
    for (const char* avant : {"\"caller\": \"", "(called from "}) {
        const std::string::size_type a = ligne.find(avant);
        if (a == std::string::npos) continue;
        const std::string::size_type debut = a + std::string(avant).size();
        return ligne.substr(debut, ligne.find_first_of("\" )", debut) - debut);
    }
    return std::string();
}

// Each fault of the run as a SARIF result.
std::vector<ResultatSarif> resultats_sarif(const Deroulement& d, const std::string& ligne) {
    std::vector<ResultatSarif> r;
    for (const std::string& v : d.violations_vues) r.push_back({"protocol-violation", v, std::string(), false});
    for (const std::string& l : d.limites_vues)
        r.push_back({"library-limit", l.substr(0, l.find('\n')), appelant_de_limite(l), true});
    for (const BlocRestant& b : d.blocs)
        r.push_back({"memory-leak",
                     b.genre + " of " + std::to_string(b.taille) + " bytes left unreleased" +
                         (b.fabrique.empty() ? std::string() : ", made by " + b.fabrique) + ", after request #" +
                         std::to_string(b.apres),
                     b.appelant, true});
    for (const Changement& c : d.etats)
        r.push_back({"process-state", c.quoi + " was " + c.avant + ", is " + c.apres, std::string(), false});
    if (!d.ecart.empty()) r.push_back({"replay-difference", d.ecart, std::string(), false});
    if (d.statut == kStatutPlantage) {
        const bool dans_module = symbole_de(lit_lieux(d.plantage.ou).premier, false).trouve() || !d.appel.vu;
        r.push_back({"crash", ligne, dans_module ? d.plantage.ou : d.appel.ou, !dans_module});
    }
    if (d.statut == kStatutInacheve)
        r.push_back(
            {d.expire ? "timeout" : "max-requests", ligne, d.expire ? d.sonde.ou : std::string(), sonde_a_un_appel(d)});
    return r;
}

// The files whose places the reports name by their lines: the module, and
// the library that the child loads (its checking build under --verify).
void connait_fichiers(const Options& o) {
    connait_fichier(o.module);
    const std::string ici = dossier_programme();
#if defined(_WIN32)
    const std::string a_cote = ici + "\\" + kBibliothequePasserelle;
#else
    const std::string a_cote = ici + "/" + kBibliothequePasserelle;
#endif
    if (!o.verification) {
        if (existe(a_cote)) connait_fichier(a_cote);
        return;
    }
    for (std::size_t i = 0; i < kNbDossiersVerification; ++i) {
        const std::string c = ici + kDossiersVerification[i] + kBibliothequePasserelle;
        if (!existe(c)) continue;
        connait_fichier(c);
        return;
    }
}

// Everything the run ends with.
int conclut(const Options& o, const Deroulement& d, std::FILE* trace) {
    prepare_lieux(d);
    if (d.statut != kStatutImpossible) {
        // A text cut short by the child's end: its line ends, the record follows.
        if (d.texte_en_cours) std::fputs(o.json ? "\"\n" : "\n", trace);
        if (o.json)
            ecrit_fin_json(o, d, trace);
        else
            ecrit_fin_lisible(o, d, trace);
        std::fflush(trace);
    }
    for (const MessageInutilisee& u : o.silencieux ? std::vector<MessageInutilisee>() : d.inutilisees)
        std::fprintf(stderr, "passerelle-hote: %s:%ld: answer for selector %ld never used\n",
                     nom_donne(o, o.reponses).c_str(), u.ligne, u.selecteur);
    for (const std::string& r : o.silencieux ? std::vector<std::string>() : d.restants)
        std::fprintf(stderr, "passerelle-hote: the module left a process running: %s (the simulator ended it)\n",
                     r.c_str());
    const std::string ligne = ligne_statut(o, d);
    if (d.statut != kStatutPropre && !d.erreur_dite && !o.silencieux)
        std::fprintf(stderr, "passerelle-hote: %s\n", ligne.c_str());
    if (!o.junit.empty()) ecrit_junit(o, d, ligne);
    if (!o.sarif.empty())
        ecrit_sarif(o.sarif, resultats_sarif(d, ligne), chemin_absolu(o.module), PASSERELLE_VERSION_TEXTE);
    return d.statut;
}

}  // namespace

int execute_parent(const Options& o, long* requetes) {
    Deroulement d;
    connait_fichiers(o);
    if (!verifie_entrees(o)) {
        d.erreur = "an input file cannot be used";
        d.erreur_dite = true;
        return conclut(o, d, stdout);
    }
    std::FILE* trace = stdout;
    if (!o.trace.empty() && !(trace = std::fopen(o.trace.c_str(), "wb"))) {
        std::fprintf(stderr, "passerelle-hote: cannot write the trace %s\n", o.trace.c_str());
        return kStatutImpossible;
    }
    // Held whole until each batch of frames is handled, then written at once:
    // whole lines, one write per batch, whatever the output is (the C runtime
    // under Wine writes to a terminal or /dev/null unbuffered).
    static char tampon_trace[1 << 20];
    std::setvbuf(trace, tampon_trace, _IOFBF, sizeof tampon_trace);
    // The check comes first, so that a module that cannot load is told by
    // its unresolved names rather than by a loader error.
    if (!verifie_module(o.module, stderr, false)) {
        d.erreur = o.module + " cannot be loaded, or its imports do not resolve";
        d.erreur_dite = true;
        const int statut = conclut(o, d, trace);
        if (trace != stdout) std::fclose(trace);
        return statut;
    }
    // The child's command line from the options as read, not the user's
    // words: the same run whatever order they came in.
    Enfant* enfant = lance_enfant(arguments_de(o), &d.erreur);
    if (enfant) {
        try {
            deroule(o, enfant, trace, &d);
        } catch (const std::bad_alloc&) {
            tue_enfant(enfant);
            bool par_exception = false;
            attend_enfant(enfant, &par_exception);
            d = Deroulement();
            d.erreur = "what the module sent (its text, " + nom_donne(o, o.texte) +
                       ") is too large for the simulator's memory";
        }
        juge(&d);
    }
    if (requetes) *requetes = d.requetes;
    const int statut = conclut(o, d, trace);
    if (trace != stdout) std::fclose(trace);
    return statut;
}

}  // namespace passerelle_hote
