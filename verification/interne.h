// The library's own functions as the checking wrappers reach them: each
// under its internal name (verification/renomme.h), declared with exactly the
// type of the export that it stands behind.
#ifndef PASSERELLE_VERIFICATION_INTERNE_H
#define PASSERELLE_VERIFICATION_INTERNE_H

#include "passerelle.h"

// Declares passerelle_impl_ followed by the export's name, so PASSERELLE_INTERNE(HLock_x) gives
// passerelle_impl_HLock_x. decltype takes the whole function type from passerelle.h, so a changed
// parameter there changes both declarations together, and a name that the header does not declare
// fails to compile. The semicolon is part of the macro, which is why the uses below carry none.
#define PASSERELLE_INTERNE(nom) decltype(nom) passerelle_impl_##nom;

extern "C" {
// decltype carries the function's type but not the C linkage of its name, so that linkage has to
// come from the enclosing block.
PASSERELLE_INTERNE(AjouteElementTexte_x)
PASSERELLE_INTERNE(AjouteElementIndestructible_x)
PASSERELLE_INTERNE(AjouteIdentificateurStory_x)
PASSERELLE_INTERNE(AjouteModificateurCaractere_x)
PASSERELLE_INTERNE(DonneDebutProchainBloc_x)
PASSERELLE_INTERNE(RemplaceCaratere_x)
PASSERELLE_INTERNE(AjouteAbsorbantInvisible_x)
PASSERELLE_INTERNE(AjouteCesureInvisible_x)
PASSERELLE_INTERNE(AjouteMarqueurSequence_x)
PASSERELLE_INTERNE(InsereMarqueurSequence_x)
PASSERELLE_INTERNE(ChangeCaractere_x)
PASSERELLE_INTERNE(DonneNbAttaches_x)
PASSERELLE_INTERNE(DonneAttache_x)
PASSERELLE_INTERNE(DonneAttache2_x)
}

// These names keep C++ linkage, where the symbol normally encodes the parameter types. Moving an
// entry between the two groups changes the symbol that the linker looks for.
PASSERELLE_INTERNE(EffaceBlocParametres)
PASSERELLE_INTERNE(InsereTexteDirect_x)
PASSERELLE_INTERNE(EnleveEscapeDuTexte_x)
PASSERELLE_INTERNE(ChangeAspect_x)
PASSERELLE_INTERNE(ChangeLimite_x)
PASSERELLE_INTERNE(Alerte_xx)
PASSERELLE_INTERNE(AlloueBlocMemoireInitiale_x)
PASSERELLE_INTERNE(NewPtr_x)
PASSERELLE_INTERNE(DisposPtr_x)
PASSERELLE_INTERNE(NewHandle_x)
PASSERELLE_INTERNE(DisposHandle_x)
PASSERELLE_INTERNE(SetHandleSize_x)
PASSERELLE_INTERNE(GetHandleSize_x)
PASSERELLE_INTERNE(HLock_x)
PASSERELLE_INTERNE(HUnlock_x)
PASSERELLE_INTERNE(_TestDisposeHandle_)
PASSERELLE_INTERNE(EffaceMem)
PASSERELLE_INTERNE(BlockMove)
PASSERELLE_INTERNE(PtrAndHand)
PASSERELLE_INTERNE(HandAndHand)
PASSERELLE_INTERNE(Munger)
PASSERELLE_INTERNE(ListeICreer)
PASSERELLE_INTERNE(ListeIAjusteIncrement)
PASSERELLE_INTERNE(ListeIAjouteElementNo)
PASSERELLE_INTERNE(ListeIAjouteElement)
PASSERELLE_INTERNE(ListeIRetireElement)
PASSERELLE_INTERNE(ListeIAjuste)
PASSERELLE_INTERNE(TriRapide)
PASSERELLE_INTERNE(ListeITrier)
PASSERELLE_INTERNE(ListeITrouveOrdonne)
PASSERELLE_INTERNE(ListeIAjouteOrdonne)
PASSERELLE_INTERNE(DonneErreur_x)
PASSERELLE_INTERNE(ChangeErreur_x)
PASSERELLE_INTERNE(Lire_x)
PASSERELLE_INTERNE(Ecrire_x)
PASSERELLE_INTERNE(DonnePosition_x)
PASSERELLE_INTERNE(ChangePosition_x)
PASSERELLE_INTERNE(DonneLongueur_x)
PASSERELLE_INTERNE(ChangeLongueur_x)
PASSERELLE_INTERNE(CopieEntreFichier_x)
PASSERELLE_INTERNE(CopierOuTransferer)
PASSERELLE_INTERNE(VerifieExtension)
PASSERELLE_INTERNE(ChaineVersNombre)
PASSERELLE_INTERNE(NombreVersChaine)
PASSERELLE_INTERNE(PointeurMontre)

#undef PASSERELLE_INTERNE

// CExtrait's implementation is a class of its own name; these reach it
// through the object's address (verification/extrait_interne.cpp).
extern "C" {
// A constructor or destructor has no address and no type that decltype can name, so the macro
// cannot serve here. The void* switches off type checking: the caller must pass the address of the
// right object.
void passerelle_impl_extrait_construit(void* objet, TParametres** parametres);
void passerelle_impl_extrait_detruit(void* objet);
unsigned char* passerelle_impl_extrait_donne(void* objet, long position, long nombre);
unsigned char passerelle_impl_extrait_donne_car(void* objet, long position);
}

#endif
