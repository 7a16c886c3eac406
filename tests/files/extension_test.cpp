// The extension test: the name is tidied in place (trailing whitespace cut,
// the extension lowered), then its extension is compared with the one given.
#include "passerelle.h"

#include <gtest/gtest.h>

#include <cctype>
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

// The classes are those of the "C" locale whatever locale the process sets.
// The test needs a single-byte Latin locale in which 0xC9 is an upper-case
// letter (tools/bootstrap generates one on the host; Wine has the Windows
// code page), and fails when it is missing rather than proving nothing.
#ifdef _WIN32
constexpr const char* kLocaleLatine = "French_France.1252";
#else
constexpr const char* kLocaleLatine = "fr_FR.ISO-8859-1";
#endif

class LocaleLatine {
public:
    LocaleLatine() : avant_(std::setlocale(LC_ALL, nullptr)) { active_ = std::setlocale(LC_ALL, kLocaleLatine); }
    ~LocaleLatine() { std::setlocale(LC_ALL, avant_.c_str()); }
    bool Active() const { return active_; }

private:
    std::string avant_;
    bool active_ = false;
};

TEST(Extension, IgnoresTheProcessLocale) {
    LocaleLatine locale;
    ASSERT_TRUE(locale.Active()) << "the locale " << kLocaleLatine << " is missing: run tools/bootstrap";
    // The locale must class the high bytes otherwise than "C" does, or the
    // cases below would prove nothing.
    // Through a volatile, since the compiler may fold a constant's class as
    // the "C" locale's.
    volatile int e_aigu_majuscule = 0xC9;
    ASSERT_TRUE(std::isupper(e_aigu_majuscule)) << "0xC9 is not an upper-case letter under " << kLocaleLatine;
    ASSERT_EQ(0xE9, std::tolower(e_aigu_majuscule));
    for (const Cas& c : kCas) Verifie(c);

    // Every byte from 0x80 to 0xFF: never lowered, never cut as whitespace.
    for (int octet = 0x80; octet <= 0xFF; ++octet) {
        SCOPED_TRACE(octet);
        const char b = static_cast<char>(octet);
        char nom[] = {'a', '.', b, ' ', '\0'};
        char extension[] = {b, '\0'};
        EXPECT_EQ(1, VerifieExtension(nom, extension));
        EXPECT_EQ(b, nom[2]);
        EXPECT_EQ('\0', nom[3]);
        char nom2[] = {'a', '.', 'X', b, '\0'};
        char extension2[] = {'x', b, '\0'};
        EXPECT_EQ(1, VerifieExtension(nom2, extension2));
        EXPECT_EQ(b, nom2[3]);
    }
}

}  // namespace
