// The journal of platform calls, for tests: one thread's calls in order,
// with their arguments and results.
#include "interne.h"

#include <mutex>

namespace {

// Guards the entries: the recording thread appends while another may read.
std::mutex verrou_journal;
PlateformeAppel entrees[PLATEFORME_JOURNAL_CAPACITE];
long taille = 0;  // under verrou_journal
long perdus = 0;  // under verrou_journal

// The generation being recorded, 0 when stopped; under verrou_journal. Each
// start makes a new one, so that a thread that recorded for an earlier one
// stops.
unsigned generation = 0;
unsigned derniere_generation = 0;  // under verrou_journal

}  // namespace

namespace posix {

thread_local unsigned journal_fil PLATEFORME_TLS = 0;

void Consigne(const char* fonction, uintptr_t a0, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t resultat) {
    std::lock_guard<std::mutex> garde(verrou_journal);
    // Checked under the lock, so that no call lands in a journal started or
    // stopped after it began.
    if (journal_fil != generation) {
        journal_fil = 0;  // stopped, or another thread started since: this one records no more
        return;
    }
    if (taille == PLATEFORME_JOURNAL_CAPACITE) {
        ++perdus;
        return;
    }
    entrees[taille++] = PlateformeAppel{fonction, {a0, a1, a2, a3}, resultat};
}

}  // namespace posix

extern "C" {

void PlateformeTest_JournalDemarre(void) {
    std::lock_guard<std::mutex> garde(verrou_journal);
    taille = 0;
    perdus = 0;
    if (++derniere_generation == 0) ++derniere_generation;  // 0 stands for none
    generation = derniere_generation;
    posix::journal_fil = derniere_generation;
}

void PlateformeTest_JournalArrete(void) {
    std::lock_guard<std::mutex> garde(verrou_journal);
    generation = 0;
    posix::journal_fil = 0;
}

long PlateformeTest_JournalTaille(void) {
    std::lock_guard<std::mutex> garde(verrou_journal);
    return taille;
}

PlateformeAppel PlateformeTest_JournalAppel(long i) {
    std::lock_guard<std::mutex> garde(verrou_journal);
    if (i < 0 || i >= taille) return PlateformeAppel{nullptr, {0, 0, 0, 0}, 0};
    return entrees[i];
}

long PlateformeTest_JournalPerdus(void) {
    std::lock_guard<std::mutex> garde(verrou_journal);
    return perdus;
}

}  // extern "C"
