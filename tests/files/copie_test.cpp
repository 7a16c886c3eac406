// Copying a range of one file to another's file pointer, and the
// one-character transfer.
#include "aide_fichiers.h"

#include <vector>

namespace {

using test::AppelFichier;
using test::FichierTemporaire;
using test::kRegistreSouille;
using test::PlaceSysteme;
using test::PositionSysteme;

class Copie : public test::TestSurveille {};
class Transfert : public test::TestSurveille {};

// The destination holds "0123456789" with its pointer at 4; the range is
// written there, over the old bytes and past them.
std::string Apres(const std::string& destination, long pointeur, const std::string& ecrit) {
    std::string r = destination;
    const size_t fin = static_cast<size_t>(pointeur) + ecrit.size();
    if (r.size() < fin) r.resize(fin, '\0');
    r.replace(static_cast<size_t>(pointeur), ecrit.size(), ecrit);
    return r;
}

TEST_F(Copie, CopiesTheRangeAtTheDestinationPointer) {
    const std::string source = test::OctetsNonNuls(1000);
    const std::string destination = "0123456789";
    struct Cas {
        long depart;
        long nombre;
        long passes;
    };
    const Cas cas[] = {
        {10, 600, 3}, {10, 256, 1}, {10, 257, 2}, {0, 1, 1}, {0, 2, 1}, {999, 1, 1}, {300, 700, 3}, {0, 1000, 4},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.depart << ", " << c.nombre);
        FichierTemporaire s(source);
        FichierTemporaire d(destination);
        PlaceSysteme(s.Fichier(), 3);
        PlaceSysteme(d.Fichier(), 4);
        const test::AppelsFichierDepuis appels;
        ChangeErreur_x(kRegistreSouille);
        CopieEntreFichier_x(d.Fichier(), c.depart, c.nombre, s.Fichier());
        EXPECT_EQ(0, DonneErreur_x(0));
        if (test::kAvecControles) {
            // One read and one write per pass, one positioning of the source.
            EXPECT_EQ(c.passes, appels(AppelFichier::kReadFile));
            EXPECT_EQ(c.passes, appels(AppelFichier::kWriteFile));
            EXPECT_EQ(1, appels(AppelFichier::kSetFilePointer));
        }
        EXPECT_EQ(Apres(destination, 4, source.substr(static_cast<size_t>(c.depart), static_cast<size_t>(c.nombre))),
                  d.Contenu());
        EXPECT_EQ(4 + c.nombre, PositionSysteme(d.Fichier()));
        EXPECT_EQ(c.depart + c.nombre, PositionSysteme(s.Fichier()));
        EXPECT_EQ(source, s.Contenu());
    }
}

// The part of a chunk that the read did not supply is written as zeros,
// never as the bytes an earlier pass left in the buffer: 300 bytes of 'X'
// copied with a length of 512 give 256 'X', then 44 'X' and 212 zeros.
TEST_F(Copie, PastTheEndOfTheSourceZerosAreWritten) {
    struct Cas {
        long depart;
        long nombre;
        long apres_source;  // the source's pointer afterwards
        std::string ecrit;
    };
    const Cas cas[] = {
        {0, 512, 300, std::string(300, 'X') + std::string(212, '\0')},
        {200, 300, 300, std::string(100, 'X') + std::string(200, '\0')},
        {290, 266, 300, std::string(10, 'X') + std::string(256, '\0')},
        {1000, 10, 1000, std::string(10, '\0')},
        {0, 800, 300, std::string(300, 'X') + std::string(500, '\0')},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.depart << ", " << c.nombre);
        FichierTemporaire s(std::string(300, 'X'));
        FichierTemporaire d;
        ChangeErreur_x(kRegistreSouille);
        CopieEntreFichier_x(d.Fichier(), c.depart, c.nombre, s.Fichier());
        // The last write was whole: its outcome is over the short read's 2.
        EXPECT_EQ(0, DonneErreur_x(0));
        EXPECT_EQ(c.ecrit, d.Contenu());
        EXPECT_EQ(c.nombre, PositionSysteme(d.Fichier()));
        EXPECT_EQ(c.apres_source, PositionSysteme(s.Fichier()));
    }
}

TEST_F(Copie, AZeroOrNegativeLengthOnlyPositionsTheSource) {
    const std::string destination = "0123456789";
    for (long nombre : {0L, -1L, -600L, -2147483647L - 1}) {
        for (long depart : {17L, 0L, 5000L}) {
            SCOPED_TRACE(testing::Message() << depart << ", " << nombre);
            FichierTemporaire s(test::OctetsNonNuls(100));
            FichierTemporaire d(destination);
            PlaceSysteme(s.Fichier(), 3);
            PlaceSysteme(d.Fichier(), 4);
            const test::AppelsFichierDepuis appels;
            ChangeErreur_x(kRegistreSouille);
            CopieEntreFichier_x(d.Fichier(), depart, nombre, s.Fichier());
            EXPECT_EQ(0, DonneErreur_x(0));
            if (test::kAvecControles) {
                EXPECT_EQ(0, appels(AppelFichier::kReadFile));
                EXPECT_EQ(0, appels(AppelFichier::kWriteFile));
            }
            EXPECT_EQ(depart, PositionSysteme(s.Fichier()));
            EXPECT_EQ(4, PositionSysteme(d.Fichier()));
            EXPECT_EQ(destination, d.Contenu());
        }
    }
}

TEST_F(Copie, AFailedPositioningIsNotTested) {
    const std::string source = test::OctetsNonNuls(100);
    // Length 0: the register keeps the positioning's code.
    {
        FichierTemporaire s(source);
        FichierTemporaire d("abc");
        PlaceSysteme(s.Fichier(), 10);
        ChangeErreur_x(0);
        CopieEntreFichier_x(d.Fichier(), -1, 0, s.Fichier());
        EXPECT_EQ(static_cast<short>(ERROR_NEGATIVE_SEEK), DonneErreur_x(0));
        EXPECT_EQ(10, PositionSysteme(s.Fichier()));
        EXPECT_EQ("abc", d.Contenu());
    }
    // A length: the copy goes on from where the source stands.
    {
        FichierTemporaire s(source);
        FichierTemporaire d;
        PlaceSysteme(s.Fichier(), 10);
        ChangeErreur_x(0);
        CopieEntreFichier_x(d.Fichier(), -1, 5, s.Fichier());
        EXPECT_EQ(0, DonneErreur_x(0));
        EXPECT_EQ(source.substr(10, 5), d.Contenu());
        EXPECT_EQ(15, PositionSysteme(s.Fichier()));
    }
}

// A source that cannot be read: every read fails, every pass still writes
// its whole chunk, as zeros, and the register tells the refused read, not
// the writes' success.
TEST_F(Copie, FailingReadsStillWriteWholeChunksOfZeros) {
    FichierTemporaire s(test::OctetsNonNuls(600));
    HANDLE ecriture_seule = s.Rouvre(GENERIC_WRITE);
    ASSERT_NE(INVALID_HANDLE_VALUE, ecriture_seule);
    FichierTemporaire d;
    ChangeErreur_x(kRegistreSouille);
    const test::AppelsFichierDepuis appels;
    CopieEntreFichier_x(d.Fichier(), 100, 300, test::EnEntier(ecriture_seule));
    EXPECT_EQ(static_cast<short>(ERROR_ACCESS_DENIED), DonneErreur_x(0));
    if (test::kAvecControles) {
        EXPECT_EQ(2, appels(AppelFichier::kReadFile));
        EXPECT_EQ(2, appels(AppelFichier::kWriteFile));
    }
    EXPECT_EQ(std::string(300, '\0'), d.Contenu());
    EXPECT_EQ(100, PositionSysteme(test::EnEntier(ecriture_seule)));
    CloseHandle(ecriture_seule);
}

TEST_F(Copie, AFailingWriteIsNotTestedAndTheLastOneIsReported) {
    FichierTemporaire s(test::OctetsNonNuls(600));
    FichierTemporaire d("abc");
    HANDLE lecture_seule = d.Rouvre(GENERIC_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, lecture_seule);
    ChangeErreur_x(0);
    CopieEntreFichier_x(test::EnEntier(lecture_seule), 0, 600, s.Fichier());
    EXPECT_EQ(static_cast<short>(ERROR_ACCESS_DENIED), DonneErreur_x(0));
    // Every pass read its chunk although the writes failed.
    EXPECT_EQ(600, PositionSysteme(s.Fichier()));
    EXPECT_EQ("abc", d.Contenu());
    CloseHandle(lecture_seule);
}

#if PASSERELLE_AVEC_CONTROLES

struct Passes {
    long nombre;
    std::vector<long> tailles;
};
const Passes kPasses[] = {
    {600, {256, 256, 88}},
    {256, {256}},
    {257, {256, 1}},
    {513, {256, 256, 1}},
};
constexpr long kDepart = 7;

// The copy of kDepart onwards of a patterned source, for every row of
// kPasses and every pass of the row, with that pass's `appel` failing with
// `code`. A failing write drops its chunk; a failing read writes its chunk as
// zeros and leaves the source where it was, so that the later passes read on
// from there. The destination and the source's pointer are checked here;
// `verifie` checks the rest, given the row and the failing pass.
template <typename V>
void ChaquePasseEchoue(AppelFichier appel, DWORD code, V&& verifie) {
    const std::string source = test::OctetsNonNuls(1000);
    for (const Passes& p : kPasses) {
        for (size_t echec = 0; echec < p.tailles.size(); ++echec) {
            SCOPED_TRACE(testing::Message() << p.nombre << ", call " << echec + 1 << " fails");
            std::string attendu;
            long debut = kDepart;
            for (size_t i = 0; i < p.tailles.size(); ++i) {
                const size_t taille = static_cast<size_t>(p.tailles[i]);
                if (i != echec) {
                    attendu += source.substr(static_cast<size_t>(debut), taille);
                } else if (appel == AppelFichier::kReadFile) {
                    attendu.append(taille, '\0');
                    continue;
                }
                debut += p.tailles[i];
            }
            FichierTemporaire s(source);
            FichierTemporaire d;
            test::FaitEchouerFichier(appel, static_cast<long>(echec) + 1, code);
            ChangeErreur_x(kRegistreSouille);
            CopieEntreFichier_x(d.Fichier(), kDepart, p.nombre, s.Fichier());
            test::DesarmeFautes();
            verifie(p, echec, d);
            EXPECT_EQ(attendu, d.Contenu());
            EXPECT_EQ(debut, PositionSysteme(s.Fichier()));
        }
    }
}

// A failing write drops exactly its pass from the destination: what remains
// shows the size of every pass.
TEST_F(Copie, EachPassWritesItsOwnChunk) {
    ChaquePasseEchoue(AppelFichier::kWriteFile, 112, [](const Passes& p, size_t echec, const FichierTemporaire&) {
        // Only the last write's outcome remains.
        EXPECT_EQ(echec + 1 == p.tailles.size() ? 112 : 0, DonneErreur_x(0));
    });
}

// A read that fails in the middle of a copy does not stop it: every pass
// writes its whole chunk, and the register holds the refused read's code
// over the later writes' success.
TEST_F(Copie, AFailingReadDoesNotStopTheCopyAndIsReported) {
    ChaquePasseEchoue(AppelFichier::kReadFile, 31, [](const Passes& p, size_t, const FichierTemporaire& d) {
        EXPECT_EQ(31, DonneErreur_x(0));
        EXPECT_EQ(p.nombre, PositionSysteme(d.Fichier()));
    });
}

// Of several refused reads, the first one's code is the one that remains,
// and a write that fails after it does not replace it.
TEST_F(Copie, TheFirstRefusedReadIsTheOneReported) {
    {
        // Every read of a write-only source fails with 5; the second is
        // made to fail with another code first.
        FichierTemporaire s(test::OctetsNonNuls(1000));
        HANDLE ecriture_seule = s.Rouvre(GENERIC_WRITE);
        ASSERT_NE(INVALID_HANDLE_VALUE, ecriture_seule);
        FichierTemporaire d;
        test::FaitEchouerFichier(AppelFichier::kReadFile, 2, 23);
        ChangeErreur_x(kRegistreSouille);
        CopierOuTransferer(d.Fichier(), 0, 600, test::EnEntier(ecriture_seule));
        test::DesarmeFautes();
        EXPECT_EQ(static_cast<short>(ERROR_ACCESS_DENIED), DonneErreur_x(0));
        EXPECT_EQ(std::string(600, '\0'), d.Contenu());
        CloseHandle(ecriture_seule);
    }
    {
        FichierTemporaire s(test::OctetsNonNuls(1000));
        FichierTemporaire d;
        test::FaitEchouerFichier(AppelFichier::kReadFile, 2, 23);
        test::FaitEchouerFichier(AppelFichier::kWriteFile, 3, 112);
        ChangeErreur_x(kRegistreSouille);
        CopierOuTransferer(d.Fichier(), 0, 600, s.Fichier());
        test::DesarmeFautes();
        EXPECT_EQ(23, DonneErreur_x(0));
        EXPECT_EQ(512, PositionSysteme(d.Fichier()));
    }
}

#endif  // PASSERELLE_AVEC_CONTROLES

// A length below 2 writes the low byte of the second argument at the
// destination's pointer and leaves the source alone.
TEST_F(Transfert, ALengthBelowTwoWritesTheCharacterGiven) {
    struct Cas {
        long valeur;
        long nombre;
        char octet;
    };
    const Cas cas[] = {
        {65, 1, 'A'},   {321, 1, 'A'},        {65, 0, 'A'}, {65, -5, 'A'},
        {-191, 1, 'A'}, {0x7FFFFF5A, 1, 'Z'}, {0, 1, '\0'}, {255, 1, '\xFF'},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(testing::Message() << c.valeur << ", " << c.nombre);
        FichierTemporaire s(test::OctetsNonNuls(100));
        FichierTemporaire d("0123456789");
        PlaceSysteme(s.Fichier(), 7);
        PlaceSysteme(d.Fichier(), 4);
        const test::AppelsFichierDepuis appels;
        ChangeErreur_x(kRegistreSouille);
        CopierOuTransferer(d.Fichier(), c.valeur, c.nombre, s.Fichier());
        EXPECT_EQ(0, DonneErreur_x(0));
        if (test::kAvecControles) {
            EXPECT_EQ(0, appels(AppelFichier::kReadFile));
            EXPECT_EQ(1, appels(AppelFichier::kWriteFile));
            EXPECT_EQ(0, appels(AppelFichier::kSetFilePointer));
        }
        EXPECT_EQ(Apres("0123456789", 4, std::string(1, c.octet)), d.Contenu());
        EXPECT_EQ(5, PositionSysteme(d.Fichier()));
        EXPECT_EQ(7, PositionSysteme(s.Fichier()));
    }
}

TEST_F(Transfert, ALengthOfTwoOrMoreCopiesFromTheSource) {
    const std::string source = test::OctetsNonNuls(1000);
    for (long nombre : {2L, 3L, 600L}) {
        SCOPED_TRACE(nombre);
        FichierTemporaire s(source);
        FichierTemporaire d("0123456789");
        PlaceSysteme(d.Fichier(), 4);
        ChangeErreur_x(kRegistreSouille);
        CopierOuTransferer(d.Fichier(), 65, nombre, s.Fichier());
        EXPECT_EQ(0, DonneErreur_x(0));
        EXPECT_EQ(Apres("0123456789", 4, source.substr(65, static_cast<size_t>(nombre))), d.Contenu());
        EXPECT_EQ(4 + nombre, PositionSysteme(d.Fichier()));
        EXPECT_EQ(65 + nombre, PositionSysteme(s.Fichier()));
    }
}

TEST_F(Transfert, AFailingWriteLeavesItsCode) {
    FichierTemporaire d("abc");
    HANDLE lecture_seule = d.Rouvre(GENERIC_READ);
    ASSERT_NE(INVALID_HANDLE_VALUE, lecture_seule);
    ChangeErreur_x(0);
    CopierOuTransferer(test::EnEntier(lecture_seule), 65, 1, 0x1234);
    EXPECT_EQ(static_cast<short>(ERROR_ACCESS_DENIED), DonneErreur_x(0));
    EXPECT_EQ("abc", d.Contenu());
    CloseHandle(lecture_seule);
}

}  // namespace
