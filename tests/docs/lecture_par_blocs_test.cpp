// The chunked read of docs/api.md against the simulated host: the line count
// of texts around the buffer's size, and the requests it costs, which the
// document gives as floor(N / 4096) + 1 for N bytes, at 0, 4096, 8192...; on
// Windows, where the first module builds, also the byte loop's cost, one more
// when N is not a multiple of 4096.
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
    for (long taille : {0L, 1L, 100L, 4095L, 4096L, 4097L, 8191L, 8192L, 10000L, 3 * 4096L + 7}) {
        // A line end every 7 bytes, and one as the very last byte when the
        // size allows, so that a byte at a window's edge counts.
        std::string texte(static_cast<std::size_t>(taille), 'x');
        long attendues = 0;
        for (long k = 0; k < taille; ++k) {
            if (k % 7 == 6 || k == taille - 1) {
                texte[static_cast<std::size_t>(k)] = '\n';
                ++attendues;
            }
        }
        passerelle_hote::Hote hote(texte);
        const long lignes = CompteLignes(hote.poignee());
        const long requetes = RequetesTexte(hote);
        bool positions = true;
        long k = 0;
        for (const auto& r : hote.requetes()) {
            positions = positions && r.emplacements[1] == k * capacite && r.emplacements[3] == capacite;
            ++k;
        }
        const long prevues = taille / capacite + 1;
        const bool bon = lignes == attendues && requetes == prevues && positions && hote.nb_violations() == 0 &&
                         hote.requetes().size() == static_cast<std::size_t>(requetes);
        std::printf("%s %ld bytes: %ld lines (%ld expected), %ld requests (%ld expected)%s\n", bon ? "ok  " : "FAIL",
                    taille, lignes, attendues, requetes, prevues, positions ? "" : ", at the wrong positions");
        echecs += !bon;
#if defined(_WIN32)
        passerelle_hote::Hote hote_octets(texte);
        ModuleMain(hote_octets.poignee());
        const long par_octet = RequetesTexte(hote_octets), prevues_octet = prevues + (taille % capacite != 0);
        std::printf("%s    the byte loop: %ld requests (%ld expected)\n", par_octet == prevues_octet ? "ok  " : "FAIL",
                    par_octet, prevues_octet);
        echecs += par_octet != prevues_octet;
#endif
    }
    return echecs ? 1 : 0;
}
