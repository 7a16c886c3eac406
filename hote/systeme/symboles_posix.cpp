// The symbols' system calls on Linux: the toolchain's addr2line, found on
// the path, reads the module's DWARF; the C library's backtrace walks the
// stack from the unwind tables (through a signal's frame too).
#include "symboles.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace passerelle_hote {

// The C library's walk follows the unwind tables at a few microseconds a
// frame.
const bool kParcoursRapide = true;

namespace {

// Offsets per run: well within any command line's bound.
constexpr std::size_t kParLancement = 400;

bool adresse_seule(const std::string& l) {
    if (l.size() < 3 || l.compare(0, 2, "0x") != 0) return false;
    return l.find_first_not_of("0123456789abcdef", 2) == std::string::npos;
}

// "file:line", "file:line (discriminator 2)", "??:0", "??:?".
void lit_ligne(const std::string& l, Symbole* s) {
    std::string t = l.substr(0, l.find(" (discriminator"));
    const std::string::size_type deux_points = t.rfind(':');
    if (deux_points == std::string::npos) return;
    const std::string fichier = t.substr(0, deux_points);
    const long ligne = std::atol(t.c_str() + deux_points + 1);
    if (fichier == "??" || ligne <= 0) return;
    s->fichier = fichier;
    s->ligne = ligne;
}

// What addr2line -a -f -i -C writes: per address, the address, then a
// function and a place for the innermost inlined call first and each one
// around it. The innermost is the place.
std::vector<Symbole> lit_sortie(const std::string& sortie, std::size_t n) {
    std::vector<Symbole> s;
    std::vector<std::string> lignes;
    std::string::size_type p = 0;
    while (p < sortie.size()) {
        const std::string::size_type f = sortie.find('\n', p);
        lignes.push_back(sortie.substr(p, f == std::string::npos ? f : f - p));
        p = f == std::string::npos ? sortie.size() : f + 1;
    }
    for (std::size_t i = 0; i < lignes.size();) {
        if (!adresse_seule(lignes[i])) {
            ++i;
            continue;
        }
        Symbole x;
        if (i + 2 < lignes.size() && !adresse_seule(lignes[i + 1])) {
            if (lignes[i + 1] != "??") x.fonction = lignes[i + 1];
            lit_ligne(lignes[i + 2], &x);
        }
        s.push_back(x);
        ++i;
        while (i < lignes.size() && !adresse_seule(lignes[i])) ++i;
    }
    s.resize(n);
    return s;
}

// One run of addr2line over some offsets; its output, empty when it cannot run.
std::string lance(const std::string& chemin, const std::vector<unsigned long>& decalages, std::size_t debut,
                  std::size_t n) {
    std::vector<std::string> args = {"addr2line", "-a", "-f", "-i", "-C", "-e", chemin};
    for (std::size_t i = debut; i < debut + n; ++i) {
        char t[24];
        std::snprintf(t, sizeof t, "0x%lx", decalages[i]);
        args.push_back(t);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int tube[2];
    if (pipe(tube) != 0) return std::string();
    const pid_t pid = fork();
    if (pid < 0) {
        close(tube[0]);
        close(tube[1]);
        return std::string();
    }
    if (pid == 0) {
        dup2(tube[1], 1);
        close(tube[0]);
        close(tube[1]);
        const int nul = open("/dev/null", O_WRONLY);
        if (nul >= 0) dup2(nul, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(tube[1]);
    std::string sortie;
    char tampon[4096];
    for (;;) {
        const ssize_t r = read(tube[0], tampon, sizeof tampon);
        if (r > 0) {
            sortie.append(tampon, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        break;
    }
    close(tube[0]);
    int statut = 0;
    while (waitpid(pid, &statut, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(statut) && WEXITSTATUS(statut) == 0 ? sortie : std::string();
}

}  // namespace

std::vector<Symbole> cherche_symboles(const std::string& chemin, const std::vector<unsigned long>& decalages) {
    std::vector<Symbole> s;
    // A shared object's offsets from its load address are its own addresses.
    for (std::size_t debut = 0; debut < decalages.size(); debut += kParLancement) {
        const std::size_t n = decalages.size() - debut < kParLancement ? decalages.size() - debut : kParLancement;
        const std::vector<Symbole> m = lit_sortie(lance(chemin, decalages, debut, n), n);
        s.insert(s.end(), m.begin(), m.end());
    }
    return s;
}

std::size_t parcourt_pile(const void*, const PileCopiee*, std::uintptr_t* cadres, std::size_t n) {
    // Signal handlers run on the thread they stop: the walk goes through the
    // signal's frame into the stopped code.
    void* t[64];
    const int m = backtrace(t, static_cast<int>(n < 64 ? n : 64));
    for (int i = 0; i < m; ++i) cadres[i] = reinterpret_cast<std::uintptr_t>(t[i]);
    return m > 0 ? static_cast<std::size_t>(m) : 0;
}

std::size_t parcourt_depuis(std::uintptr_t, std::uintptr_t, const PileCopiee*, std::uintptr_t*, std::size_t) {
    return 0;
}

std::string chemin_absolu(const std::string& chemin) {
    char* r = realpath(chemin.c_str(), nullptr);
    if (!r) return chemin;
    std::string a = r;
    std::free(r);
    return a;
}

void prepare_parcours(const void*) {
    // The first walk loads the unwinder: done here, not in a fault handler.
    void* t[2];
    backtrace(t, 2);
}

}  // namespace passerelle_hote
