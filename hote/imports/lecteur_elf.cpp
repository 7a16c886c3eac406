// The ELF reader of the import check: every offset and count that the file
// gives is tested against its size in a type wide enough for the sum.
#include "lecteur_elf.h"

#include <elf.h>

#include <cstring>
#include <sstream>

namespace passerelle_hote {
namespace elf {

namespace {

template <typename T>
bool lit(const char* octets, std::size_t n, std::size_t position, T* valeur) {
    if (position > n || n - position < sizeof(T)) return false;
    std::memcpy(valeur, octets + position, sizeof(T));
    return true;
}

struct Fichier {
    const char* octets;
    std::size_t n;
};

std::string chaine(const Fichier& f, std::size_t debut, std::size_t taille, Elf32_Word decalage) {
    // The string table may be a section without bytes, whose offset and
    // size were never held against the file: summed wide.
    if (decalage >= taille || static_cast<unsigned long long>(debut) + taille > f.n) return std::string();
    const char* c = f.octets + debut + decalage;
    return std::string(c, strnlen(c, taille - decalage));
}

void lit_dynamique(const Fichier& f, const Elf32_Shdr& s, const Elf32_Shdr& chaines, const std::string& origine,
                   Besoins* b) {
    for (std::size_t p = s.sh_offset; p + sizeof(Elf32_Dyn) <= s.sh_offset + s.sh_size; p += sizeof(Elf32_Dyn)) {
        Elf32_Dyn d;
        if (!lit(f.octets, f.n, p, &d) || d.d_tag == DT_NULL) break;
        std::string v = chaine(f, chaines.sh_offset, chaines.sh_size, d.d_un.d_val);
        if (d.d_tag == DT_NEEDED) b->necessaires.push_back(v);
        if (d.d_tag == DT_RUNPATH || d.d_tag == DT_RPATH) {
            std::istringstream morceaux(v);
            std::string dossier;
            while (std::getline(morceaux, dossier, ':')) {
                if (dossier.compare(0, 7, "$ORIGIN") == 0) dossier = origine + dossier.substr(7);
                b->chemins_recherche.push_back(dossier);
            }
        }
    }
}

void lit_symboles(const Fichier& f, const Elf32_Shdr& s, const Elf32_Shdr& chaines, Besoins* b) {
    for (std::size_t p = s.sh_offset + sizeof(Elf32_Sym); p + sizeof(Elf32_Sym) <= s.sh_offset + s.sh_size;
         p += sizeof(Elf32_Sym)) {
        Elf32_Sym y;
        if (!lit(f.octets, f.n, p, &y)) break;
        if (y.st_shndx == SHN_UNDEF && ELF32_ST_BIND(y.st_info) == STB_GLOBAL)
            b->indefinis.push_back(chaine(f, chaines.sh_offset, chaines.sh_size, y.st_name));
    }
}

}  // namespace

bool lit_elf(const char* octets, std::size_t n, const std::string& origine, Besoins* b, std::string* erreur) {
    const Fichier f{octets, n};
    Elf32_Ehdr e;
    if (!lit(octets, n, 0, &e) || std::memcmp(e.e_ident, ELFMAG, SELFMAG) != 0) {
        *erreur = "not an ELF shared library";
        return false;
    }
    if (e.e_ident[EI_CLASS] != ELFCLASS32 || e.e_machine != EM_386 || e.e_type != ET_DYN) {
        *erreur = "not a 32-bit x86 ELF shared library";
        return false;
    }
    std::vector<Elf32_Shdr> sections(e.e_shnum);
    const unsigned long long taille = n;
    if (static_cast<unsigned long long>(e.e_shoff) + static_cast<unsigned long long>(e.e_shnum) * sizeof(Elf32_Shdr) >
        taille) {
        *erreur = "truncated section table";
        return false;
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        lit(octets, n, e.e_shoff + i * sizeof(Elf32_Shdr), &sections[i]);
        // A section's bytes held against the file's size (NOBITS has none).
        if (sections[i].sh_type != SHT_NOBITS &&
            static_cast<unsigned long long>(sections[i].sh_offset) + sections[i].sh_size > taille) {
            *erreur = "truncated: a section ends past the file";
            return false;
        }
    }
    // A shared library has one dynamic section and one table of dynamic
    // symbols, as the loader reads them: the first of each.
    bool dynamique = false, symboles = false;
    for (const Elf32_Shdr& s : sections) {
        if (s.sh_link >= sections.size()) continue;
        if (s.sh_type == SHT_DYNAMIC && !dynamique) lit_dynamique(f, s, sections[s.sh_link], origine, b);
        if (s.sh_type == SHT_DYNSYM && !symboles) lit_symboles(f, s, sections[s.sh_link], b);
        dynamique = dynamique || s.sh_type == SHT_DYNAMIC;
        symboles = symboles || s.sh_type == SHT_DYNSYM;
    }
    return true;
}

}  // namespace elf
}  // namespace passerelle_hote
