// A temporary file opened through the platform's own calls (CreateFileA on
// Windows, the portable layer elsewhere), passed to the library as an int.
#ifndef PASSERELLE_TEST_FICHIER_TEMPORAIRE_H
#define PASSERELLE_TEST_FICHIER_TEMPORAIRE_H

#include "plateforme.h"
#include "soutien.h"

#include <string>

namespace test {

class FichierTemporaire {
public:
    // Creates an empty file, opened for reading and writing, holding `contenu`.
    explicit FichierTemporaire(const std::string& contenu = "");
    ~FichierTemporaire();
    FichierTemporaire(const FichierTemporaire&) = delete;
    FichierTemporaire& operator=(const FichierTemporaire&) = delete;

    int Fichier() const;  // the handle as the library takes it
    HANDLE Poignee() const { return poignee_; }
    const std::string& Chemin() const { return chemin_; }

    // Opens the same file again with the given access (GENERIC_READ and/or
    // GENERIC_WRITE); the caller closes it with CloseHandle.
    HANDLE Rouvre(DWORD acces) const;

    // The whole file as it is on disk, read through a separate handle.
    std::string Contenu() const;

private:
    std::string chemin_;
    HANDLE poignee_;
};

}  // namespace test

#endif
