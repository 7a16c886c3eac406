// The cost of recording: the same requests, built once against the normal
// library (bench_cout_enregistrement beside it in bin/) and once against the
// recording build (enregistrement/bench_cout_enregistrement). Prints one line
// per case: its name and the nanoseconds per call; bench_cout.py runs the
// two alternately and gives the median ratio. The last case is what a
// recorder that writes each line costs at least: one write of a 180-byte line
// to a file (WriteFile on Windows, write elsewhere), to the file named by the
// second argument.
#include "passerelle.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char texte_hote[256];

// A host that answers at once: an element number, and for 1026 a window of
// 256 bytes.
long PASSERELLE_CDECL Rappel(long, long selecteur, TParametres* bloc) {
    if (!bloc) return 0;
    if (selecteur == PASSERELLE_SELECTEUR_DONNE_TEXTE) {
        const long n = bloc->Emplacement[3] < 256 ? bloc->Emplacement[3] : 256;
        std::memcpy(reinterpret_cast<void*>(static_cast<unsigned long>(bloc->Emplacement[2])), texte_hote,
                    static_cast<std::size_t>(n));
        bloc->Emplacement[0] = n;
    } else {
        bloc->Emplacement[0] = 1;
    }
    return 0;
}

template <typename Corps>
void Mesure(const char* nom, long fois, Corps corps) {
    const auto debut = std::chrono::steady_clock::now();
    for (long k = 0; k < fois; ++k) corps(k);
    const auto fin = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(fin - debut).count() / static_cast<double>(fois);
    std::printf("%s %.1f\n", nom, ns);
}

// One write of a 180-byte line per call, appended to the file at chemin.
void MesureEcriture(const char* chemin, long fois) {
    char ligne[180];
    std::memset(ligne, 'x', sizeof ligne);
    ligne[sizeof ligne - 1] = '\n';
#if defined(_WIN32)
    HANDLE f =
        CreateFileA(chemin, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    Mesure("ecriture_180", fois, [&](long) {
        DWORD ecrit = 0;
        WriteFile(f, ligne, sizeof ligne, &ecrit, nullptr);
    });
    CloseHandle(f);
#else
    const int f = open(chemin, O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f < 0) return;
    Mesure("ecriture_180", fois, [&](long) {
        if (write(f, ligne, sizeof ligne) != static_cast<ssize_t>(sizeof ligne)) std::abort();
    });
    close(f);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const long fois = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    for (std::size_t i = 0; i < sizeof texte_hote; ++i) texte_hote[i] = static_cast<char>('a' + i % 26);
    TParametres bloc{};
    bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] =
        static_cast<long>(reinterpret_cast<unsigned long>(reinterpret_cast<void*>(&Rappel)));
    TParametres* poignee = &bloc;
    TParametres** hote = &poignee;
    char ligne[100];
    std::memset(ligne, 'x', sizeof ligne);

    Mesure("1004_AjouteElementTexte_x", fois, [&](long k) { AjouteElementTexte_x(hote, 1, k, 3); });
    Mesure("1009_InsereTexteDirect_x_100", fois, [&](long) { InsereTexteDirect_x(hote, ligne, sizeof ligne); });
    Mesure("1028_DonneAttache_x", fois, [&](long k) {
        long retour = 0;
        DonneAttache_x(hote, k, &retour);
    });
    CExtrait extrait(hote);
    // Each read one window further: one refill of 256 bytes each.
    Mesure("1026_CExtrait_Donne_256", fois, [&](long k) { extrait.Donne(k * 256, 1); });
    // Reads inside the window: no request.
    unsigned long somme = 0;
    extrait.Donne(0, 1);
    Mesure("DonneCar_hit", fois * 10, [&](long k) { somme += extrait.DonneCar(k & 255); });
    if (argc > 2) MesureEcriture(argv[2], fois);
    return somme == 1 ? 1 : 0;
}
