// The simulator's command line.
#include "simulateur.h"

#include <cerrno>
#include <cstdlib>

namespace passerelle_hote {

namespace {

// A whole non-negative decimal number that fits a long.
bool lit_entier(const std::string& texte, long* valeur) {
    // Refuses the empty text, signs and spaces, some of which strtol would accept. No option can
    // thus be given a negative number, which leaves a negative graine free to mean that --fuzz was
    // not asked for.
    if (texte.empty() || texte.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtol reports overflow only through errno and never clears it, so an old error would make a
    // good number fail. On failure *valeur keeps what it had.
    errno = 0;
    char* fin = nullptr;
    const long v = std::strtol(texte.c_str(), &fin, 10);
    if (errno != 0 || *fin != '\0') return false;
    *valeur = v;
    return true;
}

// A row ties an option's name to the field of Options that it sets, through a pointer to member,
// with the words for the error message. lit_option writes the field through it and arguments_de
// reads it back, so one new row serves both directions.
struct AvecValeur {
    const char* nom;
    std::string Options::*cible;
    const char* quoi;
};
const AvecValeur avec_valeur[] = {
    {"--entry", &Options::entree, "a NAME"},     {"--text", &Options::texte, "a FILE"},
    {"--answers", &Options::reponses, "a FILE"}, {"--trace", &Options::trace, "a FILE"},
    {"--junit", &Options::junit, "a FILE"},      {"--replay", &Options::rejeu, "a SESSION file"},
    {"--sarif", &Options::sarif, "a FILE"},      {"--name", &Options::nom, "a NAME"},
    {"--record", &Options::enregistre, "a FILE"}};

struct Nombre {
    const char* nom;
    long Options::*cible;
    const char* quoi;
};
const Nombre nombres[] = {{"--timeout", &Options::delai, "a number of seconds"},
                          {"--max-requests", &Options::max_requetes, "a number of requests"},
                          {"--windows", &Options::fenetres, "a number of bytes"},
                          {"--repeat", &Options::repetitions, "a number of runs"},
                          {"--session", &Options::session_rejeu, "a session's number"},
                          {"--fuzz", &Options::graine, "a SEED (a number)"},
                          {"--runs", &Options::essais, "a number of runs"},
                          {"--budget", &Options::budget, "a number of seconds"}};

struct Drapeau {
    const char* nom;
    bool Options::*cible;
};
// Two names may share a field, as "--help" and "-h" do; arguments_de then gives the first one
// listed.
const Drapeau drapeaux[] = {{"--json", &Options::json},
                            {"--check", &Options::imports},
                            {"--verify", &Options::verification},
                            {"--help", &Options::aide},
                            {"-h", &Options::aide},
                            {"--version", &Options::version},
                            {"--reload", &Options::recharge},
                            {"--coverage", &Options::couverture}};

// Reads the option at *i (and its argument); false when it is not one of
// the table's, or after saying why in *erreur.
bool lit_option(const std::vector<std::string>& arguments, std::size_t* i, Options* o, std::string* erreur) {
    const std::string& a = arguments[*i];
    const bool suivant = *i + 1 < arguments.size();
    if (a == "--diff") {
        // Both files must follow: for "--diff A" alone, *i + 2 is 2 and the size is 2, so it is
        // refused before anything is read past the end.
        if (*i + 2 >= arguments.size()) {
            *erreur = "--diff needs two FILEs";
            return false;
        }
        o->diff = {arguments[*i + 1], arguments[*i + 2]};
        *i += 2;
        return true;
    }
    for (const AvecValeur& v : avec_valeur)
        if (a == v.nom) {
            if (!suivant) *erreur = a + " needs " + v.quoi;
            // The next argument is taken whatever it looks like: "--name --json" sets the name to
            // "--json" and does not turn JSON on.
            if (suivant) o->*v.cible = arguments[++*i];
            return suivant;
        }
    for (const Nombre& n : nombres)
        if (a == n.nom) {
            // suivant is tested first, since without a next argument there is no element to read.
            if (!suivant || !lit_entier(arguments[*i + 1], &(o->*n.cible))) {
                *erreur = a + " needs " + n.quoi + (suivant ? ", not " + arguments[*i + 1] : "");
                return false;
            }
            ++*i;
            return true;
        }
    for (const Drapeau& d : drapeaux)
        if (a == d.nom) {
            o->*d.cible = true;
            return true;
        }
    *erreur = "unknown option " + a;
    return false;
}

}  // namespace

// The reverse of lit_options: only the fields that differ from their defaults are written, so
// reading the result into a fresh Options gives the same values back. The parent starts its child
// with this list, and --fuzz prints it as the command that reproduces a run. The fields enfant,
// canal and sonde are not written.
std::vector<std::string> arguments_de(const Options& o) {
    const Options defaut;
    std::vector<std::string> r;
    for (const AvecValeur& v : avec_valeur)
        if (o.*v.cible != defaut.*v.cible) r.insert(r.end(), {v.nom, o.*v.cible});
    for (const Nombre& n : nombres)
        if (o.*n.cible != defaut.*n.cible) r.insert(r.end(), {n.nom, std::to_string(o.*n.cible)});
    // "-h" and "--help" set one field: each field said once.
    std::vector<bool Options::*> dits;
    // The target is noted even when its flag is off; that does no harm, as another name for the
    // same field would be off too.
    for (const Drapeau& d : drapeaux) {
        bool deja = false;
        for (bool Options::*c : dits) deja = deja || c == d.cible;
        if (o.*d.cible && !deja) r.push_back(d.nom);
        dits.push_back(d.cible);
    }
    if (!o.diff.empty()) r.insert(r.end(), {"--diff", o.diff[0], o.diff[1]});
    // The module last, where a reader of the command looks for it.
    if (!o.module.empty()) r.push_back(o.module);
    return r;
}

// Fields are set as the arguments are read, so after false *o may be partly filled. The checks
// that involve several options wait until the end, which makes them independent of the order
// given.
bool lit_options(const std::vector<std::string>& arguments, Options* o, std::string* erreur) {
    std::size_t i = 0;
    // The child's own first arguments: the pipe and the probe.
    if (arguments.size() >= 3 && arguments[0] == "--child") {
        o->enfant = true;
        o->canal = arguments[1];
        o->sonde = arguments[2];
        i = 3;
    }
    for (; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        // A lone "-" is too short to be an option and is taken as the MODULE. lit_option moves i
        // over the values it uses, so the loop goes on at the next option.
        if (a.size() > 1 && a[0] == '-') {
            if (!lit_option(arguments, &i, o, erreur)) return false;
            continue;
        }
        if (!o->module.empty()) {
            *erreur = "one MODULE only: " + o->module + ", then " + a;
            return false;
        }
        o->module = a;
    }
    // lit_entier lets 0 through, so the lower bound is kept here.
    if (o->repetitions < 1) {
        *erreur = "--repeat needs at least 1 run";
        return false;
    }
    // When both --verify and --fuzz are given, the message names --verify.
    if (!o->enregistre.empty() && (o->verification || o->graine >= 0)) {
        *erreur = std::string("--record runs the recording build of passerelle, which --") +
                  (o->verification ? "verify" : "fuzz") + " does not";
        return false;
    }
    if (!o->diff.empty() && !o->module.empty()) {
        *erreur = "--diff compares two files and runs no MODULE: " + o->module;
        return false;
    }
    // Help, the version and --diff run no module, so only they may do without one.
    if (o->module.empty() && !o->aide && !o->version && o->diff.empty()) {
        *erreur = "no MODULE given";
        return false;
    }
    return true;
}

}  // namespace passerelle_hote
