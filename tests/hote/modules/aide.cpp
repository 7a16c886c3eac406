// A library of the module's own, which the module needs at load time.
#include "commun.h"

MODULE_EXPORT long aide_double(long x) { return 2 * x; }
