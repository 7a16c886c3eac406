// A PE image read from its bytes alone: the headers, the section table and
// the import and export tables, every read held against the file's size. No
// system header: the structures are declared here by their byte offsets,
// so that the reader builds on every platform (the fuzzers run it on Linux).
#ifndef PASSERELLE_HOTE_LECTEUR_PE_H
#define PASSERELLE_HOTE_LECTEUR_PE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace passerelle_hote {
namespace pe {

constexpr uint16_t kSignatureDos = 0x5A4D;     // "MZ"
constexpr uint32_t kSignatureNt = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMagicOptionnel32 = 0x010B;
constexpr uint32_t kDrapeauOrdinal = 0x80000000u;
constexpr int kRepertoireExports = 0;
constexpr int kRepertoireImports = 1;
constexpr int kNbRepertoires = 16;
constexpr unsigned kMaxSections = 96;  // the most that the loader takes

struct EnteteDos {
    uint16_t magic;  // kSignatureDos
    uint8_t reserve[58];
    int32_t lfanew;  // where the NT headers start
};

struct EnteteFichier {
    uint16_t machine;
    uint16_t nb_sections;
    uint32_t date;
    uint32_t table_symboles;
    uint32_t nb_symboles;
    uint16_t taille_optionnel;
    uint16_t caracteristiques;
};

struct Repertoire {
    uint32_t rva;
    uint32_t taille;
};

struct EnteteOptionnel32 {
    uint16_t magic;  // kMagicOptionnel32
    uint8_t reserve[58];
    uint32_t taille_entetes;
    uint8_t reserve2[28];
    uint32_t nb_repertoires;
    Repertoire repertoires[kNbRepertoires];
};

struct EntetesNt32 {
    uint32_t signature;  // kSignatureNt
    EnteteFichier fichier;
    EnteteOptionnel32 optionnel;
};

struct EnteteSection {
    char nom[8];
    uint32_t taille_virtuelle;
    uint32_t rva;
    uint32_t taille_brute;
    uint32_t position_brute;
    uint32_t relocations;
    uint32_t numeros_lignes;
    uint16_t nb_relocations;
    uint16_t nb_numeros_lignes;
    uint32_t caracteristiques;
};

struct DescripteurImport {
    uint32_t noms;  // the lookup table (0: only the address table)
    uint32_t date;
    uint32_t suite;
    uint32_t nom;
    uint32_t adresses;
};

struct RepertoireExports {
    uint32_t caracteristiques;
    uint32_t date;
    uint16_t version_majeure;
    uint16_t version_mineure;
    uint32_t nom;
    uint32_t base;
    uint32_t nb_fonctions;
    uint32_t nb_noms;
    uint32_t fonctions;
    uint32_t noms;
    uint32_t ordinaux;
};

// The documented layout, byte for byte.
static_assert(sizeof(EnteteDos) == 64 && offsetof(EnteteDos, lfanew) == 0x3C, "DOS header");
static_assert(sizeof(EnteteFichier) == 20 && offsetof(EnteteFichier, taille_optionnel) == 16, "file header");
static_assert(sizeof(Repertoire) == 8, "data directory");
static_assert(sizeof(EnteteOptionnel32) == 224 && offsetof(EnteteOptionnel32, taille_entetes) == 60 &&
                  offsetof(EnteteOptionnel32, nb_repertoires) == 92 && offsetof(EnteteOptionnel32, repertoires) == 96,
              "PE32 optional header");
static_assert(sizeof(EntetesNt32) == 248 && offsetof(EntetesNt32, fichier) == 4 &&
                  offsetof(EntetesNt32, optionnel) == 24,
              "NT headers");
static_assert(sizeof(EnteteSection) == 40 && offsetof(EnteteSection, taille_virtuelle) == 8 &&
                  offsetof(EnteteSection, position_brute) == 20 && offsetof(EnteteSection, caracteristiques) == 36,
              "section header");
static_assert(sizeof(DescripteurImport) == 20 && offsetof(DescripteurImport, nom) == 12 &&
                  offsetof(DescripteurImport, adresses) == 16,
              "import descriptor");
static_assert(sizeof(RepertoireExports) == 40 && offsetof(RepertoireExports, nb_noms) == 24 &&
                  offsetof(RepertoireExports, noms) == 32,
              "export directory");

// An image read from a file, or from bytes that the caller keeps alive:
// RVAs are turned into file offsets through the section table.
class Image {
public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Checks the headers, the sections and the import table against the
    // bytes' size: false with the reason. The first form keeps the bytes.
    bool lit_octets(std::string octets, std::string* erreur);
    bool lit_octets(const char* octets, std::size_t n, std::string* erreur);

    template <typename T>
    bool lit(std::size_t position, T* valeur) const {
        if (position > taille_ || taille_ - position < sizeof(T)) return false;
        std::memcpy(valeur, octets_ + position, sizeof(T));
        return true;
    }
    template <typename T>
    bool lit_rva(uint32_t rva, T* valeur) const {
        std::size_t p;
        return position(rva, &p) && lit(p, valeur);
    }
    // The NUL-terminated name at an RVA, cut at the end of the file.
    std::string chaine(uint32_t rva) const;
    const Repertoire& repertoire(int i) const { return nt_.optionnel.repertoires[i]; }
    std::size_t taille() const { return taille_; }

private:
    bool lit_sections(std::size_t nt, std::string* erreur);
    bool position(uint32_t rva, std::size_t* p) const;

    std::string possede_;  // the bytes, when the image keeps them
    const char* octets_ = nullptr;
    std::size_t taille_ = 0;
    EntetesNt32 nt_{};
    std::vector<EnteteSection> sections_;
};

// Each DLL the image imports, with the names taken from it (ordinals as #N);
// the DLLs in the order of the table, one name per DLL whatever its case.
std::map<std::string, std::vector<std::string>> imports_de(const Image& image, std::vector<std::string>* ordre);
// The names the image exports.
std::set<std::string> exports_de(const Image& image);

}  // namespace pe
}  // namespace passerelle_hote

#endif
