// --fuzz SEED [--runs N]: the module run again and again with the host's
// answers drawn from the seed, within what a host may answer; a failing run
// is given with the command that reproduces it and an answers file reduced
// to a smallest one that still fails.
#include "entrees.h"
#include "passerelle.h"
#include "passerelle_selecteurs.h"
#include "simulateur.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace passerelle_hote {

namespace {

// One line of an answers file.
struct Ligne {
    long selecteur;
    long long valeur;
    bool avec_emplacement1;
    long long emplacement1;
};

// A generator of its own (splitmix64): the same draws on every build.
class Tirage {
public:
    explicit Tirage(unsigned long long graine) : etat_(graine) {}
    unsigned long long suivant() {
        unsigned long long z = (etat_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // From a to b, both included.
    long long entre(long long a, long long b) {
        return a + static_cast<long long>(suivant() % static_cast<unsigned long long>(b - a + 1));
    }
    bool une_fois_sur(unsigned n) { return suivant() % n == 0; }

private:
    unsigned long long etat_;
};

// A value of a width, its edges as often as the rest.
long long valeur_16(Tirage& t) {
    static const long long bords[] = {0, 1, -1, 0x7FFF, -0x8000, 0xFFFF, 2};
    if (t.une_fois_sur(2)) return bords[t.entre(0, sizeof bords / sizeof bords[0] - 1)];
    return t.entre(-0x8000, 0xFFFF);
}
long long valeur_32(Tirage& t) {
    static const long long bords[] = {0, 1, -1, 0x7FFFFFFF, -0x7FFFFFFFLL - 1, 0xFFFFFFFFLL, 0xFFFF, 0x10000};
    if (t.une_fois_sur(2)) return bords[t.entre(0, sizeof bords / sizeof bords[0] - 1)];
    return t.entre(-0x7FFFFFFFLL - 1, 0xFFFFFFFFLL);
}

// The reader's buffer at its start: what slot 3 of 1026 holds.
constexpr long long kFenetre = 4096;

// One answer for a selector, within what its line says a host may answer.
Ligne tire(Tirage& t, const Selecteur& s) {
    Ligne l{s.numero, 0, false, 0};
    switch (s.reponse) {
        case GenreReponse::Livres:
            // A window of any count from 0 to slot 3, short ones most.
            l.valeur = t.une_fois_sur(2) ? t.entre(0, 16) : t.une_fois_sur(2) ? t.entre(0, kFenetre) : kFenetre;
            break;
        case GenreReponse::Compte: l.valeur = t.une_fois_sur(4) ? valeur_32(t) : t.entre(0, 8); break;
        case GenreReponse::Mot16EtEmplacement1:
            l.valeur = valeur_16(t);
            l.avec_emplacement1 = t.une_fois_sur(2);
            l.emplacement1 = valeur_32(t);
            break;
        case GenreReponse::Mot16: l.valeur = valeur_16(t); break;
        case GenreReponse::Mot:
        case GenreReponse::Aucune: l.valeur = t.une_fois_sur(2) ? valeur_16(t) : valeur_32(t); break;
    }
    return l;
}

// Up to three answers for each selector whose answer a request reads back.
std::vector<Ligne> tire_reponses(unsigned long long graine, long essai) {
    Tirage t(graine * 1000003ull + static_cast<unsigned long long>(essai));
    std::vector<Ligne> lignes;
    for (const Selecteur* s = debut_selecteurs(); s != fin_selecteurs(); ++s) {
        if (s->reponse == GenreReponse::Aucune) continue;
        const long long n = t.entre(0, 3);
        for (long long i = 0; i < n; ++i) lignes.push_back(tire(t, *s));
    }
    return lignes;
}

bool ecrit_reponses(const std::string& fichier, const std::vector<Ligne>& lignes) {
    std::FILE* f = std::fopen(fichier.c_str(), "wb");
    if (!f) return false;
    for (const Ligne& l : lignes) {
        std::fprintf(f, "%ld %lld", l.selecteur, l.valeur);
        if (l.avec_emplacement1) std::fprintf(f, " %lld", l.emplacement1);
        std::fprintf(f, "\n");
    }
    return std::fclose(f) == 0;
}

// The options of one run: those given, the answers drawn instead of any
// file, no report of its own.
Options options_d_un_essai(const Options& o, const std::string& fichier) {
    Options r = o;
    r.graine = -1;
    r.essais = Options().essais;
    r.budget = Options().budget;
    r.reponses = fichier;
    r.trace.clear();
    r.junit.clear();
    r.sarif.clear();
    return r;
}

std::string cite(const std::string& a) {
    if (!a.empty() && a.find_first_of(" \t\"'\\$`") == std::string::npos) return a;
    std::string r = "'";
    for (char c : a) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// The command that reproduces a run, built from its options.
std::string commande(const Options& o) {
    std::string c = "passerelle-hote";
    // An input read once is named as the user gave it, not by its copy.
    for (const std::string& a : arguments_de(o)) c += " " + cite(nom_donne(o, a));
    return c;
}

// A run's bounds from the clean run's: ten times its duration, at least 2
// seconds, and ten times its requests, at least 1000; never above the
// user's --timeout and --max-requests.
constexpr long kFoisPropre = 10;
constexpr long kDelaiMin = 2;
constexpr long kRequetesMin = 1000;

// Ten times `propre` parts of `unite` (rounded up), bounded.
long borne(long long propre, long long unite, long minimum, long plafond) {
    long long b = (propre * kFoisPropre + unite - 1) / unite;
    if (b < minimum) b = minimum;
    if (plafond > 0 && b > plafond) b = plafond;
    return static_cast<long>(b);
}

#if defined(_WIN32)
const char kNulle[] = "NUL";
#else
const char kNulle[] = "/dev/null";
#endif

class Fuzz {
public:
    explicit Fuzz(const Options& o) : o_(o), debut_(std::chrono::steady_clock::now()) {}

    // One run with these answers, within the bounds: its status.
    int essaie(const std::vector<Ligne>& lignes, const std::string& fichier) {
        if (!ecrit_reponses(fichier, lignes)) {
            std::fprintf(stderr, "passerelle-hote: --fuzz: cannot write %s\n", fichier.c_str());
            return kStatutImpossible;
        }
        Options o = options_d_un_essai(o_, fichier);
        o.trace = kNulle;
        o.silencieux = true;
        o.delai = delai_;
        o.max_requetes = max_requetes_;
        return execute_parent(o);
    }

    // The run without drawn answers: a module that fails there is told so;
    // otherwise its duration and requests bound every run after it.
    int propre() {
        Options o = options_d_un_essai(o_, std::string());
        o.trace = kNulle;
        o.silencieux = true;
        long requetes = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const int statut = execute_parent(o, &requetes);
        const long long ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        if (statut != kStatutPropre) {
            std::printf("fuzz: the module fails without drawn answers, status %d: %s\n", statut,
                        commande(options_d_un_essai(o_, std::string())).c_str());
            return statut;
        }
        delai_ = borne(ms, 1000, kDelaiMin, o_.delai);
        max_requetes_ = borne(requetes, 1, kRequetesMin, o_.max_requetes);
        std::printf(
            "fuzz: the clean run took %lld ms and %ld requests: each run is bounded by %ld seconds and %ld "
            "requests\n",
            ms, requetes, delai_, max_requetes_);
        std::fflush(stdout);
        return statut;
    }

    // True once --budget's seconds have passed.
    bool epuise() const {
        return o_.budget > 0 && std::chrono::steady_clock::now() - debut_ >= std::chrono::seconds(o_.budget);
    }

    // Drops lines, then halves values, while the run still fails with the
    // same status; within a bound of runs and the budget.
    std::vector<Ligne> reduit(std::vector<Ligne> lignes, int statut, const std::string& fichier) {
        int reste = 200;
        const auto echoue = [&](const std::vector<Ligne>& l) {
            if (epuise()) reste = 0;
            return --reste >= 0 && essaie(l, fichier) == statut;
        };
        for (std::size_t i = 0; i < lignes.size() && reste > 0;) {
            std::vector<Ligne> essai = lignes;
            essai.erase(essai.begin() + static_cast<long>(i));
            if (echoue(essai))
                lignes = essai;
            else
                ++i;
        }
        for (std::size_t i = 0; i < lignes.size(); ++i) {
            while (lignes[i].valeur != 0 && reste > 0) {
                std::vector<Ligne> essai = lignes;
                essai[i].valeur /= 2;
                if (!echoue(essai)) break;
                lignes = essai;
            }
            while (lignes[i].avec_emplacement1 && lignes[i].emplacement1 != 0 && reste > 0) {
                std::vector<Ligne> essai = lignes;
                essai[i].emplacement1 /= 2;
                if (!echoue(essai)) break;
                lignes = essai;
            }
        }
        ecrit_reponses(fichier, lignes);
        return lignes;
    }

    int execute() {
        const int clean = propre();
        if (clean != kStatutPropre) return clean;
        int pire = kStatutPropre;
        long echecs = 0, faits = 0;
        const unsigned long long graine = static_cast<unsigned long long>(o_.graine);
        for (long essai = 1; essai <= o_.essais; ++essai, ++faits) {
            if (epuise()) {
                std::printf("fuzz: --budget %ld ran out after %ld of %ld runs\n", o_.budget, faits, o_.essais);
                break;
            }
            const std::vector<Ligne> lignes = tire_reponses(graine, essai);
            const std::string nom = "fuzz-" + std::to_string(o_.graine) + "-" + std::to_string(essai);
            const int statut = essaie(lignes, nom + ".txt");
            if (statut == kStatutImpossible) return statut;
            if (statut == kStatutPropre) {
                std::remove((nom + ".txt").c_str());
                continue;
            }
            ++echecs;
            if (statut > pire) pire = statut;
            std::printf("run %ld: status %d; reproduced by: %s\n", essai, statut,
                        commande(options_d_un_essai(o_, nom + ".txt")).c_str());
            // Each step of a reduction that does not finish lasts the whole
            // bound: such runs are reduced once, the later ones only given.
            if (statut == kStatutInacheve && inacheve_reduit_ > 0) {
                std::printf("  not reduced: the runs that do not finish are reduced once, at run %ld\n",
                            inacheve_reduit_);
                std::fflush(stdout);
                continue;
            }
            if (statut == kStatutInacheve) inacheve_reduit_ = essai;
            const std::vector<Ligne> reduites = reduit(lignes, statut, nom + "-reduced.txt");
            std::printf("  reduced to %lu of %lu answer lines: %s\n", static_cast<unsigned long>(reduites.size()),
                        static_cast<unsigned long>(lignes.size()),
                        commande(options_d_un_essai(o_, nom + "-reduced.txt")).c_str());
            std::fflush(stdout);
        }
        std::printf("fuzz: seed %ld, %ld runs, %ld failed\n", o_.graine, faits, echecs);
        return pire;
    }

private:
    const Options& o_;
    std::chrono::steady_clock::time_point debut_;
    long delai_ = 0, max_requetes_ = 0;
    long inacheve_reduit_ = 0;  // the run that did not finish and was reduced
};

}  // namespace

int execute_fuzz(const Options& o) {
    Fuzz f(o);
    return f.execute();
}

}  // namespace passerelle_hote
