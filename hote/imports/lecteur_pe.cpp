// The PE reader of the import check: every offset and count that the file
// gives is tested against its size in a type wide enough for the sum.
#include "lecteur_pe.h"

#include <cstdio>

namespace passerelle_hote {
namespace pe {

namespace {

std::string hex4(unsigned v) {
    char t[8];
    std::snprintf(t, sizeof t, "%04x", v & 0xFFFFu);
    return t;
}

std::string minuscules(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

bool Image::lit_octets(std::string octets, std::string* erreur) {
    possede_ = std::move(octets);
    return lit_octets(possede_.data(), possede_.size(), erreur);
}

bool Image::lit_octets(const char* octets, std::size_t n, std::string* erreur) {
    octets_ = octets;
    taille_ = n;
    sections_.clear();
    EnteteDos dos;
    if (!lit(0, &dos) || dos.magic != kSignatureDos) {
        *erreur = "not a Windows DLL";
        return false;
    }
    EntetesNt32 nt;
    if (dos.lfanew < 0 || !lit(static_cast<std::size_t>(dos.lfanew), &nt) || nt.signature != kSignatureNt) {
        *erreur = "not a Windows DLL, or truncated in its headers";
        return false;
    }
    if (nt.fichier.machine != kMachineI386 || nt.optionnel.magic != kMagicOptionnel32) {
        *erreur = "not a 32-bit x86 DLL (machine 0x" + hex4(nt.fichier.machine) + ")";
        return false;
    }
    nt_ = nt;
    return lit_sections(static_cast<std::size_t>(dos.lfanew), erreur);
}

// The section table, each section's bytes and the import table held
// against the file's size: a truncated file is told as such.
bool Image::lit_sections(std::size_t nt, std::string* erreur) {
    const unsigned long long taille = taille_;
    const unsigned long long p =
        nt + offsetof(EntetesNt32, optionnel) + static_cast<unsigned long long>(nt_.fichier.taille_optionnel);
    if (nt_.optionnel.taille_entetes > taille) {
        *erreur = "truncated: its headers end past the file";
        return false;
    }
    // The loader takes no more: a count beyond it is damage, and every RVA
    // is looked up through this table.
    if (nt_.fichier.nb_sections > kMaxSections) {
        *erreur = "malformed: " + std::to_string(nt_.fichier.nb_sections) + " sections";
        return false;
    }
    for (unsigned i = 0; i < nt_.fichier.nb_sections; ++i) {
        EnteteSection s;
        if (p + (i + 1ULL) * sizeof s > taille || !lit(static_cast<std::size_t>(p + i * sizeof s), &s)) {
            *erreur = "truncated section table";
            return false;
        }
        if (static_cast<unsigned long long>(s.position_brute) + s.taille_brute > taille) {
            *erreur = "truncated: a section ends past the file";
            return false;
        }
        sections_.push_back(s);
    }
    const Repertoire& r = repertoire(kRepertoireImports);
    std::size_t q;
    if (r.rva != 0 && (!position(r.rva, &q) || q + sizeof(DescripteurImport) > taille)) {
        *erreur = "its import table lies outside the file";
        return false;
    }
    return true;
}

bool Image::position(uint32_t rva, std::size_t* p) const {
    for (const EnteteSection& s : sections_) {
        const uint32_t etendue = s.taille_virtuelle ? s.taille_virtuelle : s.taille_brute;
        if (rva >= s.rva && rva - s.rva < etendue && rva - s.rva < s.taille_brute) {
            *p = s.position_brute + (rva - s.rva);
            return *p < taille_;
        }
    }
    return false;
}

std::string Image::chaine(uint32_t rva) const {
    std::size_t p;
    if (!position(rva, &p)) return std::string();
    return std::string(octets_ + p, strnlen(octets_ + p, taille_ - p));
}

std::map<std::string, std::vector<std::string>> imports_de(const Image& image, std::vector<std::string>* ordre) {
    std::map<std::string, std::vector<std::string>> imports;
    std::map<std::string, std::string> par_minuscules;  // the first spelling of each DLL
    const Repertoire& r = image.repertoire(kRepertoireImports);
    // The descriptors and their name tables do not overlap in a sound file:
    // together they hold at most one entry per 4 bytes. A damaged one that
    // points them all at the same bytes is read no further than that.
    std::size_t reste = image.taille() / 4;
    for (uint32_t p = r.rva; r.rva != 0 && reste > 0; p += sizeof(DescripteurImport)) {
        DescripteurImport d;
        if (!image.lit_rva(p, &d) || d.nom == 0) break;
        --reste;
        // One DLL may have several descriptors (one per import library).
        std::string dll = image.chaine(d.nom);
        const auto deja = par_minuscules.emplace(minuscules(dll), dll);
        if (deja.second)
            ordre->push_back(dll);
        else
            dll = deja.first->second;
        std::vector<std::string>& noms = imports[dll];
        const uint32_t thunks = d.noms ? d.noms : d.adresses;
        for (uint32_t t = thunks; reste > 0; t += 4, --reste) {
            uint32_t v;
            if (!image.lit_rva(t, &v) || v == 0) break;
            if (v & kDrapeauOrdinal)
                noms.push_back("#" + std::to_string(v & 0xFFFF));
            else
                noms.push_back(image.chaine(v + 2));
        }
    }
    return imports;
}

std::set<std::string> exports_de(const Image& image) {
    std::set<std::string> noms;
    const Repertoire& r = image.repertoire(kRepertoireExports);
    RepertoireExports e;
    if (r.rva == 0 || !image.lit_rva(r.rva, &e)) return noms;
    // The table of names is read while it lies in the file: its count
    // alone, as large as the file says, bounds nothing.
    for (uint32_t i = 0; i < e.nb_noms; ++i) {
        uint32_t rva;
        if (!image.lit_rva(e.noms + 4 * i, &rva)) break;
        noms.insert(image.chaine(rva));
    }
    return noms;
}

}  // namespace pe
}  // namespace passerelle_hote
