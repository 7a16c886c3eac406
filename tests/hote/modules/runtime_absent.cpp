// Uses the C++ library, and is linked without -static: it needs the
// compiler's runtime DLLs, which are not beside it.
#include "commun.h"

#include <string>

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    std::string texte = "du texte";
    texte += " de plus";
    InsereTexteDirect_x(hote, &texte[0], static_cast<long>(texte.size()));
    return static_cast<long>(texte.size());
}
