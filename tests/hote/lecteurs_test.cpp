// The import check's PE reader on a real DLL (a module of the MSVC ABI, as
// the build makes it, kept with the fuzzers' seeds) and on that DLL damaged
// one field at a time: each damage told by its reason, none read past.
#include "lecteur_pe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using passerelle_hote::pe::Image;

std::string Dll() {
    std::ifstream f(PASSERELLE_DLL_REELLE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t Lit32(const std::string& o, std::size_t p) {
    uint32_t v;
    std::memcpy(&v, o.data() + p, 4);
    return v;
}
void Ecrit32(std::string& o, std::size_t p, uint32_t v) { std::memcpy(&o[p], &v, 4); }
void Ecrit16(std::string& o, std::size_t p, uint16_t v) { std::memcpy(&o[p], &v, 2); }

// Where the NT headers, the optional header and the section table start.
std::size_t Nt(const std::string& o) { return Lit32(o, 0x3C); }
std::size_t Optionnel(const std::string& o) { return Nt(o) + 24; }
std::size_t Sections(const std::string& o) {
    uint16_t taille;
    std::memcpy(&taille, o.data() + Nt(o) + 20, 2);
    return Optionnel(o) + taille;
}

TEST(LecteurPe, ReadsTheImportsAndExportsOfARealDll) {
    const std::string octets = Dll();
    ASSERT_GT(octets.size(), 1024u);
    Image image;
    std::string erreur;
    ASSERT_TRUE(image.lit_octets(octets.data(), octets.size(), &erreur)) << erreur;
    std::vector<std::string> ordre;
    const auto imports = passerelle_hote::pe::imports_de(image, &ordre);
    ASSERT_EQ(ordre, std::vector<std::string>{"passerelle.dll"});
    const std::vector<std::string>& noms = imports.at("passerelle.dll");
    EXPECT_GT(noms.size(), 20u);
    EXPECT_NE(std::find(noms.begin(), noms.end(), "AjouteElementTexte_x"), noms.end());
    EXPECT_NE(std::find(noms.begin(), noms.end(), "?Alerte_xx@@YAFPAPAUTParametres@@FPAD@Z"), noms.end());
    EXPECT_EQ(passerelle_hote::pe::exports_de(image), std::set<std::string>{"ModuleMain"});
}

TEST(LecteurPe, EachDamageIsToldByItsReason) {
    const struct {
        const char* nom;
        void (*abime)(std::string&);
        const char* erreur;
    } cas[] = {
        {"not MZ", [](std::string& o) { o[0] = 'X'; }, "not a Windows DLL"},
        {"empty", [](std::string& o) { o.clear(); }, "not a Windows DLL"},
        {"NT headers past the end", [](std::string& o) { Ecrit32(o, 0x3C, static_cast<uint32_t>(o.size() - 100)); },
         "not a Windows DLL, or truncated in its headers"},
        {"negative e_lfanew", [](std::string& o) { Ecrit32(o, 0x3C, 0x80000000u); },
         "not a Windows DLL, or truncated in its headers"},
        {"not PE", [](std::string& o) { o[Nt(o)] = 'Q'; }, "not a Windows DLL, or truncated in its headers"},
        {"x64 machine", [](std::string& o) { Ecrit16(o, Nt(o) + 4, 0x8664); }, "not a 32-bit x86 DLL (machine 0x8664)"},
        {"PE32+ header", [](std::string& o) { Ecrit16(o, Optionnel(o), 0x20B); },
         "not a 32-bit x86 DLL (machine 0x014c)"},
        {"headers past the end",
         [](std::string& o) { Ecrit32(o, Optionnel(o) + 60, static_cast<uint32_t>(o.size() + 1)); },
         "truncated: its headers end past the file"},
        {"97 sections", [](std::string& o) { Ecrit16(o, Nt(o) + 6, 97); }, "malformed: 97 sections"},
        {"section table past the end",
         [](std::string& o) { Ecrit16(o, Nt(o) + 20, static_cast<uint16_t>(o.size() - Optionnel(o) - 40)); },
         "truncated section table"},
        {"a section's bytes past the end",
         [](std::string& o) {
             Ecrit32(o, Sections(o) + 16, static_cast<uint32_t>(o.size() - Lit32(o, Sections(o) + 20) + 1));
         },
         "truncated: a section ends past the file"},
        {"a section's bytes far past the end", [](std::string& o) { Ecrit32(o, Sections(o) + 20, 0xFFFFFF00u); },
         "truncated: a section ends past the file"},
        {"import table in no section", [](std::string& o) { Ecrit32(o, Optionnel(o) + 104, 0x7FFFFFF0u); },
         "its import table lies outside the file"},
        {"cut in half", [](std::string& o) { o.resize(o.size() / 2); }, "truncated: a section ends past the file"},
    };
    for (const auto& c : cas) {
        std::string octets = Dll();
        c.abime(octets);
        // Exactly the bytes, in a block of their own.
        std::vector<char> bloc(octets.begin(), octets.end());
        Image image;
        std::string erreur;
        EXPECT_FALSE(image.lit_octets(bloc.data(), bloc.size(), &erreur)) << c.nom;
        EXPECT_EQ(erreur, c.erreur) << c.nom;
    }
}

TEST(LecteurPe, ASoundFileWithDamagedTablesIsReadNoFurtherThanItsBytes) {
    std::string octets = Dll();
    const std::size_t optionnel = Optionnel(octets);
    const uint32_t rva_exports = Lit32(octets, optionnel + 96);
    // Finds the export directory's bytes through the section table.
    std::size_t exports = 0;
    for (std::size_t s = Sections(octets), i = 0; i < 3; ++i, s += 40) {
        const uint32_t va = Lit32(octets, s + 12), brute = Lit32(octets, s + 16), pos = Lit32(octets, s + 20);
        if (rva_exports >= va && rva_exports - va < brute) exports = pos + (rva_exports - va);
    }
    ASSERT_NE(exports, 0u);
    // Four billion names said: the table is read while it lies in the file.
    Ecrit32(octets, exports + 24, 0xFFFFFFF0u);
    Image image;
    std::string erreur;
    ASSERT_TRUE(image.lit_octets(octets.data(), octets.size(), &erreur)) << erreur;
    const std::set<std::string> noms = passerelle_hote::pe::exports_de(image);
    EXPECT_EQ(noms.count("ModuleMain"), 1u);
    EXPECT_LT(noms.size(), octets.size() / 4);

    // A table of names that starts in the headers, in no section: nothing
    // is read, not even the names that its count would reach past them.
    const uint32_t rva_noms = Lit32(octets, exports + 32);
    ASSERT_GT(rva_noms, 0x10u);
    Ecrit32(octets, exports + 32, 0x10);
    Ecrit32(octets, exports + 24, (rva_noms - 0x10) / 4 + 1);
    Image hors_sections;
    ASSERT_TRUE(hors_sections.lit_octets(octets.data(), octets.size(), &erreur)) << erreur;
    EXPECT_EQ(passerelle_hote::pe::exports_de(hors_sections), std::set<std::string>());
}

}  // namespace
