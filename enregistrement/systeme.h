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

// The session file, written through a mapped window. Opens the file for
// reading and writing, created if need be, and claims it for this process:
// kPrise when another process holds it (then nothing is open). Gives the
// file's size; kEchec with the reason.
enum class Ouverture { kOuverte, kPrise, kEchec };
Ouverture OuvreSession(const char* chemin, unsigned long long& taille, char* raison, std::size_t taille_raison);
// Reads up to n bytes of the file at position; the number read.
std::size_t LitSession(unsigned long long position, char* octets, std::size_t n);
// Where the bytes from position on may be written, with at least n of them
// mapped (capacite: how many are); the file is grown as needed, never past
// limite (0: none). Null when the window cannot be made.
char* FenetreSession(unsigned long long position, std::size_t n, unsigned long long limite, std::size_t& capacite);
// At a clean end: the window released and the file cut to its real length.
void FermeSession(unsigned long long taille);

// The window's arithmetic, the same on both systems: a window
// [debut, debut + taille) of the file, at vue.
struct Vue {
    char* vue = nullptr;
    unsigned long long debut = 0;
    std::size_t taille = 0;
};
// Where n bytes from position lie inside the window, with capacite bytes
// there; null when they do not.
inline char* DansLaVue(const Vue& v, unsigned long long position, std::size_t n, std::size_t& capacite) {
    if (!v.vue || position < v.debut || position + n > v.debut + v.taille) return nullptr;
    capacite = static_cast<std::size_t>(v.debut + v.taille - position);
    return v.vue + (position - v.debut);
}
// The next window for n bytes from position: from the 64 KB boundary below
// it (the mapping granularity of both systems) to the next 4 MB step, never
// past limite (0: none). False when that cannot hold the n bytes.
inline bool BornesVue(unsigned long long position, std::size_t n, unsigned long long limite, unsigned long long& debut,
                      unsigned long long& fin) {
    constexpr unsigned long long kAlignement = 65536;
    constexpr unsigned long long kPas = 4 << 20;
    debut = position / kAlignement * kAlignement;
    fin = (position + n + kPas - 1) / kPas * kPas;
    if (limite != 0 && fin > limite) fin = limite;
    return fin >= position + n;
}

// After a fork, in the child: the parent's window and file let go, and
// repart called, the lock held by neither (the host build; nothing on
// Windows). Set once.
void SurFourche(void (*repart)());

// The one lock of the recording build.
void Verrouille();
void Deverrouille();
// The lock at the library's unload; false when it cannot be had (on Windows
// at the process's end, a thread killed while it held it).
bool VerrouilleFin();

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
