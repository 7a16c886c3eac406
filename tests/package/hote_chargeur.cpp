// A host as users ship one: it loads a client module with LoadLibrary, finds
// its entry ModuleMain, and calls it with a handle to its own block. Its
// callback holds a text that selector 1026 reads, keeps what 1009 inserts
// and numbers the text elements.
//   hote_chargeur MODULE TEXT EXPECTED_RESULT    0 when the module ran and gave that result
//   hote_chargeur MODULE --refus CODE             0 when LoadLibrary fails with that error
#include <passerelle.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Hote {
    std::string texte;
    std::string insere;
    long elements = 0;
    long lectures = 0;
};

long __cdecl Rappel(long contexte, long selecteur, TParametres* bloc) {
    Hote& hote = *reinterpret_cast<Hote*>(contexte);
    long* e = bloc ? bloc->Emplacement : nullptr;
    switch (selecteur) {
        case PASSERELLE_SELECTEUR_DONNE_TEXTE: {
            ++hote.lectures;
            const long position = e[1], capacite = e[3], taille = static_cast<long>(hote.texte.size());
            long n = 0;
            if (position >= 0 && position < taille) n = taille - position < capacite ? taille - position : capacite;
            if (n > 0) std::memcpy(reinterpret_cast<char*>(e[2]), hote.texte.data() + position, n);
            e[0] = n;
            break;
        }
        case PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT:
            hote.insere.append(reinterpret_cast<const char*>(e[1]), static_cast<size_t>(e[2]));
            break;
        case PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE: e[0] = ++hote.elements; break;
        default: break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 9;
    HMODULE module = LoadLibraryA(argv[1]);
    if (std::strcmp(argv[2], "--refus") == 0) {
        const unsigned long attendu = std::strtoul(argv[3], nullptr, 10), erreur = GetLastError();
        std::printf("LoadLibrary(%s): %s, error %lu\n", argv[1], module ? "loaded" : "refused", module ? 0 : erreur);
        return !module && erreur == attendu ? 0 : 1;
    }
    if (!module) {
        std::printf("LoadLibrary(%s) failed: error %lu\n", argv[1], GetLastError());
        return 2;
    }
    typedef long(__cdecl * Entree)(TParametres**);
    Entree entree = reinterpret_cast<Entree>(reinterpret_cast<void*>(GetProcAddress(module, "ModuleMain")));
    if (!entree) {
        std::printf("%s has no ModuleMain\n", argv[1]);
        return 2;
    }
    Hote hote;
    hote.texte = argv[2];
    TParametres bloc = {};
    bloc.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = static_cast<long>(reinterpret_cast<uintptr_t>(&hote));
    bloc.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<uintptr_t>(&Rappel));
    TParametres* handle = &bloc;
    const long resultat = entree(&handle);
    const long attendu = std::strtol(argv[3], nullptr, 10);
    const std::string ligne = "\nmots: " + std::to_string(attendu);
    std::printf("%s: result %ld, %ld element(s), %ld read(s), inserted \"%s\"\n", argv[1], resultat, hote.elements,
                hote.lectures, hote.insere.substr(1).c_str());
    // One read fills the window, one more finds the end.
    const bool bon = resultat == attendu && hote.elements == 1 && hote.insere == ligne && hote.lectures == 2;
    FreeLibrary(module);
    return bon ? 0 : 1;
}
