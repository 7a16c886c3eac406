// A host application of the project's own, standing in for the real one: it
// loads passerelle from its own folder, then a module, and calls the module's
// ModuleMain with its handle. It answers otherwise than the simulator: text
// windows of at most kFenetre bytes whatever the buffer holds, element
// numbers of its own from 7001, three attachments with slot 1 values, and a
// callback result of its own. Every answer also goes, one line each, to a
// log of its own, which the tests hold the recorded session against.
//
//   application MODULE INITIAL FINAL LOG
// reads the host's text from INITIAL, writes it to FINAL at the end, prints
// "result: N" (ModuleMain's result), and exits 0; 2 when it cannot load.
// With APPLICATION_FOIS=N it loads, runs and unloads the module N times.
#include "passerelle.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

constexpr long kFenetre = 7;

std::mutex verrou;  // one request at a time, from whatever thread
std::string texte;
long elements = 7000;
std::FILE* journal = nullptr;

unsigned long Fil() {
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    return static_cast<unsigned long>(syscall(SYS_gettid));
#endif
}

const char* Octets(long adresse) { return reinterpret_cast<const char*>(static_cast<unsigned long>(adresse)); }

void Hex(std::string& ligne, const char* octets, long n) {
    char t[4];
    for (long i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, "%02x", static_cast<unsigned char>(octets[i]));
        ligne += t;
    }
}

void Repond(long selecteur, TParametres* bloc, std::string& ligne) {
    long* e = bloc->Emplacement;
    switch (selecteur) {
        case PASSERELLE_SELECTEUR_CHANGE_ASPECT: e[0] = 0x12345; break;
        case PASSERELLE_SELECTEUR_ALERTE: e[0] = 2; break;
        case PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE:
        case PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_INDESTRUCTIBLE:
        case PASSERELLE_SELECTEUR_AJOUTE_IDENTIFICATEUR_STORY:
        case PASSERELLE_SELECTEUR_AJOUTE_MODIFICATEUR_CARACTERE: e[0] = ++elements; break;
        case PASSERELLE_SELECTEUR_DONNE_DEBUT_PROCHAIN_BLOC: e[0] = e[1] + 3; break;
        case PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT:
            texte.append(Octets(e[1]), static_cast<std::size_t>(e[2]));
            ligne += ", \"text\": \"";
            Hex(ligne, Octets(e[1]), e[2]);
            ligne += "\"";
            break;
        case PASSERELLE_SELECTEUR_DONNE_TEXTE: {
            const long taille = static_cast<long>(texte.size());
            long n = e[1] >= 0 && e[1] < taille ? taille - e[1] : 0;
            if (n > kFenetre) n = kFenetre;
            if (n > e[3]) n = e[3];
            std::memcpy(reinterpret_cast<char*>(static_cast<unsigned long>(e[2])), texte.data() + (n > 0 ? e[1] : 0),
                        static_cast<std::size_t>(n));
            e[0] = n;
            ligne += ", \"bytes\": \"";
            Hex(ligne, texte.data() + (n > 0 ? e[1] : 0), n);
            ligne += "\"";
            break;
        }
        case PASSERELLE_SELECTEUR_DONNE_NB_ATTACHES: e[0] = 3; break;
        case PASSERELLE_SELECTEUR_DONNE_ATTACHE:
            e[0] = e[1] >= 0 && e[1] < 3 ? 1 : 0;
            e[1] = 0x5000 + e[1];
            break;
        case PASSERELLE_SELECTEUR_DONNE_ATTACHE2: e[0] = 0x6000 + e[1]; break;
        default: break;
    }
}

long PASSERELLE_CDECL Rappel(long contexte, long selecteur, TParametres* bloc) {
    std::lock_guard<std::mutex> garde(verrou);
    std::string ligne = "{\"thread\": " + std::to_string(Fil()) + ", \"selector\": " + std::to_string(selecteur);
    if (bloc) {
        Repond(selecteur, bloc, ligne);
        ligne += ", \"answer\": " + std::to_string(bloc->Emplacement[0]) +
                 ", \"slot1\": " + std::to_string(bloc->Emplacement[1]);
    }
    const long resultat = 0x4000 + selecteur + contexte;
    // A last error of the host's own, which the module reads after the call.
#if defined(_WIN32)
    SetLastError(static_cast<DWORD>(0x300 + selecteur));
#else
    errno = static_cast<int>(0x300 + selecteur);
#endif
    ligne += ", \"result\": " + std::to_string(resultat) + "}\n";
    std::fputs(ligne.c_str(), journal);
    return resultat;
}

using TModuleMain = long(PASSERELLE_CDECL*)(TParametres**);

// passerelle from this program's folder, which stays loaded.
bool ChargePasserelle(const char* programme) {
    std::string dossier = programme;
    const std::size_t fin = dossier.find_last_of("/\\");
    dossier = fin == std::string::npos ? "." : dossier.substr(0, fin);
#if defined(_WIN32)
    return LoadLibraryA((dossier + "\\passerelle.dll").c_str()) != nullptr;
#else
    return dlopen((dossier + "/libpasserelle.so").c_str(), RTLD_NOW | RTLD_GLOBAL) != nullptr;
#endif
}

// Loads the module, which binds to that passerelle, runs it and unloads it;
// false when it cannot be loaded.
bool Lance(const char* module, TParametres** poignee, long& resultat) {
#if defined(_WIN32)
    HMODULE m = LoadLibraryA(module);
    auto module_main =
        m ? reinterpret_cast<TModuleMain>(reinterpret_cast<void*>(GetProcAddress(m, "ModuleMain"))) : nullptr;
    if (module_main) resultat = module_main(poignee);
    if (m) FreeLibrary(m);
#else
    void* m = dlopen(module, RTLD_NOW);
    auto module_main = m ? reinterpret_cast<TModuleMain>(dlsym(m, "ModuleMain")) : nullptr;
    if (module_main) resultat = module_main(poignee);
    if (m) dlclose(m);
#endif
    return module_main != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: application MODULE INITIAL FINAL LOG\n");
        return 2;
    }
    std::FILE* initial = std::fopen(argv[2], "rb");
    journal = std::fopen(argv[4], "wb");
    if (!ChargePasserelle(argv[0]) || !initial || !journal) {
        std::fprintf(stderr, "application: cannot load %s or open its files\n", argv[1]);
        return 2;
    }
    char tampon[4096];
    for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, initial)) > 0;) texte.append(tampon, n);
    std::fclose(initial);

    TParametres bloc_hote{};
    bloc_hote.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = 5;
    bloc_hote.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] =
        static_cast<long>(reinterpret_cast<unsigned long>(reinterpret_cast<void*>(&Rappel)));
    TParametres* poignee = &bloc_hote;
    const char* fois = std::getenv("APPLICATION_FOIS");
    std::string resultats;
    for (long k = 0, n = fois ? std::strtol(fois, nullptr, 10) : 1; k < n; ++k) {
        long resultat = 0;
        if (!Lance(argv[1], &poignee, resultat)) {
            std::fprintf(stderr, "application: cannot load %s\n", argv[1]);
            return 2;
        }
        resultats += "result: " + std::to_string(resultat) + "\n";
    }
    std::fclose(journal);

    std::FILE* final_ = std::fopen(argv[3], "wb");
    if (final_) {
        std::fwrite(texte.data(), 1, texte.size(), final_);
        std::fclose(final_);
    }
    std::fputs(resultats.c_str(), stdout);
    return 0;
}
