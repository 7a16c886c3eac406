// Binary-interface glue named by the export list: the MSVC name of the
// CExtrait constructor leads here.
#include "passerelle.h"

#include <new>

// The MSVC name of the constructor: a thiscall function that returns the
// object's address, as MSVC-compiled callers expect of a constructor.
extern "C" __attribute__((thiscall)) CExtrait* passerelle_msvc_construit_CExtrait(CExtrait* objet,
                                                                                  TParametres** parametres) {
    return new (objet) CExtrait(parametres);
}
