// A first client module: it reads the host's text to its end through a
// CExtrait, counts the words, and gives the count back to the host as a text
// element and as a line of direct text. The host calls ModuleMain with its
// handle.
#include <passerelle.h>

#if PASSERELLE_VERSION < 10100
#error "this module needs passerelle 1.1 or later"
#endif

namespace {

bool EstBlanc(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" __declspec(dllexport) long __cdecl ModuleMain(TParametres** hote) {
    long mots = 0;
    {
        CExtrait lecteur(hote);
        bool dans_un_mot = false;
        for (long position = 0;; ++position) {
            unsigned char c = lecteur.DonneCar(position);
            // Past the end of the host's text: the window stops short of it.
            if (position >= lecteur.Debut + lecteur.Longueur) break;
            if (EstBlanc(c)) {
                dans_un_mot = false;
            } else if (!dans_un_mot) {
                dans_un_mot = true;
                ++mots;
            }
        }
    }  // the reader's buffer is released here

    AjouteElementTexte_x(hote, 1, mots, 0);
    char ligne[32] = "\nmots: ";
    char* fin = NombreVersChaine(mots, ligne + 7);
    InsereTexteDirect_x(hote, ligne, fin - ligne);
    return mots;
}
