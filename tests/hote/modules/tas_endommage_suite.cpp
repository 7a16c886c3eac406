// The module that damages its heap, going on allocating over the damage.
#define TAS_SUITE
#include "tas_endommage.cpp"
