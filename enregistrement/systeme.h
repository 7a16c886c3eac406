// The recorder's system calls, one file per platform (systeme_windows.cpp,
// systeme_posix.cpp). None goes through the portable layer or the library's
// heap, so that the tests' journal of calls and their refused allocations
// see the library alone.
#ifndef PASSERELLE_ENREGISTREMENT_SYSTEME_H
#define PASSERELLE_ENREGISTREMENT_SYSTEME_H

#include <cstddef>

namespace passerelle::enregistrement {

// The system's last error (GetLastError, errno), kept around the recorder's
// own calls so that the module reads the host's.
unsigned long DonneErreurSysteme();
void RetablitErreurSysteme(unsigned long erreur);

// The environment variable's value; false when it is unset, empty or longer
// than the room.
bool LitVariable(const char* nom, char* valeur, std::size_t taille);

// Opens the file for appending, created if need be, and gives its size so
// far; false with the reason.
bool OuvreSession(const char* chemin, unsigned long long& taille, char* raison, std::size_t taille_raison);
// Writes the bytes at the file's end; false when they are not all written.
bool EcritSession(const char* octets, std::size_t nombre);

// The one lock of the recording build.
void Verrouille();
void Deverrouille();

unsigned long FilCourant();
// Now, in UTC, as 2026-12-22T10:04:39Z.
void HeureUtc(char* texte, std::size_t taille);
// Unloads of modules: their number since the recorder started (watching
// them, on Windows, from the first call), and the base of the k-th, which is
// false when it is not known (the host build knows none).
unsigned long Dechargements();
bool BaseDechargee(unsigned long k, unsigned long& base);

// Why nothing is recorded: OutputDebugStringA on Windows, nowhere on the host.
void SignaleRaison(const char* texte);

}  // namespace passerelle::enregistrement

#endif
