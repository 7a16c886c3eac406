// A module's own accesses to the library's blocks: past the end of each kind
// of block, through an address kept across a resize or a list's growth, after
// a release and after a shrink; and a module that uses many blocks within
// their limits.
#include "commun.h"

namespace {

// Read through a volatile pointer, so that the access is made.
char lit(const char* p) { return *static_cast<const volatile char*>(p); }
void ecrit(char* p, char c) { *static_cast<volatile char*>(p) = c; }

}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL PointeurEcritApres(TParametres**) {
    char* p = NewPtr_x(16);
    ecrit(p + 16, 1);
    DisposPtr_x(p);
    return 0;
}

MODULE_EXPORT long PASSERELLE_CDECL PointeurLitApres(TParametres**) {
    char* p = NewPtr_x(16);
    const char c = lit(p + 16);
    DisposPtr_x(p);
    return c;
}

MODULE_EXPORT long PASSERELLE_CDECL HandleEcritApres(TParametres**) {
    char** h = NewHandle_x(24);
    ecrit(*h + 24, 1);
    DisposHandle_x(h);
    return 0;
}

MODULE_EXPORT long PASSERELLE_CDECL HandleLitApres(TParametres**) {
    char** h = NewHandle_x(24);
    const char c = lit(*h + 24);
    DisposHandle_x(h);
    return c;
}

// Capacity 2 of 4-byte elements: 16 bytes of data.
MODULE_EXPORT long PASSERELLE_CDECL ListeLitApres(TParametres**) {
    void* l = ListeICreer(4, 2);
    const char c = lit(*static_cast<char**>(l) + 16);
    DisposHandle_x(static_cast<char**>(l));
    return c;
}

MODULE_EXPORT long PASSERELLE_CDECL ListeEcritApres(TParametres**) {
    void* l = ListeICreer(4, 2);
    ecrit(*static_cast<char**>(l) + 16, 1);
    DisposHandle_x(static_cast<char**>(l));
    return 0;
}

// A new reader's empty window at 0 is served without a host call.
MODULE_EXPORT long PASSERELLE_CDECL LecteurLitApres(TParametres** hote) {
    CExtrait extrait(hote);
    const unsigned char* tampon = extrait.Donne(0, 0);
    return lit(reinterpret_cast<const char*>(tampon) + 4096);
}

MODULE_EXPORT long PASSERELLE_CDECL AdresseGardee(TParametres**) {
    char** h = NewHandle_x(8);
    char* donnees = *h;
    SetHandleSize_x(h, 16);
    ecrit(donnees, 1);
    DisposHandle_x(h);
    return 0;
}

MODULE_EXPORT long PASSERELLE_CDECL ElementGarde(TParametres**) {
    void* l = ListeICreer(4, 1);
    long valeur = 7;
    ListeIAjouteElement(l, &valeur);
    char* element = *static_cast<char**>(l) + 8;
    ListeIAjouteElement(l, &valeur);  // the list grows
    ecrit(element, 1);
    DisposHandle_x(static_cast<char**>(l));
    return 0;
}

MODULE_EXPORT long PASSERELLE_CDECL LitApresLiberation(TParametres**) {
    char* p = NewPtr_x(16);
    DisposPtr_x(p);
    return lit(p);
}

MODULE_EXPORT long PASSERELLE_CDECL EcritApresReduction(TParametres**) {
    char** h = NewHandle_x(64);
    SetHandleSize_x(h, 16);
    ecrit(*h + 16, 1);
    DisposHandle_x(h);
    return 0;
}

// Within every limit: 50,000 live blocks of each kind, all released; the
// result is the number of bytes found wrong (0).
MODULE_EXPORT long PASSERELLE_CDECL BeaucoupDeBlocs(TParametres**) {
    constexpr long kNombre = 50000;
    char** pointeurs = reinterpret_cast<char**>(NewPtr_x(kNombre * static_cast<long>(sizeof(char*))));
    char*** handles = reinterpret_cast<char***>(NewPtr_x(kNombre * static_cast<long>(sizeof(char**))));
    long faux = 0;
    for (long i = 0; i < kNombre; ++i) {
        pointeurs[i] = NewPtr_x(8);
        handles[i] = NewHandle_x(8);
        if (!pointeurs[i] || !handles[i]) return -1;
        pointeurs[i][7] = static_cast<char>(i);
        (*handles[i])[7] = static_cast<char>(i + 1);
    }
    for (long i = 0; i < kNombre; ++i) {
        faux += pointeurs[i][7] != static_cast<char>(i);
        faux += (*handles[i])[7] != static_cast<char>(i + 1);
        DisposPtr_x(pointeurs[i]);
        DisposHandle_x(handles[i]);
    }
    DisposPtr_x(reinterpret_cast<char*>(pointeurs));
    DisposPtr_x(reinterpret_cast<char*>(handles));
    return faux;
}

// Every size from 0 to 5,000, one byte more each time; the result is the
// number of sizes or bytes found wrong (0): the bytes kept across each move,
// the new byte zero.
MODULE_EXPORT long PASSERELLE_CDECL TaillesSuccessives(TParametres**) {
    char** h = NewHandle_x(0);
    long faux = 0;
    for (long n = 0; n <= 5000; ++n) {
        SetHandleSize_x(h, n);
        faux += GetHandleSize_x(h) != n;
        if (n == 0) continue;
        for (long i = 0; i + 1 < n; i += 97) faux += (*h)[i] != static_cast<char>(i);
        faux += (*h)[n - 1] != 0;
        (*h)[n - 1] = static_cast<char>(n - 1);
    }
    DisposHandle_x(h);
    return faux;
}
