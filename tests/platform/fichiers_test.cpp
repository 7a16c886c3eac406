// What the library relies on from the Windows file calls, pinned on both
// builds: the portable layer must give what Windows gives.
#include "fichier_temporaire.h"
#include "plateforme.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using test::FichierTemporaire;

// Runs the file calls on small temporary files and checks the result, the byte count, the last
// error, the pointer and the contents. Before a call under test, the error code and the count get
// marker values, so "left alone" can be told from "set to zero". SetLastError has to come after
// the setup, since opening a file changes the code. The fixture gives each test its own ten-byte
// file, which the test may change; the invalid-handle tests need none, and the opening test makes
// its own paths.
constexpr DWORD kTemoin = 0x5EA1u;   // an error code no call here sets
constexpr DWORD kCompteTemoin = 77;  // a count that every call must overwrite

HANDLE Poignee(intptr_t valeur) { return reinterpret_cast<HANDLE>(valeur); }

struct PoigneeInvalide {
    const char* nom;
    HANDLE poignee;
};
// A number that no call returned, null, and the value a failed CreateFileA gives: each must be
// refused in the same way.
const PoigneeInvalide kPoigneesInvalides[] = {
    {"0x1234", Poignee(0x1234)},
    {"NULL", nullptr},
    {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
};

// Moving by zero from the current place gives the position without changing it. It is itself a
// SetFilePointer call, so tests read the last error before using it.
DWORD Position(HANDLE h) { return SetFilePointer(h, 0, nullptr, FILE_CURRENT); }

// A file of ten known bytes, opened for reading and writing at its start.
class Fichiers : public ::testing::Test {
protected:
    // Must stay declared before h_, which is initialised from it. Tests use h_ but do not close
    // it.
    FichierTemporaire fichier_{"0123456789"};
    HANDLE h_ = fichier_.Poignee();
};

TEST(FichiersInvalides, ReadAndWriteFailWithInvalidHandle) {
    char tampon[16] = "abcdefghijklmno";
    // Zero is included because the handle must be refused even when there is nothing to transfer.
    const DWORD comptes[] = {0, 1, 10};
    for (const PoigneeInvalide& p : kPoigneesInvalides) {
        for (DWORD n : comptes) {
            SCOPED_TRACE(::testing::Message() << p.nom << ", " << n << " bytes");
            DWORD fait = kCompteTemoin;
            SetLastError(kTemoin);
            EXPECT_EQ(ReadFile(p.poignee, tampon, n, &fait, nullptr), FALSE);
            // A failed call still overwrites the count, here from 77 to 0.
            EXPECT_EQ(fait, 0u);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
            fait = kCompteTemoin;
            SetLastError(kTemoin);
            EXPECT_EQ(WriteFile(p.poignee, tampon, n, &fait, nullptr), FALSE);
            EXPECT_EQ(fait, 0u);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        }
    }
    // The buffer was the target of the refused reads and must be unchanged after all of them.
    EXPECT_EQ(std::string(tampon), "abcdefghijklmno");
}

TEST(FichiersInvalides, PointerAndSizeFailWithInvalidHandle) {
    // The handle is refused whichever origin the move starts from.
    const DWORD methodes[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    for (const PoigneeInvalide& p : kPoigneesInvalides) {
        SCOPED_TRACE(p.nom);
        for (DWORD m : methodes) {
            SetLastError(kTemoin);
            EXPECT_EQ(SetFilePointer(p.poignee, 3, nullptr, m), INVALID_SET_FILE_POINTER) << "method " << m;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "method " << m;
        }
        SetLastError(kTemoin);
        EXPECT_EQ(GetFileSize(p.poignee, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(kTemoin);
        EXPECT_EQ(SetEndOfFile(p.poignee), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

TEST_F(Fichiers, ReadNearTheEndMovesWhatIsLeft) {
    struct Cas {
        LONG position;
        DWORD demande;
        DWORD attendu;
    };
    // Reading 10 bytes at 5 gives 5; at 10 or 25 it gives 0 and still succeeds.
    const Cas cas[] = {
        {0, 10, 10}, {0, 4, 4}, {5, 10, 5}, {9, 10, 1}, {10, 10, 0}, {10, 1, 0}, {25, 10, 0}, {3, 0, 0},
    };
    const std::string contenu = "0123456789";
    for (const Cas& c : cas) {
        SCOPED_TRACE(::testing::Message() << c.demande << " bytes at " << c.position);
        ASSERT_EQ(SetFilePointer(h_, c.position, nullptr, FILE_BEGIN), static_cast<DWORD>(c.position));
        char tampon[32] = {};
        DWORD lu = kCompteTemoin;
        SetLastError(kTemoin);
        // Meeting the end is no error: the result is true, the code stays, and only the count
        // tells.
        ASSERT_NE(ReadFile(h_, tampon, c.demande, &lu, nullptr), FALSE);
        EXPECT_EQ(GetLastError(), kTemoin);
        ASSERT_EQ(lu, c.attendu);
        // substr throws when it starts beyond the end, so position 25 is brought back to 10, where
        // it gives an empty string.
        EXPECT_EQ(std::string(tampon, lu), contenu.substr(c.position < 10 ? c.position : 10, lu));
        // The pointer advances by the bytes read, not by those asked for: 5 + 5 = 10, and 25 stays
        // 25.
        EXPECT_EQ(Position(h_), static_cast<DWORD>(c.position) + lu);
    }
}

TEST_F(Fichiers, ReadsFollowEachOther) {
    char tampon[8] = {};
    DWORD lu = 0;
    ASSERT_NE(ReadFile(h_, tampon, 6, &lu, nullptr), FALSE);
    EXPECT_EQ(std::string(tampon, lu), "012345");
    // Asks for 6 with 4 left, so the read is short; the one after it starts at the end and gets 0.
    ASSERT_NE(ReadFile(h_, tampon, 6, &lu, nullptr), FALSE);
    EXPECT_EQ(std::string(tampon, lu), "6789");
    lu = kCompteTemoin;
    ASSERT_NE(ReadFile(h_, tampon, 6, &lu, nullptr), FALSE);
    EXPECT_EQ(lu, 0u);
}

TEST_F(Fichiers, WriteReplacesAndExtends) {
    // Six bytes at 7 overwrite "789" with "abc" and add "def", which takes both the pointer and
    // the size to 13.
    ASSERT_EQ(SetFilePointer(h_, 7, nullptr, FILE_BEGIN), 7u);
    DWORD ecrit = kCompteTemoin;
    SetLastError(kTemoin);
    ASSERT_NE(WriteFile(h_, "abcdef", 6, &ecrit, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), kTemoin);
    EXPECT_EQ(ecrit, 6u);
    EXPECT_EQ(Position(h_), 13u);
    EXPECT_EQ(GetFileSize(h_, nullptr), 13u);
    EXPECT_EQ(fichier_.Contenu(), "0123456abcdef");
}

TEST_F(Fichiers, ZeroByteReadAndWriteChangeNothing) {
    // Position 30 lies past the end: an empty write there must not extend the file.
    const LONG positions[] = {0, 4, 10, 30};
    for (LONG position : positions) {
        SCOPED_TRACE(::testing::Message() << "at " << position);
        ASSERT_EQ(SetFilePointer(h_, position, nullptr, FILE_BEGIN), static_cast<DWORD>(position));
        char tampon[4] = {'x', 'y', 'z', 't'};
        DWORD fait = kCompteTemoin;
        SetLastError(kTemoin);
        EXPECT_NE(ReadFile(h_, tampon, 0, &fait, nullptr), FALSE);
        EXPECT_EQ(fait, 0u);
        fait = kCompteTemoin;
        EXPECT_NE(WriteFile(h_, tampon, 0, &fait, nullptr), FALSE);
        EXPECT_EQ(fait, 0u);
        // The marker was set before both calls, so this covers the read and the write.
        EXPECT_EQ(GetLastError(), kTemoin);
        EXPECT_EQ(std::string(tampon, 4), "xyzt");
        EXPECT_EQ(Position(h_), static_cast<DWORD>(position));
        EXPECT_EQ(GetFileSize(h_, nullptr), 10u);
    }
    EXPECT_EQ(fichier_.Contenu(), "0123456789");
}

// Each reopened handle allows one direction and has a pointer of its own.
TEST_F(Fichiers, TransferAgainstTheHandlesAccessIsDenied) {
    HANDLE lecture = fichier_.Rouvre(GENERIC_READ);
    HANDLE ecriture = fichier_.Rouvre(GENERIC_WRITE);
    ASSERT_NE(lecture, INVALID_HANDLE_VALUE);
    ASSERT_NE(ecriture, INVALID_HANDLE_VALUE);
    // The zero count shows that access is checked even when no byte would move.
    const DWORD comptes[] = {0, 1, 5};
    for (DWORD n : comptes) {
        SCOPED_TRACE(::testing::Message() << n << " bytes");
        char tampon[8] = "abcdefg";
        DWORD fait = kCompteTemoin;
        SetLastError(kTemoin);
        EXPECT_EQ(ReadFile(ecriture, tampon, n, &fait, nullptr), FALSE);
        EXPECT_EQ(fait, 0u);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(std::string(tampon), "abcdefg");
        fait = kCompteTemoin;
        SetLastError(kTemoin);
        EXPECT_EQ(WriteFile(lecture, tampon, n, &fait, nullptr), FALSE);
        EXPECT_EQ(fait, 0u);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // Refused transfers must not advance either pointer; the transfers below rely on both
        // still being at 0.
        EXPECT_EQ(Position(lecture), 0u);
        EXPECT_EQ(Position(ecriture), 0u);
    }
    EXPECT_EQ(fichier_.Contenu(), "0123456789");
    // The handles' allowed direction still works.
    char tampon[4] = {};
    DWORD fait = 0;
    EXPECT_NE(ReadFile(lecture, tampon, 3, &fait, nullptr), FALSE);
    EXPECT_EQ(fait, 3u);
    // Replaces the first two bytes only, since opening for writing did not empty the file.
    EXPECT_NE(WriteFile(ecriture, "ab", 2, &fait, nullptr), FALSE);
    EXPECT_EQ(fait, 2u);
    CloseHandle(lecture);
    CloseHandle(ecriture);
    EXPECT_EQ(fichier_.Contenu(), "ab23456789");
}

TEST_F(Fichiers, SetFilePointerGivesTheNewPosition) {
    struct Cas {
        LONG depart;
        LONG distance;
        DWORD methode;
        DWORD attendu;
    };
    // From the end the result is size plus distance: 10 - 3 = 7, and 10 + 5 = 15 past the end. The
    // last case is the largest distance a LONG can hold.
    const Cas cas[] = {
        {0, 0, FILE_BEGIN, 0},    {0, 7, FILE_BEGIN, 7},    {4, 3, FILE_CURRENT, 7},
        {6, -6, FILE_CURRENT, 0}, {6, -2, FILE_CURRENT, 4}, {2, 0, FILE_END, 10},
        {2, -3, FILE_END, 7},     {2, 5, FILE_END, 15},     {0, 0x7FFFFFFF, FILE_BEGIN, 0x7FFFFFFFu},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(::testing::Message() << "from " << c.depart << ", " << c.distance << " by method " << c.methode);
        ASSERT_EQ(SetFilePointer(h_, c.depart, nullptr, FILE_BEGIN), static_cast<DWORD>(c.depart));
        SetLastError(kTemoin);
        EXPECT_EQ(SetFilePointer(h_, c.distance, nullptr, c.methode), c.attendu);
        EXPECT_EQ(GetLastError(), kTemoin);
        EXPECT_EQ(Position(h_), c.attendu);
        // Moving the pointer never changes the size, even at 15 or 0x7FFFFFFF.
        EXPECT_EQ(GetFileSize(h_, nullptr), 10u);
    }
}

TEST_F(Fichiers, NegativePositionIsRefusedAndThePointerStays) {
    struct Cas {
        LONG distance;
        DWORD methode;
    };
    // From 3, -4 lands on -1, as does -11 from the end of ten bytes. The lowest LONG is written as
    // a subtraction because 0x80000000 would be an unsigned constant.
    const Cas cas[] = {
        {-5, FILE_BEGIN}, {-1, FILE_BEGIN}, {-0x7FFFFFFF - 1, FILE_BEGIN}, {-4, FILE_CURRENT}, {-11, FILE_END}};
    for (const Cas& c : cas) {
        SCOPED_TRACE(::testing::Message() << c.distance << " by method " << c.methode);
        ASSERT_EQ(SetFilePointer(h_, 3, nullptr, FILE_BEGIN), 3u);
        SetLastError(kTemoin);
        EXPECT_EQ(SetFilePointer(h_, c.distance, nullptr, c.methode), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
        // The refused move leaves the pointer at 3 and does not clamp it to 0.
        EXPECT_EQ(Position(h_), 3u);
    }
}

TEST_F(Fichiers, PointerBeyondTheEndLeavesTheFileAlone) {
    SetLastError(kTemoin);
    EXPECT_EQ(SetFilePointer(h_, 100, nullptr, FILE_BEGIN), 100u);
    EXPECT_EQ(GetLastError(), kTemoin);
    EXPECT_EQ(GetFileSize(h_, nullptr), 10u);
    EXPECT_EQ(fichier_.Contenu(), "0123456789");
    // A write there fills the gap with zeros.
    DWORD ecrit = 0;
    ASSERT_NE(WriteFile(h_, "X", 1, &ecrit, nullptr), FALSE);
    // The byte lands at 100, so the size becomes 101, with bytes 10 to 99 making 90 zeros.
    EXPECT_EQ(GetFileSize(h_, nullptr), 101u);
    EXPECT_EQ(fichier_.Contenu(), "0123456789" + std::string(90, '\0') + "X");
}

TEST_F(Fichiers, PositionOfAllBitsSetIsNotAFailure) {
    // 0xFFFFFFFF is a position as well as the failure value: the code tells
    // them apart.
    ASSERT_EQ(SetFilePointer(h_, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
    // A single LONG distance cannot go this far, so two moves are needed: 0x7FFFFFFF twice is
    // 0xFFFFFFFE, one short of the failure value.
    ASSERT_EQ(SetFilePointer(h_, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
    SetLastError(kTemoin);
    EXPECT_EQ(SetFilePointer(h_, 1, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    // Unlike other successful moves, this one has to replace the marker with NO_ERROR, or the
    // caller would take the position for a failure.
    EXPECT_EQ(GetLastError(), NO_ERROR);
    LONG haut = 0;
    // With a high part given, the whole position is returned in two halves; the high one is 0
    // here.
    EXPECT_EQ(SetFilePointer(h_, 0, &haut, FILE_CURRENT), 0xFFFFFFFFu);
    EXPECT_EQ(haut, 0);
    EXPECT_EQ(GetFileSize(h_, nullptr), 10u);
}

TEST_F(Fichiers, GetFileSizeFollowsTheFile) {
    SetLastError(kTemoin);
    EXPECT_EQ(GetFileSize(h_, nullptr), 10u);
    DWORD haut = kCompteTemoin;
    EXPECT_EQ(GetFileSize(h_, &haut), 10u);
    // The high half is written even when the size fits in the low one.
    EXPECT_EQ(haut, 0u);
    EXPECT_EQ(GetLastError(), kTemoin);
    FichierTemporaire vide;
    SetLastError(kTemoin);  // opening a file sets the code
    EXPECT_EQ(GetFileSize(vide.Poignee(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), kTemoin);
}

TEST_F(Fichiers, SetEndOfFileMovesTheEndToThePointer) {
    struct Cas {
        // Where the pointer is put before the call, and so the new size.
        LONG fin;
        std::string attendu;
    };
    // Covers an end that does not move, two cuts, and two extensions filled with zeros.
    const Cas cas[] = {
        {10, "0123456789"},
        {4, "0123"},
        {0, ""},
        {16, "0123456789" + std::string(6, '\0')},
        {70000, "0123456789" + std::string(70000 - 10, '\0')},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(::testing::Message() << "end at " << c.fin);
        // A new file for each case, since a cut loses bytes that the next case expects.
        FichierTemporaire f("0123456789");
        ASSERT_EQ(SetFilePointer(f.Poignee(), c.fin, nullptr, FILE_BEGIN), static_cast<DWORD>(c.fin));
        SetLastError(kTemoin);
        ASSERT_NE(SetEndOfFile(f.Poignee()), FALSE);
        EXPECT_EQ(GetLastError(), kTemoin);
        EXPECT_EQ(GetFileSize(f.Poignee(), nullptr), static_cast<DWORD>(c.fin));
        // The pointer stays where it was, which is now the end.
        EXPECT_EQ(Position(f.Poignee()), static_cast<DWORD>(c.fin));
        EXPECT_EQ(f.Contenu(), c.attendu);
    }
}

TEST_F(Fichiers, SetEndOfFileOnReadOnlyHandleFails) {
    HANDLE lecture = fichier_.Rouvre(GENERIC_READ);
    ASSERT_NE(lecture, INVALID_HANDLE_VALUE);
    // One end would cut the file and the other extend it; both need write access.
    const LONG fins[] = {4, 20};
    for (LONG fin : fins) {
        SCOPED_TRACE(::testing::Message() << "end at " << fin);
        ASSERT_EQ(SetFilePointer(lecture, fin, nullptr, FILE_BEGIN), static_cast<DWORD>(fin));
        // Zero takes the place of the usual marker because the check only asks that some code was
        // set.
        SetLastError(0);
        EXPECT_EQ(SetEndOfFile(lecture), FALSE);
        // Windows gives 5, Wine 6 or 87: any code will do, as long as there is one.
        EXPECT_NE(GetLastError(), 0u);
        EXPECT_EQ(GetFileSize(lecture, nullptr), 10u);
    }
    CloseHandle(lecture);
    EXPECT_EQ(fichier_.Contenu(), "0123456789");
}

// The calls that open and remove files serve the tests only, but the tests
// rely on their codes being the same on both builds.
TEST(OuvertureFichiers, CreateOpenCloseAndDeleteGiveWindowsCodes) {
    // Lends its path, so the name built from it lies beside a file known to exist.
    FichierTemporaire modele;
    const std::string chemin = modele.Chemin() + ".autre";
    // Clears what an earlier run may have left; the result does not matter, as the file may be
    // missing.
    DeleteFileA(chemin.c_str());
    struct Cas {
        const char* nom;
        DWORD disposition;
        bool reussit;
        // Code expected even on success: NO_ERROR must replace the marker, and the two "always"
        // modes report that the file was already there.
        DWORD code;
    };
    // The order matters, as each case starts from the file the previous ones left: missing,
    // created, then present for the rest.
    const Cas cas[] = {
        {"open a missing file", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {"create a new file", CREATE_NEW, true, NO_ERROR},
        {"create it again", CREATE_NEW, false, ERROR_FILE_EXISTS},
        {"open it", OPEN_EXISTING, true, NO_ERROR},
        {"open it always", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"create it always", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        SetLastError(kTemoin);
        HANDLE h = CreateFileA(chemin.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(GetLastError(), c.code);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.reussit);
        if (h != INVALID_HANDLE_VALUE) {
            SetLastError(kTemoin);
            EXPECT_NE(CloseHandle(h), FALSE);
            EXPECT_EQ(GetLastError(), kTemoin);
            // Closing twice is refused. Nothing may open a handle between the two closings, since
            // the same value could be given out again.
            EXPECT_EQ(CloseHandle(h), FALSE);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        }
    }
    SetLastError(kTemoin);
    EXPECT_NE(DeleteFileA(chemin.c_str()), FALSE);
    EXPECT_EQ(GetLastError(), kTemoin);
    // The file is gone, so a second removal reports it missing.
    EXPECT_EQ(DeleteFileA(chemin.c_str()), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Created always where it did not exist: no code of note.
    SetLastError(kTemoin);
    HANDLE h = CreateFileA(chemin.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), NO_ERROR);
    CloseHandle(h);
    DeleteFileA(chemin.c_str());
    // A folder that does not exist is a missing path, not a missing file.
    const std::string sans_dossier = modele.Chemin() + ".dossier/fichier";
    SetLastError(kTemoin);
    EXPECT_EQ(
        CreateFileA(sans_dossier.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
        INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS makes the file but not the folder above it.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
