// The input files' system calls on Linux.
#include "entrees.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace passerelle_hote {

bool fichier_ordinaire(const std::string& chemin) {
    struct stat s;
    // A path that cannot be read is left to the readers, which say so.
    return stat(chemin.c_str(), &s) != 0 || S_ISREG(s.st_mode);
}

std::string fichier_temporaire(const std::string& contenu) {
    const char* dossier = std::getenv("TMPDIR");
    std::string modele = std::string(dossier && *dossier ? dossier : "/tmp") + "/passerelle-hote-XXXXXX";
    const int f = mkstemp(&modele[0]);
    if (f < 0) return std::string();
    std::size_t fait = 0;
    while (fait < contenu.size()) {
        const ssize_t n = write(f, contenu.data() + fait, contenu.size() - fait);
        if (n <= 0) break;
        fait += static_cast<std::size_t>(n);
    }
    if (close(f) != 0 || fait != contenu.size()) {
        unlink(modele.c_str());
        return std::string();
    }
    return modele;
}

}  // namespace passerelle_hote
