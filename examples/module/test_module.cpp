// The sample module's own test: it runs ModuleMain against the simulated host
// of passerelle::hote, then looks at the requests, the host's text and the
// report file.
#include "passerelle_hote.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

// Runs the module once on a small input file and a host text chosen so that each expected value
// can be worked out by hand. The environment must name both files before ModuleMain is called,
// since the module reads the names then. The checks go from the result to the host's record of
// requests and last to the report; a failed one is counted and the rest still run, and the count
// decides the exit status.
extern "C" long PASSERELLE_CDECL ModuleMain(TParametres** hote);

namespace {

int echecs = 0;

void verifie(bool condition, const char* quoi) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", quoi);
        ++echecs;
    }
}

}  // namespace

int main() {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // module opens it. Binary mode keeps the newline at one byte, for 10 in all.
    std::ofstream("test-entree.txt", std::ios::binary) << "deux mots\n";
    // Static because POSIX putenv keeps the pointer itself, not a copy.
    static char entree[] = "MODULE_EXEMPLE_ENTREE=test-entree.txt";
    static char rapport[] = "MODULE_EXEMPLE_RAPPORT=test-rapport.txt";
#if defined(_WIN32)
    _putenv(entree);
    _putenv(rapport);
#else
    putenv(entree);
    putenv(rapport);
#endif

    // 18 bytes, with a final space that keeps "mots" apart from the "deux" added after it.
    passerelle_hote::Hote hote("trois autres mots ");
    long resultat = ModuleMain(hote.poignee());

    verifie(resultat == 4, "four distinct words: trois, autres, mots, deux");
    verifie(hote.nb_violations() == 0, "no request breaks the protocol");
    verifie(hote.texte() == "trois autres mots deux mots\n", "the input file is appended to the host's text");
    const auto& r = hote.requetes();
    verifie(r.size() == 5, "five requests");
    // Keeps the indexing below within bounds when the count is wrong.
    if (r.size() == 5) {
        verifie(r[0].selecteur == PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE && r[0].emplacements[3] == 10,
                "a heading element with the input's length");
        verifie(r[1].selecteur == PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT && r[1].texte == "deux mots\n",
                "the input inserted as direct text");
        // 18 + 10 = 28 bytes arrive in one window; the next request, at position 28, gets 0 and
        // ends the module's loop.
        verifie(r[3].selecteur == PASSERELLE_SELECTEUR_DONNE_TEXTE && r[3].reponse == 28, "the text read back whole");
        verifie(r[4].selecteur == PASSERELLE_SELECTEUR_DONNE_TEXTE && r[4].reponse == 0, "then its end");
    }
    std::ifstream f("test-rapport.txt", std::ios::binary);
    std::stringstream contenu;
    contenu << f.rdbuf();
    // Longest first: autres (6), trois (5), then deux and mots, tied at 4 and so alphabetical.
    // "mots" occurs in both texts, hence 2.
    verifie(contenu.str() == "words: 4, text: 28 bytes\nautres 1\ntrois 1\ndeux 1\nmots 2\n", "the report");
    std::printf("%s\n", echecs ? "module test FAILED" : "module test passed");
    return echecs ? 1 : 0;
}
