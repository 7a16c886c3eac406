/*
 * Creates a uniquely named file in the temporary folder, keeps one handle open on it for the
 * object's life and deletes it at the end. Contents are read back through a second handle, which
 * leaves the first one's position alone; both opens share reading and writing so that they can
 * coexist. Failing to create, fill or read back the file throws, while Rouvre hands its caller the
 * raw result.
 */
#include "fichier_temporaire.h"

#include <atomic>
#include <stdexcept>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace test {

namespace {

unsigned long NumeroProcessus() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

std::string NomUnique() {
    static std::atomic<unsigned> compteur{0};
    char dossier[512];
    // The result is the length without the terminating zero, or the size needed when the buffer is
    // too small, hence the test for n >= sizeof dossier.
    DWORD n = GetTempPathA(sizeof dossier, dossier);
    if (n == 0 || n >= sizeof dossier) throw std::runtime_error("no temporary folder");
    // The process's number makes the name differ between processes that run
    // at the same time (two runs of one test program lay out their stacks
    // alike, under Wine at the same addresses); the counter between files of
    // one process.
    return std::string(dossier) + "passerelle-" + std::to_string(NumeroProcessus()) + "-" + std::to_string(compteur++) +
           ".tmp";
}

}  // namespace

FichierTemporaire::FichierTemporaire(const std::string& contenu) : chemin_(NomUnique()) {
    poignee_ = CreateFileA(chemin_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (poignee_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + chemin_);
    if (!contenu.empty()) {
        DWORD ecrit = 0;
        if (!WriteFile(poignee_, contenu.data(), static_cast<DWORD>(contenu.size()), &ecrit, nullptr) ||
            ecrit != contenu.size())
            throw std::runtime_error("cannot fill " + chemin_);
        // Writing left the position at the end; the library must read from the first byte.
        SetFilePointer(poignee_, 0, nullptr, FILE_BEGIN);
    }
}

FichierTemporaire::~FichierTemporaire() {
    // Must come before the deletion: the handle was opened without FILE_SHARE_DELETE, so Windows
    // would refuse to delete the file.
    CloseHandle(poignee_);
    DeleteFileA(chemin_.c_str());
}

int FichierTemporaire::Fichier() const { return EnEntier(poignee_); }

HANDLE FichierTemporaire::Rouvre(DWORD acces) const {
    return CreateFileA(chemin_.c_str(), acces, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string FichierTemporaire::Contenu() const {
    HANDLE h = Rouvre(GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot reopen " + chemin_);
    std::string tout;
    char morceau[4096];
    DWORD lu = 0;
    while (ReadFile(h, morceau, sizeof morceau, &lu, nullptr) && lu > 0) tout.append(morceau, lu);
    CloseHandle(h);
    return tout;
}

}  // namespace test
