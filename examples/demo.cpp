// A host and a client module in one program, to show passerelle at work: the
// host publishes its block and callback, the client sends requests, reads the
// host's text through a window, keeps words in an ordered list, edits a
// handle and writes a file.
#include "passerelle.h"

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The host: a text, and a callback that answers a few requests.
struct Hote {
    std::string texte = "passerelle relie les modules clients a leur hote application";
    long elements = 0;
};

long __cdecl Rappel(long contexte, long selecteur, TParametres* bloc) {
    Hote& hote = *reinterpret_cast<Hote*>(static_cast<unsigned long>(contexte));
    switch (selecteur) {
        case 1004:  // a text element: the host numbers them
            bloc->Emplacement[0] = ++hote.elements;
            break;
        case 1026: {  // a window of the text
            long position = bloc->Emplacement[1], capacite = bloc->Emplacement[3];
            long n = 0;
            if (position >= 0 && position < static_cast<long>(hote.texte.size())) {
                n = static_cast<long>(hote.texte.size()) - position;
                if (n > capacite) n = capacite;
                std::memcpy(reinterpret_cast<char*>(static_cast<unsigned long>(bloc->Emplacement[2])),
                            hote.texte.data() + position, static_cast<size_t>(n));
            }
            bloc->Emplacement[0] = n;
            break;
        }
        case 1027: bloc->Emplacement[0] = 3; break;
        default: break;
    }
    return 0;
}

short __cdecl CompareMots(void* a, void* b) {
    return static_cast<short>(std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)));
}

}  // namespace

int main() {
    Hote hote;
    TParametres bloc;
    EffaceBlocParametres(&bloc);
    bloc.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = static_cast<long>(reinterpret_cast<unsigned long>(&hote));
    bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<unsigned long>(&Rappel));
    TParametres* pointeur = &bloc;
    TParametres** poignee = &pointeur;

    const long premier = AjouteElementTexte_x(poignee, 1, 0, 0);
    const long second = AjouteElementTexte_x(poignee, 1, 0, 0);
    std::printf("requests: text elements %ld and %ld, %ld attachments\n", premier, second, DonneNbAttaches_x(poignee));

    // The words of the host's text, read through the window, kept ordered
    // and without repeats in a list of 16-byte elements.
    CExtrait lecteur(poignee);
    void* mots = ListeICreer(16, 0);
    char mot[16] = {};
    size_t n = 0;
    for (long p = 0;; ++p) {
        unsigned char c = p < static_cast<long>(hote.texte.size()) ? lecteur.DonneCar(p) : ' ';
        if (c != ' ') {
            if (n < sizeof mot - 1) mot[n++] = static_cast<char>(c);
            continue;
        }
        if (n) {
            ListeIAjouteOrdonne(mots, mot, CompareMots);
            std::memset(mot, 0, sizeof mot);
            n = 0;
        }
        if (p >= static_cast<long>(hote.texte.size())) break;
    }
    const EnteteListeI& entete = *reinterpret_cast<EnteteListeI*>(*static_cast<char**>(mots));
    std::printf("reader: %ld bytes read in %ld-byte windows; %ld distinct words in order:",
                static_cast<long>(hote.texte.size()), lecteur.Capacite, entete.NbElements);
    for (long k = 0; k < entete.NbElements; ++k) std::printf(" %s", *static_cast<char**>(mots) + 8 + 16 * k);
    std::printf("\n");
    DisposHandle_x(static_cast<char**>(mots));

    // A handle edited in place.
    char** h = NewHandle_x(0);
    char phrase[] = "les modules clients";
    PtrAndHand(phrase, h, static_cast<long>(std::strlen(phrase)));
    char cherche[] = "clients", remplace[] = "de l'hote";
    Munger(h, 0, cherche, 7, remplace, 9);
    std::printf("handle: \"%.*s\" (%ld bytes)\n", static_cast<int>(GetHandleSize_x(h)), *h, GetHandleSize_x(h));
    DisposHandle_x(h);

    // A file written and read back, the outcome from the error register.
    char dossier[MAX_PATH];
    GetTempPathA(sizeof dossier, dossier);
    std::string chemin = std::string(dossier) + "passerelle-demo.txt";
    HANDLE f = CreateFileA(chemin.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    int fichier = static_cast<int>(reinterpret_cast<intptr_t>(f));
    char nombre[12];
    char* fin = NombreVersChaine(-2147483647L - 1, nombre);
    Ecrire_x(fichier, nombre, static_cast<long>(fin - nombre));
    ChangePosition_x(fichier, 0);
    char relu[16] = {};
    long lu = Lire_x(fichier, relu, sizeof relu - 1);
    std::printf("file: wrote \"%s\", read back %ld bytes (register %d: incomplete, as asked for more), value %ld\n",
                nombre, lu, DonneErreur_x(fichier), ChaineVersNombre(relu));
    CloseHandle(f);
    DeleteFileA(chemin.c_str());
    return 0;
}
