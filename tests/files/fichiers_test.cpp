// Reading, writing, positioning and sizing open files, and the outcome that
// each operation leaves in the error register on every path.
#include "aide_fichiers.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using test::AppelFichier;
using test::FichierTemporaire;
using test::kRegistreSouille;
using test::PlaceSysteme;
using test::PositionSysteme;
using test::TailleSysteme;

// The fixtures add nothing to test::TestSurveille. Each one only gives its tests a suite name.
class Lecture : public test::TestSurveille {};
class Ecriture : public test::TestSurveille {};
class Position : public test::TestSurveille {};
class Longueur : public test::TestSurveille {};
class PoigneesInvalides : public test::TestSurveille {};
class Issue : public test::TestSurveille {};

TEST_F(Lecture, AWholeReadGivesItsCountAndLeavesZero) {
    FichierTemporaire f("0123456789abcdef");
    char tampon[12];
    std::memset(tampon, '#', sizeof tampon);
    // The register is given a value of its own before the call, so the 0 expected below must have
    // been stored by the read itself.
    ChangeErreur_x(kRegistreSouille);
    EXPECT_EQ(10, Lire_x(f.Fichier(), tampon, 10));
    EXPECT_EQ(0, DonneErreur_x(f.Fichier()));
    // Only ten of the twelve bytes were asked for. The two '#' at the end show that the read
    // stopped at the count it was given.
    EXPECT_EQ(std::string("0123456789##"), std::string(tampon, sizeof tampon));
    EXPECT_EQ(10, PositionSysteme(f.Fichier()));
}

TEST_F(Lecture, AShortReadGivesWhatMovedAndLeavesTwo) {
    // The file holds 20 bytes, so lu is what lies between position and the end, capped by demande:
    // from 16, a request for 10 gives 4. At or beyond the end it is 0.
    struct Cas {
        long position;
        long demande;
        long lu;
    };
    const Cas cas[] = {
        {20, 10, 0},  // at the end
        {16, 10, 4},  // four bytes left
        {25, 10, 0},  // beyond the end
        {0, 30, 20},  // more than the whole file
    };
    const std::string contenu = "ABCDEFGHIJKLMNOPQRST";
    FichierTemporaire f(contenu);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.position);
        PlaceSysteme(f.Fichier(), c.position);
        char tampon[40];
        std::memset(tampon, '#', sizeof tampon);
        ChangeErreur_x(kRegistreSouille);
        EXPECT_EQ(c.lu, Lire_x(f.Fichier(), tampon, c.demande));
        EXPECT_EQ(2, DonneErreur_x(f.Fichier()));
        // substr throws when its start is beyond the string, so position 25 is brought back to 20,
        // where it gives an empty string. For position 16 the result is "QRST", then 36 guard
        // bytes.
        std::string attendu = contenu.substr(static_cast<size_t>(std::min<long>(c.position, 20)), c.lu);
        attendu.append(sizeof tampon - static_cast<size_t>(c.lu), '#');
        EXPECT_EQ(attendu, std::string(tampon, sizeof tampon));
        // The pointer advances by what was read, not by what was asked: 16 + 4 gives 20, and a
        // read from 25 leaves it at 25 rather than bringing it back to the end.
        EXPECT_EQ(c.position + c.lu, PositionSysteme(f.Fichier()));
    }
}

// A transfer on a handle opened without the access it needs: nothing moves
// either way, the result is 0 and the system's code is left.
void RefuseeSansLAcces(DWORD acces, long (*transfert)(int, void*, long)) {
    // Lire_x and Ecrire_x have the same signature, so one body serves both directions. The buffer
    // check matters for a refused read and the file check for a refused write.
    FichierTemporaire f("abcdef");
    // This is a second handle on the same file, limited to the access given. It belongs to this
    // function, which closes it at the end.
    HANDLE h = f.Rouvre(acces);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    char tampon[4] = {'#', '#', '#', '#'};
    // Starting from 0 makes sure that the code read below was left by this transfer.
    ChangeErreur_x(0);
    EXPECT_EQ(0, transfert(test::EnEntier(h), tampon, 4));
    // The register is read as a short, so the system's DWORD code is narrowed the same way before
    // the comparison.
    EXPECT_EQ(static_cast<short>(ERROR_ACCESS_DENIED), DonneErreur_x(0));
    EXPECT_EQ(std::string("####"), std::string(tampon, 4));
    EXPECT_EQ("abcdef", f.Contenu());
    CloseHandle(h);
}

TEST_F(Lecture, AReadOnAWriteOnlyHandleFailsWithTheSystemCode) { RefuseeSansLAcces(GENERIC_WRITE, Lire_x); }

TEST_F(Ecriture, WritesAtTheFilePointerAndLeavesZero) {
    FichierTemporaire f("abcdef");
    // Writing three bytes from 2 replaces "cde" and ends at 5. The final 'f' must survive, since a
    // write inside the file neither inserts nor cuts.
    PlaceSysteme(f.Fichier(), 2);
    char donnees[] = "XYZ";
    ChangeErreur_x(kRegistreSouille);
    // The array also holds a terminating NUL. The count of 3 keeps it out of the file.
    EXPECT_EQ(3, Ecrire_x(f.Fichier(), donnees, 3));
    EXPECT_EQ(0, DonneErreur_x(0));
    EXPECT_EQ(5, PositionSysteme(f.Fichier()));
    EXPECT_EQ("abXYZf", f.Contenu());
    // Past the end the file grows.
    PlaceSysteme(f.Fichier(), 6);
    EXPECT_EQ(3, Ecrire_x(f.Fichier(), donnees, 3));
    EXPECT_EQ(0, DonneErreur_x(0));
    EXPECT_EQ("abXYZfXYZ", f.Contenu());
}

TEST_F(Ecriture, AWriteOnAReadOnlyHandleFailsWithTheSystemCode) { RefuseeSansLAcces(GENERIC_READ, Ecrire_x); }

// A count of 0 equal to the request is a complete transfer, so the register gets 0 here, unlike a
// short read, which also may give 0 bytes but leaves 2.
TEST_F(Ecriture, ZeroBytesReadOrWrittenGiveZeroAndLeaveZero) {
    FichierTemporaire f("abcdef");
    // The pointer is placed in the middle of the file, so that any byte moved by mistake would
    // show in the buffer, the content or the position.
    PlaceSysteme(f.Fichier(), 3);
    char tampon[4] = {'#', '#', '#', '#'};
    ChangeErreur_x(kRegistreSouille);
    EXPECT_EQ(0, Lire_x(f.Fichier(), tampon, 0));
    EXPECT_EQ(0, DonneErreur_x(0));
    ChangeErreur_x(kRegistreSouille);
    EXPECT_EQ(0, Ecrire_x(f.Fichier(), tampon, 0));
    EXPECT_EQ(0, DonneErreur_x(0));
    EXPECT_EQ(std::string("####"), std::string(tampon, 4));
    EXPECT_EQ(3, PositionSysteme(f.Fichier()));
    EXPECT_EQ("abcdef", f.Contenu());
}

TEST_F(Position, GivesAndSetsTheFilePointerFromTheStart) {
    FichierTemporaire f("0123456789");
    PlaceSysteme(f.Fichier(), 7);
    ChangeErreur_x(kRegistreSouille);
    EXPECT_EQ(7, DonnePosition_x(f.Fichier()));
    EXPECT_EQ(0, DonneErreur_x(0));
    EXPECT_EQ(7, PositionSysteme(f.Fichier()));

    // The targets are the start, the middle, the exact end and a place beyond the end, which the
    // system accepts without enlarging the file.
    for (long cible : {0L, 4L, 10L, 100L}) {
        SCOPED_TRACE(cible);
        ChangeErreur_x(kRegistreSouille);
        ChangePosition_x(f.Fichier(), cible);
        // The register is read before DonnePosition_x is called below, because that call stores
        // its own outcome and would hide this one.
        EXPECT_EQ(0, DonneErreur_x(0));
        // The system's own pointer is checked first, so that an error shared by the two functions
        // under test could not cancel itself out.
        EXPECT_EQ(cible, PositionSysteme(f.Fichier()));
        EXPECT_EQ(cible, DonnePosition_x(f.Fichier()));
        EXPECT_EQ(10, TailleSysteme(f.Fichier()));  // beyond the end the file does not change
    }
}

TEST_F(Position, ANegativePositionIsRefusedAndThePointerStays) {
    FichierTemporaire f("0123456789");
    // The last value is the lowest 32-bit long. It is written as a subtraction because 2147483648
    // alone does not fit in that type.
    for (long cible : {-1L, -5L, -2147483647L - 1}) {
        SCOPED_TRACE(cible);
        // The start at 3 also shows that targets count from the beginning of the file: counted
        // from the pointer, -1 would be the valid position 2.
        PlaceSysteme(f.Fichier(), 3);
        ChangeErreur_x(0);
        ChangePosition_x(f.Fichier(), cible);
        EXPECT_EQ(static_cast<short>(ERROR_NEGATIVE_SEEK), DonneErreur_x(0));
        EXPECT_EQ(3, PositionSysteme(f.Fichier()));
    }
}

TEST_F(Longueur, GivesTheSizeAndLeavesZero) {
    // An empty file must give 0, which is a valid size and distinct from the failure result -1.
    for (size_t taille : {size_t{0}, size_t{1}, size_t{300}}) {
        SCOPED_TRACE(taille);
        FichierTemporaire f(test::OctetsNonNuls(taille));
        // For the empty file this is already beyond the end. Asking for the size must leave the
        // pointer there as well.
        PlaceSysteme(f.Fichier(), 1);
        ChangeErreur_x(kRegistreSouille);
        EXPECT_EQ(static_cast<long>(taille), DonneLongueur_x(f.Fichier()));
        EXPECT_EQ(0, DonneErreur_x(0));
        EXPECT_EQ(1, PositionSysteme(f.Fichier()));
    }
}

TEST_F(PoigneesInvalides, EveryOperationGivesItsFailureResultAndTheSystemCode) {
    char tampon[8];
    std::memset(tampon, '#', sizeof tampon);
    // Each operation on a handle, and its failure result (0 for those that
    // give none).
    struct Operation {
        const char* nom;
        // Operations that return nothing are wrapped to give 0L, so that one table can hold them
        // all. For those, the register is what tells the failure.
        std::function<long(int)> fait;
        long echec;
    };
    const Operation operations[] = {
        {"Lire_x 8", [&](int f) { return Lire_x(f, tampon, 8); }, 0},
        {"Lire_x 0", [&](int f) { return Lire_x(f, tampon, 0); }, 0},
        {"Ecrire_x 8", [&](int f) { return Ecrire_x(f, tampon, 8); }, 0},
        {"Ecrire_x 0", [&](int f) { return Ecrire_x(f, tampon, 0); }, 0},
        {"DonnePosition_x", [](int f) { return DonnePosition_x(f); }, 0},
        {"ChangePosition_x",
         [](int f) {
             ChangePosition_x(f, 5);
             return 0L;
         },
         0},
        {"DonneLongueur_x", [](int f) { return DonneLongueur_x(f); }, -1},
        {"ChangeLongueur_x",
         [](int f) {
             ChangeLongueur_x(f, 5);
             return 0L;
         },
         0},
    };
    for (const test::PoigneeInvalide& p : test::kPoigneesInvalides) {
        for (const Operation& o : operations) {
            SCOPED_TRACE(testing::Message() << p.nom << ", " << o.nom);
            // The reset is done for each pair of handle and operation. Otherwise the code left by
            // the previous failure would satisfy the check for a nonzero register.
            ChangeErreur_x(0);
            EXPECT_EQ(o.echec, o.fait(p.Fichier()));
            // Only a nonzero code is required, since the table runs over several kinds of invalid
            // handle and fixes no code for them.
            EXPECT_NE(0, DonneErreur_x(0));
        }
    }
    // One check after the loops is enough: no operation here should write to the buffer, so a byte
    // changed by any of them would still show.
    EXPECT_EQ(std::string(8, '#'), std::string(tampon, sizeof tampon));
}

// Every operation stores on its success path too: a failure before it is
// overwritten with 0.
TEST_F(Issue, ASuccessAfterAFailureLeavesZero) {
    FichierTemporaire f("0123456789");
    char tampon[4] = {'a', 'b', 'c', 'd'};
    struct Operation {
        const char* nom;
        std::function<void()> fait;
    };
    // The operations share one file and run in this order, so each sees the changes of those
    // before it. The requests stay within the file, for example 4 bytes from position 1, because a
    // short read would leave 2 instead of 0.
    const Operation operations[] = {
        {"Lire_x", [&] { Lire_x(f.Fichier(), tampon, 4); }},
        {"Ecrire_x", [&] { Ecrire_x(f.Fichier(), tampon, 4); }},
        {"DonnePosition_x", [&] { DonnePosition_x(f.Fichier()); }},
        {"ChangePosition_x", [&] { ChangePosition_x(f.Fichier(), 2); }},
        {"DonneLongueur_x", [&] { DonneLongueur_x(f.Fichier()); }},
        {"ChangeLongueur_x", [&] { ChangeLongueur_x(f.Fichier(), 9); }},
        {"CopieEntreFichier_x", [&] { CopieEntreFichier_x(f.Fichier(), 0, 3, f.Fichier()); }},
        {"CopierOuTransferer", [&] { CopierOuTransferer(f.Fichier(), 'z', 1, f.Fichier()); }},
    };
    for (const Operation& o : operations) {
        SCOPED_TRACE(o.nom);
        PlaceSysteme(f.Fichier(), 1);
        EXPECT_EQ(-1, DonneLongueur_x(0x1234));  // a failure first
        // Without a failure confirmed here, the 0 read after the operation could be an old one and
        // would prove nothing.
        ASSERT_NE(0, DonneErreur_x(0));
        o.fait();
        EXPECT_EQ(0, DonneErreur_x(0));
    }
}

TEST_F(Longueur, CuttingBelowThePointerKeepsThePointerBeyondTheNewEnd) {
    const std::string contenu = test::OctetsNonNuls(100);
    FichierTemporaire f(contenu);
    PlaceSysteme(f.Fichier(), 80);
    // The counts are taken before the call and compared as differences, so that calls made while
    // preparing the file are left out.
    const long positionnements = test::AppelsFichier(AppelFichier::kSetFilePointer);
    const long fins = test::AppelsFichier(AppelFichier::kSetEndOfFile);
    ChangeErreur_x(kRegistreSouille);
    ChangeLongueur_x(f.Fichier(), 50);
    // This reading has to come before DonnePosition_x and DonneLongueur_x below, which store
    // outcomes of their own.
    EXPECT_EQ(0, DonneErreur_x(0));
    if (test::kAvecControles) {
        // At most four file calls: three positionings and one SetEndOfFile.
        EXPECT_EQ(3, test::AppelsFichier(AppelFichier::kSetFilePointer) - positionnements);
        EXPECT_EQ(1, test::AppelsFichier(AppelFichier::kSetEndOfFile) - fins);
    }
    EXPECT_EQ(contenu.substr(0, 50), f.Contenu());
    EXPECT_EQ(80, PositionSysteme(f.Fichier()));
    EXPECT_EQ(80, DonnePosition_x(f.Fichier()));
    EXPECT_EQ(50, DonneLongueur_x(f.Fichier()));
}

TEST_F(Longueur, SetsTheEndAndPutsThePointerBack) {
    struct Cas {
        long pointeur;
        long longueur;
    };
    // The last two rows have the length unchanged with the pointer at the end, and a file doubled
    // from 100 to 200 bytes.
    const Cas cas[] = {
        {1, 10},   // lengthened with zeros
        {10, 50},  // cut above the pointer
        {0, 0},    // emptied
        {100, 100}, {37, 200},
    };
    const std::string contenu = test::OctetsNonNuls(100);
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.pointeur << " -> " << c.longueur);
        FichierTemporaire f(contenu);
        PlaceSysteme(f.Fichier(), c.pointeur);
        ChangeErreur_x(kRegistreSouille);
        ChangeLongueur_x(f.Fichier(), c.longueur);
        EXPECT_EQ(0, DonneErreur_x(0));
        std::string attendu = contenu.substr(0, static_cast<size_t>(c.longueur));
        // The substr above handles a cut and this resize handles a growth. For 200 it adds 100
        // zero bytes to the 100 of the content; for 50 it changes nothing.
        attendu.resize(static_cast<size_t>(c.longueur), '\0');
        EXPECT_EQ(attendu, f.Contenu());
        EXPECT_EQ(c.pointeur, PositionSysteme(f.Fichier()));
    }
}

TEST_F(Longueur, AFailingSetEndOfFileLeavesThePointerAtTheNewLength) {
    FichierTemporaire f("abcdef");
    // Moving the pointer needs no write access but setting the end does, so a read-only handle
    // passes the positioning and fails at SetEndOfFile.
    HANDLE h = f.Rouvre(GENERIC_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    const int lecture = test::EnEntier(h);
    PlaceSysteme(lecture, 2);
    ChangeErreur_x(0);
    ChangeLongueur_x(lecture, 4);
    // Windows gives 5 here, Wine 6 or 87: the system's own code.
    EXPECT_NE(0, DonneErreur_x(0));
    // The failure ends the call before the pointer is put back, so it stays at 4, the length asked
    // for, and not at the initial 2.
    EXPECT_EQ(4, PositionSysteme(lecture));
    EXPECT_EQ("abcdef", f.Contenu());
    CloseHandle(h);
}

TEST_F(Longueur, ANegativeLengthStopsAtThePositioning) {
    FichierTemporaire f("abcdef");
    PlaceSysteme(f.Fichier(), 2);
    const long fins = test::AppelsFichier(AppelFichier::kSetEndOfFile);
    ChangeErreur_x(0);
    ChangeLongueur_x(f.Fichier(), -4);
    EXPECT_EQ(static_cast<short>(ERROR_NEGATIVE_SEEK), DonneErreur_x(0));
    if (test::kAvecControles) {
        // If the call went on after the refused move, the end would be set where the pointer
        // stayed, at 2, and the file would be cut to "ab".
        EXPECT_EQ(0, test::AppelsFichier(AppelFichier::kSetEndOfFile) - fins);
    }
    EXPECT_EQ(2, PositionSysteme(f.Fichier()));
    EXPECT_EQ("abcdef", f.Contenu());
}

#if PASSERELLE_AVEC_CONTROLES

// Each operation is one system call; its failure leaves the code whole (the
// reading shows its low 16 bits) and the fixed failure result.
TEST_F(Issue, AFailingSystemCallLeavesItsCode) {
    FichierTemporaire f("0123456789");
    char tampon[4] = {'#', '#', '#', '#'};
    struct Cas {
        const char* nom;
        AppelFichier appel;
        std::function<long()> fait;
        long resultat;
    };
    const Cas cas[] = {
        {"Lire_x", AppelFichier::kReadFile, [&] { return Lire_x(f.Fichier(), tampon, 4); }, 0},
        {"Ecrire_x", AppelFichier::kWriteFile, [&] { return Ecrire_x(f.Fichier(), tampon, 4); }, 0},
        {"DonnePosition_x", AppelFichier::kSetFilePointer, [&] { return DonnePosition_x(f.Fichier()); }, 0},
        {"ChangePosition_x", AppelFichier::kSetFilePointer,
         [&] {
             ChangePosition_x(f.Fichier(), 7);
             return 0L;
         },
         0},
        {"DonneLongueur_x", AppelFichier::kGetFileSize, [&] { return DonneLongueur_x(f.Fichier()); }, -1},
    };
    for (const Cas& c : cas) {
        // Read as a signed 16-bit value, 112 stays 112, 0x12345 becomes 0x2345 and 0xFFFF becomes
        // -1.
        for (DWORD code : {DWORD{112}, DWORD{0x12345}, DWORD{0xFFFF}}) {
            SCOPED_TRACE(testing::Message() << c.nom << " " << code);
            PlaceSysteme(f.Fichier(), 3);
            const long avant = test::AppelsFichier(c.appel);
            // The rank counts from this arming, so rank 1 is the operation's own call. It is armed
            // again on each round, after the pointer is placed.
            test::FaitEchouerFichier(c.appel, 1, code);
            ChangeErreur_x(0);
            EXPECT_EQ(c.resultat, c.fait());
            EXPECT_EQ(static_cast<short>(code & 0xFFFF), DonneErreur_x(0));
            // Exactly one call shows that a failure is not tried again.
            EXPECT_EQ(1, test::AppelsFichier(c.appel) - avant);
            // The pointer stays at 3 for ChangePosition_x too, although its target was 7.
            EXPECT_EQ(3, PositionSysteme(f.Fichier()));
        }
    }
    EXPECT_EQ(std::string("####"), std::string(tampon, 4));
    EXPECT_EQ("0123456789", f.Contenu());
}

// Every path of ChangeLongueur_x, on a file of 100 bytes whose pointer is at
// 80, cut to 50. Each step reads the register through its low 16 bits: a code
// whose low half is zero does not stop it.
TEST_F(Longueur, EveryFailingStepHasItsOwnOutcome) {
    struct Cas {
        const char* etape;
        AppelFichier appel;
        // The rank of the failing call among those of the same kind within ChangeLongueur_x: its
        // SetFilePointer calls are 1, reading; 2, moving; 3, putting back.
        long rang;
        DWORD code;
        long taille;
        long pointeur;
        short registre;
    };
    // A nonzero reading stops the call where it is. With code 31 at step 2 nothing has changed,
    // 100 and 80; at step 4 the cut is already made and the pointer is still at the new end, 50
    // and 50.
    const Cas cas[] = {
        {"1 reading the position", AppelFichier::kSetFilePointer, 1, 31, 100, 80, 31},
        {"2 moving to the new length", AppelFichier::kSetFilePointer, 2, 31, 100, 80, 31},
        {"3 SetEndOfFile", AppelFichier::kSetEndOfFile, 1, 112, 100, 50, 112},
        {"4 putting the pointer back", AppelFichier::kSetFilePointer, 3, 31, 50, 50, 31},
        // Read as 0: step 1 goes on with the failure's position 0.
        {"1 with a code of 65536", AppelFichier::kSetFilePointer, 1, 0x10000, 50, 0, 0},
        // Read as 0: the end is set where the pointer stayed.
        {"2 with a code of 65536", AppelFichier::kSetFilePointer, 2, 0x10000, 80, 80, 0},
        {"4 with a code of 65536", AppelFichier::kSetFilePointer, 3, 0x10000, 50, 50, 0},
    };
    const std::string contenu = test::OctetsNonNuls(100);
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.etape);
        FichierTemporaire f(contenu);
        PlaceSysteme(f.Fichier(), 80);
        test::FaitEchouerFichier(c.appel, c.rang, c.code);
        ChangeErreur_x(kRegistreSouille);
        ChangeLongueur_x(f.Fichier(), 50);
        // Faults are disarmed before the checks, so that none still armed can reach the file calls
        // made to inspect the result.
        test::DesarmeFautes();
        EXPECT_EQ(c.registre, DonneErreur_x(0));
        // taille is the size left on the disk, not the length asked for: 80 when the move failed
        // unnoticed, and 100 when the file was not cut.
        EXPECT_EQ(contenu.substr(0, static_cast<size_t>(c.taille)), f.Contenu());
        EXPECT_EQ(c.pointeur, PositionSysteme(f.Fichier()));
    }
}

#endif  // PASSERELLE_AVEC_CONTROLES

}  // namespace
