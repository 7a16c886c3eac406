// The extension test: tidies the name in place (trailing whitespace cut, the
// extension lowered) and compares its extension with the one given.
#include "passerelle.h"

#include <cstring>

namespace {

// The "C" locale's classes, fixed whatever locale the process has set.
bool Blanc(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
unsigned char Minuscule(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 0x20) : c; }

}  // namespace

unsigned short VerifieExtension(char* nom, char* extension) {
    if (!nom || !extension) return 0;
    char* point = std::strrchr(nom, '.');
    if (!point) return 0;

    // The dot is not whitespace, so the walk stops at it at the latest.
    for (char* fin = point + std::strlen(point) - 1; Blanc(static_cast<unsigned char>(*fin)); --fin) *fin = '\0';

    for (char* c = point + 1; *c; ++c) *c = static_cast<char>(Minuscule(static_cast<unsigned char>(*c)));

    return std::strcmp(point + 1, extension) == 0 ? 1 : 0;
}
