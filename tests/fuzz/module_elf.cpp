// The import check's ELF reader on any file: the header, the section table,
// the dynamic section and the dynamic symbols. Whatever the bytes, no read
// leaves them (a block of exactly their size, which the sanitizer guards),
// no loop outlasts the timeout, and every name read comes from the file.
#include <cstdint>
#include <string>

#include "flux.h"
#include "lecteur_elf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    passerelle_hote::elf::Besoins besoins;
    std::string erreur;
    const std::string origine = "/dossier";
    if (!passerelle_hote::elf::lit_elf(reinterpret_cast<const char*>(octets), taille, origine, &besoins, &erreur)) {
        FUZZ_VERIFIE(!erreur.empty());
        return 0;
    }
    for (const std::string& n : besoins.necessaires) FUZZ_VERIFIE(n.size() < taille);
    for (const std::string& n : besoins.indefinis) FUZZ_VERIFIE(n.size() < taille);
    // A run path is cut at ':' and $ORIGIN replaced: never longer than the
    // file's string plus the folder, per piece.
    for (const std::string& c : besoins.chemins_recherche) FUZZ_VERIFIE(c.size() < taille + origine.size());
    return 0;
}
