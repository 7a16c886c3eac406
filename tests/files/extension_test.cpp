// The extension test: the name is tidied in place (trailing whitespace cut,
// the extension lowered), then its extension is compared with the one given.
#include "passerelle.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

constexpr size_t kTampon = 24;  // every name below fits, with guard bytes

struct Cas {
    const char* description;
    std::string nom;  // may hold NUL bytes only at its end
    const char* extension;
    unsigned short resultat;
    std::string apres;  // the name's bytes afterwards, NULs written included
};

std::string Octets(const char* c, size_t n) { return std::string(c, n); }

const Cas kCas[] = {
    {"upper-case extension", "Rapport.TXT", "txt", 1, "Rapport.txt"},
    {"two trailing spaces", "Rapport.TXT  ", "txt", 1, Octets("Rapport.txt\0\0", 13)},
    {"tab and carriage return", "Rapport.Txt\t\r", "txt", 1, Octets("Rapport.txt\0\0", 13)},
    {"the last dot counts", "a.b.DOC", "doc", 1, "a.b.doc"},
    {"an inner extension", "a.DOC.B", "doc", 0, "a.DOC.b"},
    {"an upper-case extension given", "archive.TAR", "TAR", 0, "archive.tar"},
    {"a dot given", "NOTE.TXT", ".txt", 0, "NOTE.txt"},
    {"a space after the dot is not trailing", "a. txt", "txt", 0, "a. txt"},
    {"no dot: nothing written", "fichier  ", "txt", 0, "fichier  "},
    {"an empty extension", "fichier.", "", 1, "fichier."},
    {"an empty extension against txt", "fichier.", "txt", 0, "fichier."},
    {"a dot and three spaces", ".   ", "", 1, Octets(".\0\0\0", 4)},
    {"0xC9 is not a letter", "x.\xC9", "\xC9", 1, "x.\xC9"},
    {"0xC9 is not lowered", "x.\xC9", "\xE9", 0, "x.\xC9"},
    // Each of the six whitespace bytes is cut; other bytes are not.
    {"the six whitespace bytes", "f.TXT \t\n\v\f\r", "txt", 1, Octets("f.txt\0\0\0\0\0\0", 11)},
    {"no-break space is not whitespace", "f.TXT\xA0", "txt", 0, "f.txt\xA0"},
    {"0x85 is not whitespace", "f.TXT\x85", "txt", 0, "f.txt\x85"},
    {"whitespace inside is kept", "f.T X ", "t x", 1, Octets("f.t x\0", 6)},
    {"only the extension is lowered", "DOSSIER.A/NOM.TXT", "txt", 1, "DOSSIER.A/NOM.txt"},
    {"the letters' neighbours are unchanged", "f.@[`{Z", "@[`{z", 1, "f.@[`{z"},
    {"a longer given extension", "f.tx", "txt", 0, "f.tx"},
    {"a shorter given extension", "f.txt", "tx", 0, "f.txt"},
};

void Verifie(const Cas& c) {
    SCOPED_TRACE(c.description);
    char tampon[kTampon];
    std::memset(tampon, '#', sizeof tampon);
    ASSERT_LT(c.nom.size() + 1, sizeof tampon);
    std::memcpy(tampon, c.nom.data(), c.nom.size());
    tampon[c.nom.size()] = '\0';
    const std::string extension_avant = c.extension;
    char extension[kTampon];
    std::strcpy(extension, c.extension);

    EXPECT_EQ(c.resultat, VerifieExtension(tampon, extension));

    // Every byte of the buffer: the name afterwards, its NUL, the guard.
    std::string attendu = c.apres;
    attendu.resize(c.nom.size(), '\0');
    attendu += '\0';
    attendu.append(sizeof tampon - attendu.size(), '#');
    EXPECT_EQ(attendu, std::string(tampon, sizeof tampon));
    EXPECT_EQ(extension_avant, std::string(extension));
}

TEST(Extension, TidiesTheNameAndComparesItsExtension) {
    for (const Cas& c : kCas) Verifie(c);
}

TEST(Extension, ANullNameOrExtensionGivesZeroAndWritesNothing) {
    char extension[] = "txt";
    EXPECT_EQ(0, VerifieExtension(nullptr, extension));
    EXPECT_EQ(std::string("txt"), extension);
    char nom[] = "Rapport.TXT  ";
    EXPECT_EQ(0, VerifieExtension(nom, nullptr));
    EXPECT_EQ(std::string("Rapport.TXT  "), nom);
    EXPECT_EQ(0, VerifieExtension(nullptr, nullptr));
}

// The classes are those of the "C" locale whatever locale the process sets:
// under a single-byte Latin locale 0xC9 and 0xE9 are letters and 0xA0 may be
// a space, and the results must not change.
TEST(Extension, IgnoresTheProcessLocale) {
    const char* candidats[] = {"fr_FR.ISO-8859-1",
                               "fr_FR.iso88591",
                               "de_DE.ISO-8859-1",
                               "en_US.ISO-8859-1",
                               "French_France.1252",
                               "fr-FR",
                               ".1252",
                               "fr_FR.UTF-8",
                               "C.UTF-8",
                               "C.utf8"};
    const std::string avant = std::setlocale(LC_ALL, nullptr);
    const char* choisi = nullptr;
    for (const char* nom : candidats) {
        if (std::setlocale(LC_ALL, nom)) {
            choisi = nom;
            break;
        }
    }
    if (!choisi) GTEST_SKIP() << "no locale other than C is available";
    SCOPED_TRACE(choisi);
    for (const Cas& c : kCas) Verifie(c);
    std::setlocale(LC_ALL, avant.c_str());
}

}  // namespace
