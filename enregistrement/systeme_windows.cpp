// The recorder's system calls on Windows.
#include "enregistrement/systeme.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace passerelle::enregistrement {

namespace {

// The loader's notification of loads and unloads (ntdll, documented with
// LdrRegisterDllNotification): what the recorder reads of its data.
struct ChaineUnicode {
    // Both lengths are in bytes, not characters.
    USHORT longueur;
    USHORT taille;
    PWSTR texte;
};
// The loader fills this structure, so the order and types of the fields must match its own, even
// for those not read here.
struct Notification {
    ULONG drapeaux;
    const ChaineUnicode* chemin;
    const ChaineUnicode* nom;
    PVOID base;
    ULONG taille_image;
};
// The loader also calls for loads, with another reason, which Dechargement ignores.
constexpr ULONG kDechargee = 2;
using TRappelChargeur = VOID(NTAPI*)(ULONG raison, const Notification* donnees, PVOID contexte);
using TInscrit = LONG(NTAPI*)(ULONG drapeaux, TRappelChargeur rappel, PVOID contexte, PVOID* cle);
using TDesinscrit = LONG(NTAPI*)(PVOID cle);

// The last bases unloaded, written under the loader's lock, which runs the
// notifications one at a time; n is published after its base.
constexpr unsigned long kBases = 64;
// A ring: unload n goes to slot n % 64, so unload 64 overwrites unload 0.
unsigned long bases[kBases];
std::atomic<unsigned long> dechargements{0};

// Runs inside the loader, on whichever thread unloads a module, so it only stores a base and a
// count: no lock, no allocation, no call that could load a module.
VOID NTAPI Dechargement(ULONG raison, const Notification* donnees, PVOID) {
    if (raison != kDechargee || !donnees) return;
    const unsigned long n = dechargements.load(std::memory_order_relaxed);
    bases[n % kBases] = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(donnees->base));
    // The release store pairs with the acquire loads in Dechargements and BaseDechargee: a reader
    // that sees n + 1 also sees the base written for n.
    dechargements.store(n + 1, std::memory_order_release);
}

// Watches from the first call until the library is unloaded, when the
// notification must not outlive its function.
class Surveillance {
public:
    // Both functions are looked up at run time, so the recorder still loads where ntdll lacks
    // them; nothing is then watched and the count stays at 0.
    Surveillance() {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        auto inscrit = ntdll ? reinterpret_cast<TInscrit>(
                                   reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")))
                             : nullptr;
        desinscrit_ = ntdll ? reinterpret_cast<TDesinscrit>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")))
                            : nullptr;
        // A non-zero status is a failure. cle_ is then null, which tells the destructor there is
        // nothing to unregister.
        if (!inscrit || inscrit(0, Dechargement, nullptr, &cle_) != 0) cle_ = nullptr;
    }
    ~Surveillance() {
        if (cle_ && desinscrit_) desinscrit_(cle_);
    }
    // A copy would unregister the same key twice.
    Surveillance(const Surveillance&) = delete;
    Surveillance& operator=(const Surveillance&) = delete;

private:
    PVOID cle_ = nullptr;
    TDesinscrit desinscrit_ = nullptr;
};

// Not recursive: a thread that holds it must not call Verrouille again.
SRWLOCK verrou = SRWLOCK_INIT;
HANDLE fichier = INVALID_HANDLE_VALUE;

// The window, a view of projection, and the file's size as grown so far.
HANDLE projection = nullptr;
Vue vue;
unsigned long long taille_fichier = 0;

void LibereVue() {
    if (vue.vue) UnmapViewOfFile(vue.vue);
    if (projection) CloseHandle(projection);
    vue = Vue{};
    projection = nullptr;
}

}  // namespace

unsigned long DonneErreurSysteme() { return GetLastError(); }

void RetablitErreurSysteme(unsigned long erreur) { SetLastError(erreur); }

bool LitVariable(const char* nom, char* valeur, std::size_t taille) {
    const DWORD n = GetEnvironmentVariableA(nom, valeur, static_cast<DWORD>(taille));
    // On success n excludes the NUL; when the room is too small it is the size needed, NUL
    // included. With taille 8, a value of 7 characters gives 7 and passes, one of 8 gives 9 and is
    // refused. Unset and empty both give 0.
    return n > 0 && n < taille;
}

Ouverture OuvreSession(const char* chemin, unsigned long long& taille, char* raison, std::size_t taille_raison) {
    // Shared for reading only: a second process that records gets a
    // sharing violation, and takes another name.
    fichier = CreateFileA(chemin, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (fichier == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return Ouverture::kPrise;
    LARGE_INTEGER t;
    if (fichier == INVALID_HANDLE_VALUE || !GetFileSizeEx(fichier, &t)) {
        std::snprintf(raison, taille_raison, "cannot open %s: error %lu", chemin, GetLastError());
        if (fichier != INVALID_HANDLE_VALUE) CloseHandle(fichier);
        fichier = INVALID_HANDLE_VALUE;
        return Ouverture::kEchec;
    }
    taille = static_cast<unsigned long long>(t.QuadPart);
    taille_fichier = taille;
    return Ouverture::kOuverte;
}

std::size_t LitSession(unsigned long long position, char* octets, std::size_t n) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(position);
    o.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD lu = 0;
    return ReadFile(fichier, octets, static_cast<DWORD>(n), &lu, &o) ? lu : 0;
}

char* FenetreSession(unsigned long long position, std::size_t n, unsigned long long limite, std::size_t& capacite) {
    if (char* dedans = DansLaVue(vue, position, n, capacite)) return dedans;
    LibereVue();
    unsigned long long debut = 0, fin = 0;
    if (!BornesVue(position, n, limite, debut, fin) || fin - debut > 0x40000000ull) return nullptr;
    // A mapping larger than the file grows it; never smaller than the file.
    const unsigned long long taille = fin > taille_fichier ? fin : taille_fichier;
    projection = CreateFileMappingA(fichier, nullptr, PAGE_READWRITE, static_cast<DWORD>(taille >> 32),
                                    static_cast<DWORD>(taille), nullptr);
    if (!projection) return nullptr;
    taille_fichier = taille;
    void* v = MapViewOfFile(projection, FILE_MAP_WRITE, static_cast<DWORD>(debut >> 32), static_cast<DWORD>(debut),
                            static_cast<SIZE_T>(fin - debut));
    if (!v) {
        LibereVue();
        return nullptr;
    }
    vue.vue = static_cast<char*>(v);
    vue.debut = debut;
    vue.taille = static_cast<std::size_t>(fin - debut);
    capacite = static_cast<std::size_t>(fin - position);
    return vue.vue + (position - debut);
}

void FermeSession(unsigned long long taille) {
    if (fichier == INVALID_HANDLE_VALUE) return;
    // The file cannot be cut while a view of it is mapped.
    LibereVue();
    LARGE_INTEGER t;
    t.QuadPart = static_cast<LONGLONG>(taille);
    if (taille < taille_fichier && SetFilePointerEx(fichier, t, nullptr, FILE_BEGIN) && SetEndOfFile(fichier))
        taille_fichier = taille;
    CloseHandle(fichier);
    fichier = INVALID_HANDLE_VALUE;
}

void SurFourche(void (*)()) {}

void Verrouille() { AcquireSRWLockExclusive(&verrou); }

void Deverrouille() { ReleaseSRWLockExclusive(&verrou); }

// At the process's end the other threads are gone, one perhaps with the lock
// held: a few tries, then the file is left as it is.
bool VerrouilleFin() {
    for (int k = 0; k < 50; ++k) {
        if (TryAcquireSRWLockExclusive(&verrou)) return true;
        Sleep(1);
    }
    return false;
}

unsigned long FilCourant() { return GetCurrentThreadId(); }

void HeureUtc(char* texte, std::size_t taille) {
    SYSTEMTIME t;
    GetSystemTime(&t);
    std::snprintf(texte, taille, "%04u-%02u-%02uT%02u:%02u:%02uZ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
}

unsigned long Dechargements() {
    // Built once, on the first call, even if several threads arrive together. Earlier unloads are
    // not counted.
    static Surveillance surveillance;
    return dechargements.load(std::memory_order_acquire);
}

bool BaseDechargee(unsigned long k, unsigned long& base) {
    // k counts from 0 and must be below Dechargements(). After 70 unloads, k = 5 gives 65 and is
    // refused, since slot 5 now holds unload 69; k = 6 gives 64 and is still there.
    if (dechargements.load(std::memory_order_acquire) - k > kBases) return false;
    base = bases[k % kBases];
    return true;
}

void SignaleRaison(const char* texte) {
    // A longer text is cut to fit and loses its final newline.
    char ligne[600];
    std::snprintf(ligne, sizeof ligne, "passerelle: recording: %s\n", texte);
    OutputDebugStringA(ligne);
}

}  // namespace passerelle::enregistrement
