// The import check's PE reader on any file: the headers, the sections, the
// import and export tables. Whatever the bytes, no read leaves them (they
// are handed over in a block of exactly their size, which the sanitizer
// guards), no loop outlasts the timeout, and what is read holds together:
// each DLL named once in the order, with its list of names.
#include <cstdint>
#include <string>
#include <vector>

#include "flux.h"
#include "lecteur_pe.h"

using passerelle_hote::pe::Image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, size_t taille) {
    Image image;
    std::string erreur;
    if (!image.lit_octets(reinterpret_cast<const char*>(octets), taille, &erreur)) {
        FUZZ_VERIFIE(!erreur.empty());
        return 0;
    }
    std::vector<std::string> ordre;
    const auto imports = passerelle_hote::pe::imports_de(image, &ordre);
    FUZZ_VERIFIE(imports.size() == ordre.size());
    for (const std::string& dll : ordre) {
        FUZZ_VERIFIE(imports.count(dll) == 1);
        FUZZ_VERIFIE(dll.size() < taille);
        for (const std::string& nom : imports.at(dll)) FUZZ_VERIFIE(nom.size() < taille);
    }
    for (const std::string& nom : passerelle_hote::pe::exports_de(image)) FUZZ_VERIFIE(nom.size() < taille);
    return 0;
}
