// The exact file calls of every file function and of the copies, read from
// the host layer's journal: one system call per operation, the arguments as
// the caller gave them, the high parts always null, and ChangeLongueur_x's
// four calls at most.
#include "aide_fichiers.h"
#include "journal_appels.h"

#if PASSERELLE_AVEC_CONTROLES

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace test;

// One row of the table-driven test: `action` runs with the journal recording, and `table` lists
// the system calls it must leave, in order, with their arguments and results.
struct Cas {
    const char* nom;
    std::function<void(int fichier, int autre, char* tampon)> action;
    std::vector<AppelAttendu> table;  // Externe(0): the file; Externe(1): the other one; Externe(2): the buffer
};

// The numbers are indexes into the list of real values given to `SuitLaTable` at the end of the
// test, so the order here and there must stay the same.
const Valeur kFichier = Externe(0);
const Valeur kAutre = Externe(1);
const Valeur kTampon = Externe(2);

// The distance is compared as the 32-bit pattern the call receives: -5 is expected as 0xFFFFFFFB.
// `resultat` is the new position, or INVALID_SET_FILE_POINTER when the move is refused.
AppelAttendu Position(Valeur fichier, long distance, DWORD methode, uintptr_t resultat) {
    return {"SetFilePointer", {fichier, Vaut(static_cast<DWORD>(distance)), kNul, Vaut(methode)}, Vaut(resultat)};
}

// A copy's passes: each reads into the call's own buffer and writes the
// full chunk from it.
std::vector<AppelAttendu> Passes(std::vector<uintptr_t> morceaux, int premier) {
    std::vector<AppelAttendu> t;
    for (uintptr_t m : morceaux) {
        // The copy's buffer is not known to the test, so the first read only has to pass a
        // non-null one. Later reads, and every write, must pass the same address as argument 1 of
        // call number `premier`, the first read.
        const Valeur tampon = t.empty() ? kNonNul : ArgumentDe(premier, 1);
        // The read's result is left open; the write that follows must still ask for the full `m`
        // bytes.
        t.push_back({"ReadFile", {kAutre, tampon, Vaut(m), kNonNul}, kQuelconque});
        t.push_back({"WriteFile", {kFichier, ArgumentDe(premier, 1), Vaut(m), kNonNul}, Vaut(1)});
    }
    return t;
}

// `Copie(10, {256, 256, 88})` gives seven calls: the move to 10, then three read and write pairs.
// The move is call 0, hence the 1 passed to `Passes` as the index of the first read. With no
// chunks, only the move remains.
std::vector<AppelAttendu> Copie(long decalage, std::vector<uintptr_t> morceaux) {
    std::vector<AppelAttendu> t = {Position(kAutre, decalage, FILE_BEGIN, static_cast<uintptr_t>(decalage))};
    for (const AppelAttendu& a : Passes(morceaux, 1)) t.push_back(a);
    return t;
}

std::vector<Cas> LesCas() {
    // The expected numbers rest on the state the test sets up: a file of 100 bytes positioned at
    // 80. So the read of 50 has only 20 bytes left, yet stays one successful call for 50.
    // `CopierOuTransferer` copies for a count of 2, while 1, 0 and -5 each give a single one-byte
    // write.
    return {
        {"Lire_x",
         [](int f, int, char* t) { Lire_x(f, t, 10); },
         {{"ReadFile", {kFichier, kTampon, Vaut(10), kNonNul}, Vaut(1)}}},
        {"Lire_x past the end",
         [](int f, int, char* t) { Lire_x(f, t, 50); },
         {{"ReadFile", {kFichier, kTampon, Vaut(50), kNonNul}, Vaut(1)}}},
        {"Lire_x refused",
         [](int f, int, char* t) {
             // Armed inside the action, after the files exist and are positioned. The refused call
             // still appears in the journal, with result 0.
             FaitEchouerFichier(AppelFichier::kReadFile, 1, 31);
             Lire_x(f, t, 10);
         },
         {{"ReadFile", {kFichier, kTampon, Vaut(10), kNonNul}, Vaut(0)}}},
        {"Ecrire_x",
         [](int f, int, char* t) { Ecrire_x(f, t, 5); },
         {{"WriteFile", {kFichier, kTampon, Vaut(5), kNonNul}, Vaut(1)}}},
        {"Ecrire_x refused",
         [](int f, int, char* t) {
             FaitEchouerFichier(AppelFichier::kWriteFile, 1, 31);
             Ecrire_x(f, t, 5);
         },
         {{"WriteFile", {kFichier, kTampon, Vaut(5), kNonNul}, Vaut(0)}}},
        {"DonnePosition_x", [](int f, int, char*) { DonnePosition_x(f); }, {Position(kFichier, 0, FILE_CURRENT, 80)}},
        {"ChangePosition_x",
         [](int f, int, char*) { ChangePosition_x(f, 30); },
         {Position(kFichier, 30, FILE_BEGIN, 30)}},
        {"ChangePosition_x(-5)",
         [](int f, int, char*) { ChangePosition_x(f, -5); },
         {Position(kFichier, -5, FILE_BEGIN, INVALID_SET_FILE_POINTER)}},
        {"DonneLongueur_x",
         [](int f, int, char*) { DonneLongueur_x(f); },
         {{"GetFileSize", {kFichier, kNul}, Vaut(100)}}},
        {"ChangeLongueur_x",
         [](int f, int, char*) { ChangeLongueur_x(f, 50); },
         {Position(kFichier, 0, FILE_CURRENT, 80),
          Position(kFichier, 50, FILE_BEGIN, 50),
          {"SetEndOfFile", {kFichier}, Vaut(1)},
          Position(kFichier, 80, FILE_BEGIN, 80)}},
        {"ChangeLongueur_x(-5)",
         [](int f, int, char*) { ChangeLongueur_x(f, -5); },
         {Position(kFichier, 0, FILE_CURRENT, 80), Position(kFichier, -5, FILE_BEGIN, INVALID_SET_FILE_POINTER)}},
        {"ChangeLongueur_x, SetEndOfFile refused",
         [](int f, int, char*) {
             // The sequence ends at the refusal: the fourth call, the move back to 80, is not
             // expected.
             FaitEchouerFichier(AppelFichier::kSetEndOfFile, 1, 112);
             ChangeLongueur_x(f, 50);
         },
         {Position(kFichier, 0, FILE_CURRENT, 80),
          Position(kFichier, 50, FILE_BEGIN, 50),
          {"SetEndOfFile", {kFichier}, Vaut(0)}}},
        {"ChangeLongueur_x, the position refused",
         [](int f, int, char*) {
             // The position to restore is asked for first, so a refusal there ends the sequence
             // before the length is touched.
             FaitEchouerFichier(AppelFichier::kSetFilePointer, 1, 31);
             ChangeLongueur_x(f, 50);
         },
         {Position(kFichier, 0, FILE_CURRENT, INVALID_SET_FILE_POINTER)}},
        {"ChangeErreur_x and DonneErreur_x",
         [](int, int, char*) {
             // Neither function may reach the system, hence the empty table.
             ChangeErreur_x(5);
             DonneErreur_x(0);
         },
         {}},

        // The copies: the source positioned once, then one read and one write
        // per 256 bytes, the destination never positioned.
        {"CopieEntreFichier_x of 600", [](int f, int a, char*) { CopieEntreFichier_x(f, 10, 600, a); },
         Copie(10, {256, 256, 88})},
        {"CopieEntreFichier_x of 256", [](int f, int a, char*) { CopieEntreFichier_x(f, 3, 256, a); }, Copie(3, {256})},
        {"CopieEntreFichier_x of 257", [](int f, int a, char*) { CopieEntreFichier_x(f, 0, 257, a); },
         Copie(0, {256, 1})},
        {"CopieEntreFichier_x of 0", [](int f, int a, char*) { CopieEntreFichier_x(f, 7, 0, a); }, Copie(7, {})},
        {"CopieEntreFichier_x of -3", [](int f, int a, char*) { CopieEntreFichier_x(f, 7, -3, a); }, Copie(7, {})},
        {"CopierOuTransferer of 2", [](int f, int a, char*) { CopierOuTransferer(f, 4, 2, a); }, Copie(4, {2})},
        {"CopierOuTransferer of 1",
         [](int f, int a, char*) { CopierOuTransferer(f, 65, 1, a); },
         {{"WriteFile", {kFichier, kNonNul, Vaut(1), kNonNul}, Vaut(1)}}},
        {"CopierOuTransferer of 0",
         [](int f, int a, char*) { CopierOuTransferer(f, 65, 0, a); },
         {{"WriteFile", {kFichier, kNonNul, Vaut(1), kNonNul}, Vaut(1)}}},
        {"CopierOuTransferer of -5",
         [](int f, int a, char*) { CopierOuTransferer(f, 321, -5, a); },
         {{"WriteFile", {kFichier, kNonNul, Vaut(1), kNonNul}, Vaut(1)}}},
    };
}

class SequencesFichiers : public TestSurveille {};

TEST_F(SequencesFichiers, EachFileFunctionMakesExactlyItsCalls) {
    for (const Cas& c : LesCas()) {
        SCOPED_TRACE(c.nom);
        // New files for each row, since actions move positions, write and change the length. The
        // source's 1000 bytes cover the longest copy, which ends at 610.
        FichierTemporaire f(OctetsNonNuls(100)), source(OctetsNonNuls(1000));
        PlaceSysteme(f.Fichier(), 80);
        char tampon[100] = {};
        const auto appels = JournalDe([&] { c.action(f.Fichier(), source.Fichier(), tampon); });
        // Disarmed before the files are destroyed and the next row starts, so that a fault left
        // armed cannot reach either.
        DesarmeFautes();
        EXPECT_TRUE(SuitLaTable(appels, c.table, {Brut(f.Poignee()), Brut(source.Poignee()), Brut(tampon)}));
    }
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
