// A 32-bit ELF shared library read from its bytes alone: what its dynamic
// section and its symbol table say it needs, every read held against the
// file's size.
#ifndef PASSERELLE_HOTE_LECTEUR_ELF_H
#define PASSERELLE_HOTE_LECTEUR_ELF_H

#include <cstddef>
#include <string>
#include <vector>

namespace passerelle_hote {
namespace elf {

// What the dynamic section and the symbol table say a library needs.
struct Besoins {
    std::vector<std::string> necessaires, chemins_recherche, indefinis;
};

// Reads n bytes as a 32-bit x86 ELF shared library; $ORIGIN in its run
// path stands for `origine`, the file's folder. False with the reason.
bool lit_elf(const char* octets, std::size_t n, const std::string& origine, Besoins* b, std::string* erreur);

}  // namespace elf
}  // namespace passerelle_hote

#endif
