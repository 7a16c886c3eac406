// Forced into every library source of the recording build (-include), after
// renomme.h: the host call of src/requests/appel_hote.cpp goes through the
// recorder, which calls the host itself.
#ifndef PASSERELLE_ENREGISTREMENT_COUTURE_H
#define PASSERELLE_ENREGISTREMENT_COUTURE_H

struct TParametres;

extern "C" long passerelle_enregistrement_appelle(long (*rappel)(long, long, TParametres*), long contexte,
                                                  long selecteur, TParametres* bloc);

#define PASSERELLE_APPELLE_RAPPEL(rappel, contexte, selecteur, bloc) \
    passerelle_enregistrement_appelle(rappel, contexte, selecteur, bloc)

#endif
