// The sample module changed as a later build of it might be: its marker goes
// one level down. Its requests differ from a session of the sample module at
// the marker's, the third.
#include "passerelle.h"

#define AjouteMarqueurSequence_x(hote, numero, debut, niveau) \
    AjouteMarqueurSequence_x(hote, numero, debut, (niveau) + 1)
#include "module.cpp"
