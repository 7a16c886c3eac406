// The input files' system calls on Windows.
#include "entrees.h"

#include <windows.h>

namespace passerelle_hote {

bool fichier_ordinaire(const std::string& chemin) {
    HANDLE f = CreateFileA(chemin.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A path that cannot be opened is left to the readers, which say so.
    if (f == INVALID_HANDLE_VALUE) return true;
    const DWORD genre = GetFileType(f);
    CloseHandle(f);
    return genre == FILE_TYPE_DISK;
}

std::string fichier_temporaire(const std::string& contenu) {
    char dossier[MAX_PATH], nom[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof dossier, dossier);
    if (n == 0 || n >= sizeof dossier || !GetTempFileNameA(dossier, "phe", 0, nom)) return std::string();
    HANDLE f = CreateFileA(nom, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        DeleteFileA(nom);
        return std::string();
    }
    std::size_t fait = 0;
    while (fait < contenu.size()) {
        const std::size_t reste = contenu.size() - fait;
        DWORD ecrits = 0;
        if (!WriteFile(f, contenu.data() + fait, reste < 0x100000 ? static_cast<DWORD>(reste) : 0x100000, &ecrits,
                       nullptr) ||
            ecrits == 0)
            break;
        fait += ecrits;
    }
    CloseHandle(f);
    if (fait != contenu.size()) {
        DeleteFileA(nom);
        return std::string();
    }
    return nom;
}

}  // namespace passerelle_hote
