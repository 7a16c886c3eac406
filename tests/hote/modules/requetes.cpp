// Sends every request of the table once through the library, and returns a
// sum of their answers, so that a trace shows each decoded at its widths.
#include "commun.h"

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    long somme = 0;
    char alerte[] = "attention";
    char texte[] = "abc";
    somme += ChangeAspect_x(hote, -2);
    ChangeLimite_x(hote, 70000);
    somme += Alerte_xx(hote, -1, alerte);
    somme += AjouteElementTexte_x(hote, -1, 100000, -3);
    somme += AjouteElementIndestructible_x(hote, 1, -2, 3, -4);
    somme += AjouteIdentificateurStory_x(hote, 5, 6, 7);
    somme += AjouteModificateurCaractere_x(hote, static_cast<char>(0xE9), 8, 9, 10);
    somme += DonneDebutProchainBloc_x(hote, 11, 12, 13);
    InsereTexteDirect_x(hote, texte, 3);
    EnleveEscapeDuTexte_x(hote);
    RemplaceCaratere_x(hote, 14, 15, 16, -17);
    AjouteAbsorbantInvisible_x(hote);
    AjouteCesureInvisible_x(hote, 18, 19);
    AlloueBlocMemoireInitiale_x(hote, 20);
    AjouteMarqueurSequence_x(hote, 21, 22, 23);
    InsereMarqueurSequence_x(hote, 24, 25, 26, 27);
    ChangeCaractere_x(hote, 28, 29, 30);
    {
        CExtrait extrait(hote);
        somme += extrait.DonneCar(1);
    }
    somme += DonneNbAttaches_x(hote);
    long valeur = 0;
    somme += DonneAttache_x(hote, 31, &valeur);
    somme += valeur;
    somme += DonneAttache2_x(hote, 32);
    return somme;
}
