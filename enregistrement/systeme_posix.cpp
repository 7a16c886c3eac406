// The recorder's system calls on the host build: POSIX, straight to the C
// library.
#include "enregistrement/systeme.h"

#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace passerelle::enregistrement {

namespace {

// Initialised statically, so it can be taken before any constructor has run. A default mutex is
// not recursive: a thread that holds it must not call Verrouille again.
pthread_mutex_t verrou = PTHREAD_MUTEX_INITIALIZER;
// -1 while no session is open; write then fails and EcritSession returns false.
int fichier = -1;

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

bool OuvreSession(const char* chemin, unsigned long long& taille, char* raison, std::size_t taille_raison) {
    // O_APPEND moves each write to the current end of the file, even if another process has
    // lengthened it.
    fichier = open(chemin, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    struct stat etat {};
    if (fichier < 0 || fstat(fichier, &etat) != 0) {
        // The reason is formatted before close, which could change errno.
        std::snprintf(raison, taille_raison, "cannot open %s: %s", chemin, std::strerror(errno));
        if (fichier >= 0) close(fichier);
        fichier = -1;
        return false;
    }
    taille = static_cast<unsigned long long>(etat.st_size);
    return true;
}

bool EcritSession(const char* octets, std::size_t nombre) {
    while (nombre > 0) {
        const ssize_t ecrit = write(fichier, octets, nombre);
        if (ecrit < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, since retrying it could loop forever. Bytes
        // from earlier turns stay in the file.
        if (ecrit <= 0) return false;
        octets += ecrit;
        nombre -= static_cast<std::size_t>(ecrit);
    }
    return true;
}

void Verrouille() { pthread_mutex_lock(&verrou); }

void Deverrouille() { pthread_mutex_unlock(&verrou); }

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
