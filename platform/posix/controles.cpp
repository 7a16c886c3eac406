// The fault controls: the counts of the calls that can be made to fail, the
// armed faults, and what the tests read back. Kept apart from the emulation,
// which asks them through one hook per fault point (interne.h). The counts
// are atomic and the lock is taken only while a fault is armed, so that a
// call made with nothing armed costs one atomic increment.
#include "interne.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>

namespace {

// Guards the armed faults: an arming and the count it starts from change
// together, and an armed call is tested and spent at once.
std::mutex verrou_fautes;

// A run of consecutive calls that fail, for a count of calls.
struct Salve {
    std::atomic<long> appels{0};
    std::atomic<bool> armee{false};
    long debut = 0;  // first failing call number; under verrou_fautes
    long fin = 0;    // first call number past the failures; under verrou_fautes
};

// Global memory: GlobalAlloc and GlobalReAlloc share one count.
Salve salve_memoire;
// The library's malloc calls (its heap temporaries).
Salve salve_tas;

// The file calls: one count and one fault each.
struct Faute {
    std::atomic<long> appels{0};
    std::atomic<bool> armee{false};
    long rang_echec = 0;  // the call number that fails; under verrou_fautes
    DWORD code = 0;       // under verrou_fautes
};
Faute fautes[PLATEFORME_NB_APPELS_FICHIER];

std::atomic<bool> reallocation_deplace{false};

std::atomic<HCURSOR> dernier_curseur{nullptr};

bool AppelFichierValide(PlateformeAppelFichier appel) { return appel >= 0 && appel < PLATEFORME_NB_APPELS_FICHIER; }

// Counts a call; true when it falls in the armed run.
bool Compte(Salve& salve) {
    const long n = salve.appels.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!salve.armee.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> garde(verrou_fautes);
    return n >= salve.debut && n < salve.fin;
}

void Arme(Salve& salve, long rang, long nombre) {
    std::lock_guard<std::mutex> garde(verrou_fautes);
    if (rang <= 0 || nombre <= 0) {
        salve.debut = 0;
        salve.fin = 0;
        salve.armee.store(false, std::memory_order_relaxed);
        return;
    }
    const long appels = salve.appels.load(std::memory_order_relaxed);
    // In 64 bits and kept to LONG_MAX: a count of LONG_MAX means every call
    // from the first failing one on.
    const int64_t debut = int64_t{appels} + rang, fin = debut + nombre;
    salve.debut = static_cast<long>(debut < LONG_MAX ? debut : LONG_MAX);
    salve.fin = static_cast<long>(fin < LONG_MAX ? fin : LONG_MAX);
    salve.armee.store(true, std::memory_order_release);
}

}  // namespace

namespace posix {

bool FauteMemoire() { return Compte(salve_memoire); }

bool FauteTas() { return Compte(salve_tas); }

bool FauteFichier(PlateformeAppelFichier appel) {
    Faute& f = fautes[appel];
    const long n = f.appels.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!f.armee.load(std::memory_order_acquire)) return false;
    DWORD code;
    {
        std::lock_guard<std::mutex> garde(verrou_fautes);
        if (n != f.rang_echec) return false;
        // One call fails per arming.
        code = f.code;
        f.rang_echec = 0;
        f.armee.store(false, std::memory_order_relaxed);
    }
    Echoue(code);
    return true;
}

bool ReallocationDeplace() { return reallocation_deplace.load(std::memory_order_relaxed); }

void NoteCurseur(HCURSOR curseur) { dernier_curseur.store(curseur); }

}  // namespace posix

extern "C" {

void PlateformeTest_EchecMemoire(long rang, long nombre) { Arme(salve_memoire, rang, nombre); }

long PlateformeTest_ObjetsVivants(void) { return posix::ObjetsVivants(); }

long PlateformeTest_AppelsMemoire(void) { return salve_memoire.appels.load(); }

void PlateformeTest_EchecTas(long rang, long nombre) { Arme(salve_tas, rang, nombre); }

long PlateformeTest_AppelsTas(void) { return salve_tas.appels.load(); }

void PlateformeTest_EchecFichier(PlateformeAppelFichier appel, long rang, DWORD code) {
    if (!AppelFichierValide(appel)) return;
    std::lock_guard<std::mutex> garde(verrou_fautes);
    Faute& f = fautes[appel];
    f.code = code;
    f.rang_echec = rang > 0 ? f.appels.load(std::memory_order_relaxed) + rang : 0;
    f.armee.store(rang > 0, std::memory_order_release);
}

long PlateformeTest_AppelsFichier(PlateformeAppelFichier appel) {
    return AppelFichierValide(appel) ? fautes[appel].appels.load() : 0;
}

void PlateformeTest_ReallocationDeplace(int oui) { reallocation_deplace.store(oui != 0); }

HCURSOR PlateformeTest_DernierCurseur(void) { return dernier_curseur.load(); }

void PlateformeTest_Desarme(void) {
    PlateformeTest_EchecMemoire(0, 0);
    PlateformeTest_EchecTas(0, 0);
    for (int i = 0; i < PLATEFORME_NB_APPELS_FICHIER; ++i)
        PlateformeTest_EchecFichier(static_cast<PlateformeAppelFichier>(i), 0, 0);
}

}  // extern "C"
