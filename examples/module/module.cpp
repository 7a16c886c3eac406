// A client module written as a real one would be: the host calls ModuleMain
// with its handle. The module reads its input file, adds it to the host's
// text with a heading element and a sequence marker, reads the whole text
// back through a CExtrait, counts its words in an ordered list, sorts them by
// length, and writes a report file. It releases everything it took.
//
// The input file is entree.txt and the report rapport.txt, in the current
// folder, unless MODULE_EXEMPLE_ENTREE or MODULE_EXEMPLE_RAPPORT name others.
#include "passerelle.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#include <fcntl.h>
#include <unistd.h>
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

// One element of the word list: the word, NUL-terminated, and its count.
struct Mot {
    char texte[28];
    long occurrences;
};
static_assert(sizeof(Mot) == 32, "a word is a 32-byte element");

const long taille_entete = 8;  // EnteteListeI before the elements

// Files are the system's handles, passed to passerelle as int.
int ouvre(const char* nom, bool ecriture) {
#if defined(_WIN32)
    HANDLE h = CreateFileA(nom, ecriture ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
                           ecriture ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(h));
#else
    return ecriture ? open(nom, O_WRONLY | O_CREAT | O_TRUNC, 0644) : open(nom, O_RDONLY);
#endif
}

void ferme(int fichier) {
#if defined(_WIN32)
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fichier)));
#else
    close(fichier);
#endif
}

const char* nom_de(const char* variable, const char* defaut) {
    const char* v = std::getenv(variable);
    return v && *v ? v : defaut;
}

// Alphabetical: the list's order, in which equal words are found.
short compare_mots(void* a, void* b) {
    int c = std::strcmp(static_cast<Mot*>(a)->texte, static_cast<Mot*>(b)->texte);
    return static_cast<short>(c > 0 ? 1 : (c < 0 ? -1 : 0));
}

// Longest first, then alphabetical.
short compare_longueurs(void* a, void* b) {
    std::size_t la = std::strlen(static_cast<Mot*>(a)->texte), lb = std::strlen(static_cast<Mot*>(b)->texte);
    if (la != lb) return static_cast<short>(la > lb ? -1 : 1);
    return compare_mots(a, b);
}

Mot* element(void* liste, long k) {
    return reinterpret_cast<Mot*>(*static_cast<char**>(liste) + taille_entete + k * static_cast<long>(sizeof(Mot)));
}

long nombre_elements(void* liste) { return reinterpret_cast<EnteteListeI*>(*static_cast<char**>(liste))->NbElements; }

// Adds one word to the list, or counts it again.
void compte(void* liste, const char* debut, std::size_t longueur) {
    Mot m{};
    if (longueur >= sizeof m.texte) longueur = sizeof m.texte - 1;
    for (std::size_t i = 0; i < longueur; ++i)
        m.texte[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(debut[i])));
    long avant = nombre_elements(liste);
    long k = ListeIAjouteOrdonne(liste, &m, compare_mots);
    if (nombre_elements(liste) == avant) {
        element(liste, k)->occurrences += 1;
    } else {
        element(liste, k)->occurrences = 1;
    }
}

void ajoute_ligne(char** rapport, const char* texte) {
    PtrAndHand(const_cast<char*>(texte), rapport, static_cast<long>(std::strlen(texte)));
}

}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    // 1. The input file, read whole.
    char nom_entree[260];
    std::strncpy(nom_entree, nom_de("MODULE_EXEMPLE_ENTREE", "entree.txt"), sizeof nom_entree - 1);
    nom_entree[sizeof nom_entree - 1] = '\0';
    int entree = ouvre(nom_entree, false);
    if (entree < 0) {
        Alerte_xx(hote, 1, const_cast<char*>("the module's input file cannot be opened"));
        return -1;
    }
    long taille = DonneLongueur_x(entree);
    char* lu = NewPtr_x(taille > 0 ? taille : 1);
    long nombre_lu = Lire_x(entree, lu, taille);
    short erreur = DonneErreur_x(entree);
    ferme(entree);
    if (erreur != 0 || nombre_lu != taille) {
        Alerte_xx(hote, 1, const_cast<char*>("the module's input file cannot be read whole"));
        DisposPtr_x(lu);
        return -1;
    }

    // 2. Into the host's text: a heading element, the text, a marker.
    long numero = AjouteElementTexte_x(hote, 1, 0, taille);
    InsereTexteDirect_x(hote, lu, taille);
    AjouteMarqueurSequence_x(hote, numero, 0, 1);
    DisposPtr_x(lu);

    // 3. The whole host text, read back a byte at a time through the window,
    // its words counted in an ordered list.
    void* liste = ListeICreer(static_cast<short>(sizeof(Mot)), 16);
    if (!liste) return -1;
    long longueur_texte = 0;
    {
        CExtrait extrait(hote);
        char mot[64];
        std::size_t dans_mot = 0;
        for (long p = 0;; ++p) {
            unsigned char c = extrait.DonneCar(p);
            bool fin = p >= extrait.Debut + extrait.Longueur;  // the host delivered nothing there
            if (!fin && std::isalpha(c)) {
                if (dans_mot < sizeof mot) mot[dans_mot++] = static_cast<char>(c);
                continue;
            }
            if (dans_mot > 0) compte(liste, mot, dans_mot);
            dans_mot = 0;
            if (fin) {
                longueur_texte = p;
                break;
            }
        }
    }

    // 4. Longest words first.
    ListeITrier(liste, compare_longueurs);

    // 5. The report, built in a handle: its heading's placeholder is filled
    // with Munger once the counts are known.
    char** rapport = NewHandle_x(0);
    char nombre[16];
    ajoute_ligne(rapport, "words: @MOTS@, text: ");
    NombreVersChaine(longueur_texte, nombre);
    ajoute_ligne(rapport, nombre);
    ajoute_ligne(rapport, " bytes\n");
    long mots = nombre_elements(liste);
    for (long k = 0; k < mots; ++k) {
        Mot* m = element(liste, k);
        ajoute_ligne(rapport, m->texte);
        ajoute_ligne(rapport, " ");
        NombreVersChaine(m->occurrences, nombre);
        ajoute_ligne(rapport, nombre);
        ajoute_ligne(rapport, "\n");
    }
    NombreVersChaine(mots, nombre);
    Munger(rapport, 0, const_cast<char*>("@MOTS@"), 6, nombre, static_cast<long>(std::strlen(nombre)));

    // 6. Written only under a .txt name.
    char nom_rapport[260];
    std::strncpy(nom_rapport, nom_de("MODULE_EXEMPLE_RAPPORT", "rapport.txt"), sizeof nom_rapport - 1);
    nom_rapport[sizeof nom_rapport - 1] = '\0';
    long resultat = mots;
    if (VerifieExtension(nom_rapport, const_cast<char*>("txt"))) {
        int sortie = ouvre(nom_rapport, true);
        if (sortie >= 0) {
            Ecrire_x(sortie, *rapport, GetHandleSize_x(rapport));
            if (DonneErreur_x(sortie) != 0) resultat = -1;
            ferme(sortie);
        } else {
            resultat = -1;
        }
    } else {
        Alerte_xx(hote, 2, const_cast<char*>("the report's name must end in .txt"));
    }

    DisposHandle_x(rapport);
    DisposHandle_x(static_cast<char**>(liste));
    return resultat;
}
