// The I/O sweep: the copies and ChangeLongueur_x with their Nth read, write,
// positioning or end-of-file call failing, for N = 1, 2, ... until the
// operation makes fewer calls of that kind. At every N the register, both
// files' bytes and both file pointers must be those a model of the files
// gives for the same failure, and the next call, without a failure, works.
#include "aide_fichiers.h"

#if PASSERELLE_AVEC_CONTROLES

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace test;

constexpr DWORD kCode = 31;  // the failing call's code
// The system's code for a move to before the start of a file. The model raises it by itself for a
// negative position, apart from the failure it is told to make.
constexpr DWORD kErreurDeplacementNegatif = 131;

// A file as the model sees it, and the calls of each kind made on it.
struct Fichier {
    std::string contenu;
    // May stand past the end of `contenu`: a read there delivers nothing, and a write or an
    // end-of-file call first fills the gap with zeros.
    long pointeur = 0;
};

// Each primitive asks Echoue first, so a refused call is counted too but changes neither contents
// nor pointer. The counts can then be compared with the library's, kind by kind.
class Systeme {
public:
    // The `rang`-th call of `appel` fails.
    Systeme(AppelFichier appel, long rang) : appel_(appel), rang_(rang) {}

    long registre = 0;

    long Appels(AppelFichier a) const { return appels_[static_cast<int>(a)]; }

    bool Echoue(AppelFichier a) {
        const long n = ++appels_[static_cast<int>(a)];
        if (a == appel_ && n == rang_) {
            registre = static_cast<long>(kCode);
            return true;
        }
        return false;
    }

    // A failure gives 0, which is also a valid position: the caller must look at `registre` to
    // tell them apart. Asking for the position counts as a kSetFilePointer call, like a move.
    long DonnePosition(Fichier& f) {
        if (Echoue(AppelFichier::kSetFilePointer)) return 0;
        registre = 0;
        return f.pointeur;
    }
    void ChangePosition(Fichier& f, long position) {
        if (Echoue(AppelFichier::kSetFilePointer)) return;
        if (position < 0) {
            registre = static_cast<long>(kErreurDeplacementNegatif);
            return;
        }
        f.pointeur = position;
        registre = 0;
    }
    // What a read delivers; the register says whether it was whole.
    std::string Lire(Fichier& f, long nombre, bool* refusee = nullptr) {
        if (Echoue(AppelFichier::kReadFile)) {
            if (refusee) *refusee = true;
            return "";
        }
        // With 1000 bytes, the pointer at 900 and 256 asked for, 100 are delivered and the
        // register becomes 2. Past the end `reste` is negative; `lu` is then 0 and substr, which
        // would throw there, is not called.
        const long reste = static_cast<long>(f.contenu.size()) - f.pointeur;
        const long lu = reste <= 0 ? 0 : (reste < nombre ? reste : nombre);
        std::string octets = lu > 0 ? f.contenu.substr(static_cast<size_t>(f.pointeur), static_cast<size_t>(lu)) : "";
        f.pointeur += lu;
        registre = lu == nombre ? 0 : 2;
        return octets;
    }
    void Ecrire(Fichier& f, const std::string& octets) {
        if (Echoue(AppelFichier::kWriteFile)) return;
        const size_t fin = static_cast<size_t>(f.pointeur) + octets.size();
        // Only ever lengthens: a write inside the file must keep the bytes that follow it.
        if (f.contenu.size() < fin) f.contenu.resize(fin, '\0');
        f.contenu.replace(static_cast<size_t>(f.pointeur), octets.size(), octets);
        f.pointeur += static_cast<long>(octets.size());
        registre = 0;
    }
    // Cuts or lengthens the file at its pointer. Success leaves `registre` alone, so the
    // positioning that follows in ChangeLongueur decides it.
    bool FinDeFichier(Fichier& f) {
        if (Echoue(AppelFichier::kSetEndOfFile)) return false;
        f.contenu.resize(static_cast<size_t>(f.pointeur), '\0');
        return true;
    }

    // The library's own steps, as they are defined.
    void Copie(Fichier& destination, long depart, long nombre, Fichier& source) {
        // The outcome is not tested. From -4 the source stays at 333, and the 20 bytes copied are
        // those from 333 to 352.
        ChangePosition(source, depart);
        long premier_refus = 0;
        // 600 goes as 256, 256 and 88. A length of 0 or less makes no pass, and the register keeps
        // the positioning's outcome.
        for (long reste = nombre; reste > 0; reste -= 256) {
            const long morceau = reste < 256 ? reste : 256;
            bool refusee = false;
            std::string octets = Lire(source, morceau, &refusee);
            // Must be taken before Ecrire, which overwrites `registre`. A short read is not a
            // refusal, so its 2 is lost to the next successful write.
            if (refusee && premier_refus == 0) premier_refus = registre;
            octets.resize(static_cast<size_t>(morceau), '\0');  // what the read left unfilled goes as zeros
            Ecrire(destination, octets);
        }
        // A refused read outlives the later writes' outcomes.
        if (premier_refus != 0) registre = premier_refus;
    }
    void CopieOuTransfert(Fichier& destination, long valeur, long nombre, Fichier& source) {
        if (nombre >= 2) return Copie(destination, valeur, nombre, source);
        // Here `valeur` is a character, not a position: 321 & 0xFF is 65, 'A'. The source is not
        // touched.
        Ecrire(destination, std::string(1, static_cast<char>(valeur & 0xFF)));
    }
    void ChangeLongueur(Fichier& f, long longueur) {
        // The end of file is set at the pointer, so the pointer has to move to `longueur` and
        // back. This makes up to three positionings around one end-of-file call.
        const long sauvee = DonnePosition(f);
        if (static_cast<short>(registre) != 0) return;
        ChangePosition(f, longueur);
        if (static_cast<short>(registre) != 0) return;
        // Leaves without restoring the pointer, which stays at `longueur`. A failure of the last
        // positioning has the same effect.
        if (!FinDeFichier(f)) return;
        ChangePosition(f, sauvee);
        if (static_cast<short>(registre) == 0) registre = 0;
    }

private:
    AppelFichier appel_;
    // Counted from 1. With 0 nothing fails, since Echoue increments the count before comparing it.
    long rang_;
    long appels_[kNombreAppelsFichier] = {};
};

// One operation in two forms, which must be given the same arguments: the library's call on real
// files and the model's on its copies.
struct Operation {
    const char* nom;
    std::function<void(int destination, int source)> bibliotheque;
    std::function<void(Systeme&, Fichier& destination, Fichier& source)> modele;
};

std::vector<Operation> LesOperations() {
    return {
        {"CopieEntreFichier_x of 600", [](int d, int s) { CopieEntreFichier_x(d, 100, 600, s); },
         [](Systeme& m, Fichier& d, Fichier& s) { m.Copie(d, 100, 600, s); }},
        {"CopieEntreFichier_x past the source's end", [](int d, int s) { CopieEntreFichier_x(d, 900, 300, s); },
         [](Systeme& m, Fichier& d, Fichier& s) { m.Copie(d, 900, 300, s); }},
        {"CopieEntreFichier_x of 0", [](int d, int s) { CopieEntreFichier_x(d, 10, 0, s); },
         [](Systeme& m, Fichier& d, Fichier& s) { m.Copie(d, 10, 0, s); }},
        {"CopieEntreFichier_x from -4", [](int d, int s) { CopieEntreFichier_x(d, -4, 20, s); },
         [](Systeme& m, Fichier& d, Fichier& s) { m.Copie(d, -4, 20, s); }},
        {"CopierOuTransferer of 300", [](int d, int s) { CopierOuTransferer(d, 5, 300, s); },
         [](Systeme& m, Fichier& d, Fichier& s) { m.CopieOuTransfert(d, 5, 300, s); }},
        {"CopierOuTransferer of 1", [](int d, int s) { CopierOuTransferer(d, 321, 1, s); },
         [](Systeme& m, Fichier& d, Fichier& s) { m.CopieOuTransfert(d, 321, 1, s); }},
        {"ChangeLongueur_x cutting", [](int d, int) { ChangeLongueur_x(d, 30); },
         [](Systeme& m, Fichier& d, Fichier&) { m.ChangeLongueur(d, 30); }},
        {"ChangeLongueur_x lengthening", [](int d, int) { ChangeLongueur_x(d, 150); },
         [](Systeme& m, Fichier& d, Fichier&) { m.ChangeLongueur(d, 150); }},
        {"ChangeLongueur_x to -5", [](int d, int) { ChangeLongueur_x(d, -5); },
         [](Systeme& m, Fichier& d, Fichier&) { m.ChangeLongueur(d, -5); }},
    };
}

constexpr AppelFichier kAppels[] = {AppelFichier::kReadFile, AppelFichier::kWriteFile, AppelFichier::kSetFilePointer,
                                    AppelFichier::kSetEndOfFile};
// In the order of kAppels, since one index serves both; the loop over them in the test has its
// bound of 4 written out.
const char* const kNomsAppels[] = {"ReadFile", "WriteFile", "SetFilePointer", "SetEndOfFile"};

class EpuisementFichiers : public TestSurveille {};

TEST_F(EpuisementFichiers, EveryCallOfEveryKindFailingInTurn) {
    long plus_grand_n = 0, executions = 0;
    for (const Operation& op : LesOperations()) {
        for (int k = 0; k < 4; ++k) {
            // Ends only at the break below. A copy of 600 makes three reads, so reads 1 to 3 fail
            // in turn and the run with n = 4 meets no failure.
            for (long n = 1;; ++n) {
                SCOPED_TRACE(testing::Message() << op.nom << ", " << kNomsAppels[k] << " " << n << " failing");
                ASSERT_LT(n, 100);
                Fichier destination{OctetsNonNuls(60), 20};
                Fichier source{OctetsPseudoAleatoires(1000, 9), 333};
                FichierTemporaire fd(destination.contenu), fs(source.contenu);
                PlaceSysteme(fd.Fichier(), destination.pointeur);
                PlaceSysteme(fs.Fichier(), source.pointeur);

                ChangeErreur_x(kRegistreSouille);
                AppelsFichierDepuis appels;
                FaitEchouerFichier(kAppels[k], n, kCode);
                op.bibliotheque(fd.Fichier(), fs.Fichier());
                DesarmeFautes();
                // Taken before the second run, which makes more calls of the same kind.
                const long faits = appels(kAppels[k]);

                Systeme modele(kAppels[k], n);
                modele.registre = kRegistreSouille;
                op.modele(modele, destination, source);
                for (AppelFichier a : kAppels) EXPECT_EQ(modele.Appels(a), appels(a)) << "calls of a kind";

                // Holds both model files by reference, so the second use sees them as the second
                // run left them.
                auto compare = [&](const Systeme& m) {
                    EXPECT_EQ(static_cast<short>(m.registre), DonneErreur_x(0));
                    EXPECT_EQ(destination.contenu, fd.Contenu());
                    EXPECT_EQ(source.contenu, fs.Contenu());
                    EXPECT_EQ(destination.pointeur, PositionSysteme(fd.Fichier()));
                    EXPECT_EQ(source.pointeur, PositionSysteme(fs.Fichier()));
                };
                compare(modele);

                // The next call, with nothing failing, works.
                Systeme suivant(kAppels[k], 0);
                // Runs on the files as the failure left them, not on fresh ones, so that anything
                // the failure upset would show.
                op.bibliotheque(fd.Fichier(), fs.Fichier());
                op.modele(suivant, destination, source);
                compare(suivant);
                ++executions;
                // An ASSERT that fails inside a helper such as PlaceSysteme leaves only that
                // helper; this stops the sweep as well.
                if (HasFatalFailure()) return;
                // Comes after the comparisons, so the run without a failure is checked too, and
                // before the maximum, which therefore counts only failures that took place.
                if (faits < n) break;
                if (n > plus_grand_n) plus_grand_n = n;
            }
        }
    }
    RecordProperty("largest_N", static_cast<int>(plus_grand_n));
    RecordProperty("runs", static_cast<int>(executions));
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
