// The chunked reader of docs/api.md, for the test that runs it.
#pragma once

#include <passerelle.h>

long CompteLignes(TParametres** hote);
