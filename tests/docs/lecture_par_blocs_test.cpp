// The chunked read of docs/api.md against the simulated host, which serves
// windows of 1, 7 and 4096 bytes: the line count of texts around the
// buffer's size, and the requests it costs, one per window and a last one at
// the end that delivers none. On Windows, where the first module builds, the
// byte loop's cost too, the same.
#include "lecture_par_blocs.h"
#include "passerelle_hote.h"

#include <cstdio>
#include <string>

#if defined(_WIN32)
extern "C" long __cdecl ModuleMain(TParametres** hote);
#endif

namespace {

long RequetesTexte(const passerelle_hote::Hote& hote) {
    long n = 0;
    for (const auto& r : hote.requetes()) n += r.selecteur == PASSERELLE_SELECTEUR_DONNE_TEXTE;
    return n;
}

}  // namespace

int main() {
    const long capacite = 4096;
    int echecs = 0;
    for (long fenetre : {1L, 7L, 4096L}) {
        for (long taille : {0L, 1L, 7L, 100L, 4095L, 4096L, 4097L, 8191L, 8192L, 10000L, 3 * 4096L + 7}) {
            // A line end every 7 bytes, and one as the very last byte when
            // the size allows, so that a byte at a window's edge counts.
            std::string texte(static_cast<std::size_t>(taille), 'x');
            long attendues = 0;
            for (long k = 0; k < taille; ++k) {
                if (k % 7 == 6 || k == taille - 1) {
                    texte[static_cast<std::size_t>(k)] = '\n';
                    ++attendues;
                }
            }
            passerelle_hote::Hote hote(texte);
            hote.fenetre_max(fenetre);
            const long lignes = CompteLignes(hote.poignee());
            const long requetes = RequetesTexte(hote);
            // A request per window, at 0, W, 2W..., then one at the end.
            bool positions = true;
            long k = 0;
            for (const auto& r : hote.requetes()) {
                const long attendue = k * fenetre < taille ? k * fenetre : taille;
                positions = positions && r.emplacements[1] == attendue && r.emplacements[3] == capacite;
                ++k;
            }
            const long prevues = (taille + fenetre - 1) / fenetre + 1;
            const bool bon = lignes == attendues && requetes == prevues && positions && hote.nb_violations() == 0 &&
                             hote.requetes().size() == static_cast<std::size_t>(requetes);
            std::printf("%s windows of %ld, %ld bytes: %ld lines (%ld expected), %ld requests (%ld expected)%s\n",
                        bon ? "ok  " : "FAIL", fenetre, taille, lignes, attendues, requetes, prevues,
                        positions ? "" : ", at the wrong positions");
            echecs += !bon;
#if defined(_WIN32)
            passerelle_hote::Hote hote_octets(texte);
            hote_octets.fenetre_max(fenetre);
            ModuleMain(hote_octets.poignee());
            const long par_octet = RequetesTexte(hote_octets);
            std::printf("%s    the byte loop: %ld requests (%ld expected)\n", par_octet == prevues ? "ok  " : "FAIL",
                        par_octet, prevues);
            echecs += par_octet != prevues;
#endif
        }
    }
    return echecs ? 1 : 0;
}
