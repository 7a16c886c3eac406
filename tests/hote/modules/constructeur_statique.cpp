// A pointer block taken by a static constructor, before the entry runs; the
// entry releases it and keeps one of its own: one object is left, made
// during the call, whatever was made before it.
#include "commun.h"

namespace {

struct Avant {
    char* bloc = NewPtr_x(8);
} avant;

}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres**) {
    DisposPtr_x(avant.bloc);
    return NewPtr_x(24) ? 0 : -1;
}
