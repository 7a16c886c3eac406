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

// FILE_APPEND_DATA without FILE_WRITE_DATA makes each write land at the end of the file, so no
// position is kept or set here.
bool OuvreSession(const char* chemin, unsigned long long& taille, char* raison, std::size_t taille_raison) {
    // Its size is read through the handle too (FILE_READ_ATTRIBUTES).
    fichier = CreateFileA(chemin, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER t;
    if (fichier == INVALID_HANDLE_VALUE || !GetFileSizeEx(fichier, &t)) {
        std::snprintf(raison, taille_raison, "cannot open %s: error %lu", chemin, GetLastError());
        if (fichier != INVALID_HANDLE_VALUE) CloseHandle(fichier);
        fichier = INVALID_HANDLE_VALUE;
        return false;
    }
    taille = static_cast<unsigned long long>(t.QuadPart);
    return true;
}

bool EcritSession(const char* octets, std::size_t nombre) {
    while (nombre > 0) {
        DWORD ecrit = 0;
        // A successful write of zero bytes is refused too, as the loop would otherwise make no
        // progress.
        if (!WriteFile(fichier, octets, static_cast<DWORD>(nombre), &ecrit, nullptr) || ecrit == 0) return false;
        octets += ecrit;
        nombre -= ecrit;
    }
    return true;
}

void Verrouille() { AcquireSRWLockExclusive(&verrou); }

void Deverrouille() { ReleaseSRWLockExclusive(&verrou); }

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
