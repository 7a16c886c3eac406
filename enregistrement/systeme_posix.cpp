// The recorder's system calls on the host build: POSIX, straight to the C
// library.
#include "enregistrement/systeme.h"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace passerelle::enregistrement {

namespace {

// Initialised statically, so it can be taken before any constructor has run. A default mutex is
// not recursive: a thread that holds it must not call Verrouille again.
pthread_mutex_t verrou = PTHREAD_MUTEX_INITIALIZER;
// -1 while no session is open; write then fails and EcritSession returns false.
int fichier = -1;

// The window, and the file's size as grown so far.
Vue vue;
unsigned long long taille_fichier = 0;

void LibereVue() {
    if (vue.vue) munmap(vue.vue, vue.taille);
    vue = Vue{};
}

}  // namespace

unsigned long DonneErreurSysteme() { return static_cast<unsigned long>(errno); }

void RetablitErreurSysteme(unsigned long erreur) { errno = static_cast<int>(erreur); }

bool LitVariable(const char* nom, char* valeur, std::size_t taille) {
    const char* v = std::getenv(nom);
    // The length must stay below taille to leave room for the NUL: with taille 8, 7 characters
    // pass and 8 are refused, valeur untouched.
    if (!v || !*v || std::strlen(v) >= taille) return false;
    std::memcpy(valeur, v, std::strlen(v) + 1);
    return true;
}

Ouverture OuvreSession(const char* chemin, unsigned long long& taille, char* raison, std::size_t taille_raison) {
    fichier = open(chemin, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // The claim lasts as long as the descriptor: the process's end drops it.
    if (fichier >= 0 && flock(fichier, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        close(fichier);
        fichier = -1;
        if (e == EWOULDBLOCK) return Ouverture::kPrise;
        errno = e;
    }
    struct stat etat {};
    if (fichier < 0 || fstat(fichier, &etat) != 0) {
        std::snprintf(raison, taille_raison, "cannot open %s: %s", chemin, std::strerror(errno));
        if (fichier >= 0) close(fichier);
        fichier = -1;
        return Ouverture::kEchec;
    }
    taille = static_cast<unsigned long long>(etat.st_size);
    taille_fichier = taille;
    return Ouverture::kOuverte;
}

std::size_t LitSession(unsigned long long position, char* octets, std::size_t n) {
    const ssize_t lu = pread(fichier, octets, n, static_cast<off_t>(position));
    return lu > 0 ? static_cast<std::size_t>(lu) : 0;
}

char* FenetreSession(unsigned long long position, std::size_t n, unsigned long long limite, std::size_t& capacite) {
    if (char* dedans = DansLaVue(vue, position, n, capacite)) return dedans;
    LibereVue();
    unsigned long long debut = 0, fin = 0;
    // The offsets go to the system as off_t, the length as size_t.
    if (!BornesVue(position, n, limite, debut, fin) ||
        fin > static_cast<unsigned long long>(std::numeric_limits<off_t>::max()) ||
        fin - debut > static_cast<unsigned long long>(std::numeric_limits<ssize_t>::max()))
        return nullptr;
    // Grown only: the zeros past the last line are cut at the end.
    if (fin > taille_fichier) {
        if (ftruncate(fichier, static_cast<off_t>(fin)) != 0) return nullptr;
        taille_fichier = fin;
    }
    void* v = mmap(nullptr, static_cast<std::size_t>(fin - debut), PROT_READ | PROT_WRITE, MAP_SHARED, fichier,
                   static_cast<off_t>(debut));
    if (v == MAP_FAILED) return nullptr;
#ifdef MADV_POPULATE_WRITE
    // The window's pages made writable at once rather than by a fault each.
    madvise(v, static_cast<std::size_t>(fin - debut), MADV_POPULATE_WRITE);
#endif
    vue.vue = static_cast<char*>(v);
    vue.debut = debut;
    vue.taille = static_cast<std::size_t>(fin - debut);
    capacite = static_cast<std::size_t>(fin - position);
    return vue.vue + (position - debut);
}

void FermeSession(unsigned long long taille) {
    if (fichier < 0) return;
    LibereVue();
    if (taille < taille_fichier && ftruncate(fichier, static_cast<off_t>(taille)) == 0) taille_fichier = taille;
    close(fichier);
    fichier = -1;
}

// A child made by fork shares the parent's file and pages: it lets them go
// and records anew, into a file of its own. The lock is held across the
// fork, so that no line is half formed in the child's copy.
void (*repart_fourche)() = nullptr;

void SurFourche(void (*repart)()) {
    if (repart_fourche) return;
    repart_fourche = repart;
    pthread_atfork([] { pthread_mutex_lock(&verrou); }, [] { pthread_mutex_unlock(&verrou); },
                   [] {
                       LibereVue();
                       if (fichier >= 0) close(fichier);
                       fichier = -1;
                       taille_fichier = 0;
                       repart_fourche();
                       pthread_mutex_unlock(&verrou);
                   });
}

void Verrouille() { pthread_mutex_lock(&verrou); }

void Deverrouille() { pthread_mutex_unlock(&verrou); }

// The threads of a process that exits run on while it unloads: they let go.
bool VerrouilleFin() {
    pthread_mutex_lock(&verrou);
    return true;
}

// The thread's number, asked of the kernel once per thread.
unsigned long FilCourant() {
    // Zero marks a number not yet asked for, as no thread has it.
    static __thread unsigned long fil = 0;
    if (!fil) fil = static_cast<unsigned long>(syscall(SYS_gettid));
    return fil;
}

// The text takes 20 characters and a NUL, so taille must be at least 21.
void HeureUtc(char* texte, std::size_t taille) {
    const std::time_t maintenant = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&maintenant, &tm);
    std::strftime(texte, taille, "%Y-%m-%dT%H:%M:%SZ", &tm);
}

// The loader's count of unloads, which it gives with every object.
unsigned long Dechargements() {
    unsigned long long n = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* donnees) {
            *static_cast<unsigned long long*>(donnees) = info->dlpi_subs;
            // The count is the same for every object, so a non-zero return stops the walk at the
            // first.
            return 1;
        },
        &n);
    return static_cast<unsigned long>(n);
}

bool BaseDechargee(unsigned long, unsigned long&) { return false; }

void SignaleRaison(const char*) {}

}  // namespace passerelle::enregistrement
