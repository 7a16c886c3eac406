// --diff A B: two JSON traces of the simulator, two sessions of the recording
// build, or one of each, compared request by request with the addresses
// masked. Between two files of one kind every field counts; between a trace
// and a session, the fields that both give (a trace has no callback result,
// a session no violation, and 1026's export is told apart only in a session).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "module.h"
#include "passerelle_hote.h"
#include "session.h"
#include "simulateur.h"

namespace passerelle_hote {

namespace {

// Bounds only the lines printed: execute_diff still counts the differences past it, so its total
// and its status don't depend on this number.
constexpr int kDifferencesMontrees = 20;

// One request in the form that compare works on: both kinds of file end up as the same map from
// field name to text. The number and the line stay outside the map, so that they are shown but
// never make two requests differ.
struct Releve {
    long numero = 0;
    long ligne = 0;
    std::map<std::string, std::string> champs;
};

// What lit keeps of a file. A session leaves avec_fin false and fin empty, since only a trace's
// end record fills them.
struct Fichier {
    bool session = false;
    std::vector<Releve> requetes;
    bool avec_fin = false;
    std::map<std::string, std::string> fin;
};

// A slot at the width of its selector's table line, addresses masked.
std::string emplacement(long selecteur, int k, long long v) {
    // Addresses change from run to run, so only null against non-null is kept: 0 gives
    // "0x00000000", and any other value gives "(address)".
    if (emplacement_adresse(selecteur, k)) return v == 0 ? "0x00000000" : "(address)";
    const Selecteur* s = cherche_selecteur(selecteur);
    // A 16-bit value may be held unsigned or sign-extended, and both must give one text: 65535
    // becomes "-1" here, while -1 has high bits set, fails this test and is printed as "-1" below.
    // The index needs k from 1 to 4, which both callers ensure. A selector that isn't found keeps
    // its full width.
    if (s && s->emplacements[k - 1] == Largeur::Bits16 && (static_cast<unsigned long long>(v) & ~0xFFFFULL) == 0)
        return std::to_string(static_cast<short>(static_cast<unsigned short>(v)));
    return std::to_string(v);
}

// An address of a trace's slot, masked as a session's is: null stays null.
std::string adresse_masquee(const std::string& a) { return a == "0x00000000" ? a : "(address)"; }

// Strings go through chaine_lisible, as releve_session's do, so that equal texts compare equal
// whichever file they come from. Objects and arrays become one fixed word, so their contents take
// no part in the comparison.
std::string texte_json(const ValeurJson& v) {
    switch (v.genre) {
        case ValeurJson::kNul: return "null";
        case ValeurJson::kBooleen: return v.booleen ? "true" : "false";
        case ValeurJson::kNombre: return std::to_string(v.nombre);
        case ValeurJson::kChaine: return chaine_lisible(v.chaine);
        default: return "(composite)";
    }
}

Releve releve_session(const RequeteSession& q, long numero) {
    Releve r;
    r.numero = numero;
    r.ligne = q.ligne;
    r.champs["selector"] = std::to_string(q.selecteur);
    r.champs["export"] = q.nom_export;
    // Without a block these fields are left out rather than set to 0: compare can then tell a
    // missing value from a zero, and skips it between a trace and a session.
    if (q.avec_bloc) {
        for (int k = 1; k <= 4; ++k)
            r.champs["slot " + std::to_string(k)] = emplacement(q.selecteur, k, q.emplacements[k]);
        r.champs["answer"] = std::to_string(q.reponse);
        // This key has no space and is distinct from "slot 1" above: one holds emplacement1, the
        // other the first of the four slots.
        r.champs["slot1"] = std::to_string(q.emplacement1);
    }
    r.champs["result"] = std::to_string(q.resultat);
    if (q.avec_texte) r.champs["text"] = q.texte_nul ? "null" : chaine_lisible(q.texte);
    if (q.avec_octets) r.champs["bytes"] = chaine_lisible(q.octets);
    return r;
}

// A record of a trace: its request fields as the session's are named.
Releve releve_trace(const ValeurJson& v, long ligne) {
    Releve r;
    r.ligne = ligne;
    // The caller must have checked that "seq" is there and is a number, as lit does: the pointer
    // is used here without a test.
    r.numero = static_cast<long>(v.cherche("seq")->nombre);
    const ValeurJson* sel = v.cherche("selector");
    // The selector is needed before the loop because it decides how each slot is masked and how
    // wide it is, wherever it stands in the record.
    const long selecteur = sel && sel->genre == ValeurJson::kNombre ? static_cast<long>(sel->nombre) : 0;
    for (const auto& m : v.membres) {
        if (m.first == "seq") continue;
        if (m.first == "slots" && m.second.genre == ValeurJson::kObjet) {
            for (const auto& e : m.second.membres) {
                // The slot's key is its number as one character: "3" gives 3. A longer key gives
                // 0, which fails the range test below, so its number is kept as plain text and
                // never reaches emplacement with a bad index.
                const int k = e.first.size() == 1 ? e.first[0] - '0' : 0;
                r.champs["slot " + e.first] = e.second.genre == ValeurJson::kNombre && k >= 1 && k <= 4
                                                  ? emplacement(selecteur, k, e.second.nombre)
                                              : e.second.genre == ValeurJson::kChaine ? adresse_masquee(e.second.chaine)
                                                                                      : texte_json(e.second);
            }
            continue;
        }
        // A null answer counts as no answer at all: against a session the field is then skipped
        // instead of differing from the number there.
        if (m.second.genre == ValeurJson::kNul && m.first == "answer") continue;
        r.champs[m.first] = texte_json(m.second);
    }
    return r;
}

// The end record of a trace: what it says of the run.
void lit_fin(const ValeurJson& v, Fichier* f) {
    f->avec_fin = true;
    for (const char* cle : {"status", "result", "text", "violations", "limits_broken"})
        if (const ValeurJson* m = v.cherche(cle)) f->fin[cle] = texte_json(*m);
    // Flattened into one key per member, so that a difference names the member: {"objects": 2,
    // "bytes": 64} gives "unreleased objects" and "unreleased bytes". The list of blocks is an
    // array, so it is reduced to "(composite)".
    if (const ValeurJson* u = v.cherche("unreleased"))
        for (const auto& m : u->membres) f->fin[std::string("unreleased ") + m.first] = texte_json(m.second);
}

// false with "FILE:LINE: why".
bool lit(const std::string& chemin, Fichier* f, std::string* erreur) {
    std::string contenu;
    if (!lit_lignes(chemin, &contenu, erreur)) return false;
    const std::string::size_type fin_premiere = contenu.find('\n');
    ValeurJson premiere;
    std::string pourquoi;
    // The first line alone decides the kind: a JSON object with a "format" member opens a session.
    // A line that doesn't parse is no error yet; the file is taken for a trace, and the loop below
    // reports the fault with its line number.
    f->session = lit_objet_json(contenu.substr(0, fin_premiere), &premiere, &pourquoi) && premiere.cherche("format");
    if (f->session) {
        Session s;
        if (!lit_session(contenu, chemin, &s, erreur)) return false;
        // Counted through all the modules of the session without starting again, so that each
        // request has a number of its own in the report.
        long numero = 0;
        for (const SessionModule& m : s.modules)
            for (const RequeteSession& q : m.requetes) f->requetes.push_back(releve_session(q, ++numero));
        return true;
    }
    long ligne = 0;
    // p moves past each newline, so a final newline adds no empty line, and a last line without
    // one is still read: in "a\nb" p goes 0, 2, 4 and stops.
    for (std::string::size_type p = 0; p < contenu.size();) {
        std::string::size_type fin = contenu.find('\n', p);
        if (fin == std::string::npos) fin = contenu.size();
        std::string texte = contenu.substr(p, fin - p);
        p = fin + 1;
        ++ligne;
        if (!texte.empty() && texte.back() == '\r') texte.pop_back();
        ValeurJson v;
        if (!lit_objet_json(texte, &v, &pourquoi)) {
            *erreur = chemin + ":" + std::to_string(ligne) + ": " + pourquoi;
            return false;
        }
        const ValeurJson* seq = v.cherche("seq");
        // Other records, such as notes or the start and end of a repeated run, are passed over:
        // they must be valid JSON but are not compared.
        if (seq && seq->genre == ValeurJson::kNombre && v.cherche("selector")) {
            f->requetes.push_back(releve_trace(v, ligne));
        } else if (const ValeurJson* e = v.cherche("end")) {
            if (e->genre == ValeurJson::kBooleen) lit_fin(v, f);
        }
    }
    // Lines of JSON that hold neither a request nor an end are no trace.
    if (f->requetes.empty() && !f->avec_fin) {
        *erreur = chemin + ": neither a trace of the simulator (--json) nor a session: no request and no end record";
        return false;
    }
    return true;
}

// The fields that differ, as "field: X in A, Y in B".
std::string compare(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b, bool tous,
                    const std::string& na, const std::string& nb) {
    std::string d;
    // The names from both sides, once each and sorted, so that the order of fields in either file
    // changes neither the result nor the order of the report.
    std::map<std::string, bool> cles;
    for (const auto& c : a) cles[c.first] = true;
    for (const auto& c : b) cles[c.first] = true;
    for (const auto& c : cles) {
        auto x = a.find(c.first), y = b.find(c.first);
        // With tous false, a field that only one side has is no difference. With it true, the
        // missing side reads "(none)" and is reported.
        if ((x == a.end() || y == b.end()) && !tous) continue;
        const std::string vx = x == a.end() ? "(none)" : x->second, vy = y == b.end() ? "(none)" : y->second;
        if (vx == vy) continue;
        // The comparison above used the whole values; they are cut to 120 characters only for
        // display.
        d += (d.empty() ? "" : "; ") + c.first + ": " + vx.substr(0, 120) + " in " + na + ", " + vy.substr(0, 120) +
             " in " + nb;
    }
    return d;
}

std::string resume(const Releve& r) {
    auto sel = r.champs.find("selector");
    return (sel == r.champs.end() ? std::string("?") : sel->second) + " (line " + std::to_string(r.ligne) + ")";
}

}  // namespace

int execute_diff(const std::string& a, const std::string& b) {
    Fichier fa, fb;
    std::string erreur;
    // The second file is read only if the first one was, so erreur holds the reason for the first
    // failure.
    if (!lit(a, &fa, &erreur) || !lit(b, &fb, &erreur)) {
        std::fprintf(stderr, "passerelle-hote: %s\n", erreur.c_str());
        return kStatutImpossible;
    }
    const bool tous = fa.session == fb.session;
    // Both kinds may carry "export", so compare's rule for one-sided fields would not skip it; it
    // has to be taken out before a mixed comparison.
    for (Fichier* f : {&fa, &fb})
        for (Releve& r : f->requetes)
            if (!tous) r.champs.erase("export");
    long differences = 0;
    // Requests are paired by position up to the longer list: with 5 against 7, the last two are
    // reported as only in B. A request added in the middle therefore shifts every pair after it.
    const std::size_t n = fa.requetes.size() > fb.requetes.size() ? fa.requetes.size() : fb.requetes.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::string d;
        long numero = 0;
        if (i >= fa.requetes.size()) {
            numero = fb.requetes[i].numero;
            d = "only in " + b + ": " + resume(fb.requetes[i]);
        } else if (i >= fb.requetes.size()) {
            numero = fa.requetes[i].numero;
            d = "only in " + a + ": " + resume(fa.requetes[i]);
        } else {
            numero = fa.requetes[i].numero;
            d = compare(fa.requetes[i].champs, fb.requetes[i].champs, tous, a, b);
        }
        if (d.empty()) continue;
        if (++differences <= kDifferencesMontrees) std::printf("request #%ld: %s\n", numero, d.c_str());
    }
    // With 27 differences, 20 were printed and this line says 7 more.
    if (differences > kDifferencesMontrees)
        std::printf("... and %ld more requests that differ\n", differences - kDifferencesMontrees);
    bool fins = false;
    // This can only hold for two traces, which is why compare is told to count every field.
    if (fa.avec_fin && fb.avec_fin) {
        const std::string d = compare(fa.fin, fb.fin, true, a, b);
        if (!d.empty()) {
            fins = true;
            std::printf("the end: %s\n", d.c_str());
        }
    }
    if (differences == 0 && !fins) {
        // Either file's count would do: had the lengths differed, the extra requests would have
        // been counted as differences.
        std::printf("the same: %lu requests\n", static_cast<unsigned long>(fa.requetes.size()));
        return kStatutPropre;
    }
    std::printf("%ld of %lu requests differ%s\n", differences, static_cast<unsigned long>(n),
                fins ? ", and the end" : "");
    return kStatutFautes;
}

}  // namespace passerelle_hote
