// Appending to handles and search-and-replace inside a handle: the cases on
// a handle holding A to J, refused resizes, the restoration of the data when
// a shrink is refused, and every allocation of a sequence failing in turn.
#include "outils_memoire.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <ostream>
#include <string>

namespace {

using memoire_test::Contenu;
using memoire_test::HandleDe;
using memoire_test::Memoire;
using test::OctetsPseudoAleatoires;

const std::string kAJ = "ABCDEFGHIJ";

enum class Op { Munger, PtrAndHand, HandAndHandLuiMeme, HandAndHandVide };

struct Cas {
    const char* nom;
    Op op;
    long off;
    const char* ps;  // Munger's search bytes
    long ls;
    const char* pr;  // Munger's replacement bytes, PtrAndHand's source
    long lr;         // Munger's replacement length, PtrAndHand's count
    long attendu;
    const char* octets;  // the data afterwards; null: as before
    int reallocations;   // platform calls expected; -1: not checked
};

std::ostream& operator<<(std::ostream& os, const Cas& c) { return os << c.nom; }

char* Ecrit(const char* s) { return const_cast<char*>(s); }

long Execute(const Cas& c, char** h) {
    switch (c.op) {
        case Op::Munger: return Munger(h, c.off, Ecrit(c.ps), c.ls, Ecrit(c.pr), c.lr);
        case Op::PtrAndHand: return PtrAndHand(Ecrit(c.pr), h, c.lr);
        case Op::HandAndHandLuiMeme: return HandAndHand(h, h);
        case Op::HandAndHandVide: {
            char** vide = NewHandle_x(0);
            if (!vide) return -100;
            long r = HandAndHand(vide, h);
            DisposHandle_x(vide);
            return r;
        }
    }
    return -100;
}

const Cas kCas[] = {
    // Munger, searching.
    {"replace CD by xyz", Op::Munger, 0, "CD", 2, "xyz", 3, 5, "ABxyzEFGHIJ", 1},
    {"search starts past the match", Op::Munger, 3, "CD", 2, "xy", 2, -1, nullptr, 0},
    {"bytes compared by value", Op::Munger, 0, "cd", 2, "xy", 2, -1, nullptr, 0},
    {"first byte agrees, second not", Op::Munger, 0, "CE", 2, "xy", 2, -1, nullptr, 0},
    {"found, no replacement address", Op::Munger, 0, "CD", 2, nullptr, 0, 2, nullptr, 0},
    {"found, no address, length 4", Op::Munger, 0, "CD", 2, nullptr, 4, 6, nullptr, 0},
    {"delete the match", Op::Munger, 0, "CD", 2, "r", 0, 2, "ABEFGHIJ", 1},
    {"match ending at the last byte", Op::Munger, 0, "IJ", 2, "12", 2, 10, "ABCDEFGH12", 1},
    {"last byte, longer replacement", Op::Munger, 9, "J", 1, "jj", 2, 11, "ABCDEFGHIjj", 1},
    {"three-byte match shrinks", Op::Munger, 1, "DEF", 3, "-", 1, 4, "ABC-GHIJ", 1},
    {"empty search appends at the end", Op::Munger, 10, "s", 0, "xy", 2, 12, "ABCDEFGHIJxy", 1},
    {"empty search inserts", Op::Munger, 2, "s", 0, "xy", 2, 4, "ABxyCDEFGHIJ", 1},
    {"search would reach past the end", Op::Munger, 9, "JK", 2, "xy", 2, -1, nullptr, 0},
    {"negative search length", Op::Munger, 0, "CD", -1, "xy", 2, -1, nullptr, 0},
    {"search length beyond a long", Op::Munger, 5, "CD", LONG_MAX, "xy", 2, -1, nullptr, 0},
    // Munger, on a range.
    {"rest of the data", Op::Munger, 4, nullptr, -1, "Z", 1, 5, "ABCDZ", 1},
    {"range, no replacement address", Op::Munger, 4, nullptr, 3, nullptr, 0, 4, nullptr, 0},
    {"rest, no replacement address", Op::Munger, 3, nullptr, -1, nullptr, 2, 5, nullptr, 0},
    {"range past the end", Op::Munger, 8, nullptr, 3, "xy", 2, -1, nullptr, 0},
    {"range length beyond a long", Op::Munger, 5, nullptr, LONG_MAX, "xy", 2, -1, nullptr, 0},
    {"offset -1", Op::Munger, -1, nullptr, 0, "xy", 2, -1, nullptr, 0},
    {"offset 11", Op::Munger, 11, nullptr, 0, "xy", 2, -1, nullptr, 0},
    {"offset -1, searching", Op::Munger, -1, "CD", 2, "xy", 2, -1, nullptr, 0},
    {"offset 11, empty search", Op::Munger, 11, "s", 0, "xy", 2, -1, nullptr, 0},
    {"empty range at the end", Op::Munger, 10, nullptr, 0, "K", 1, 11, "ABCDEFGHIJK", 1},
    {"everything deleted", Op::Munger, 0, nullptr, 10, "", 0, 0, "", 1},
    {"everything replaced", Op::Munger, 0, nullptr, -1, "0123456789abc", 13, 13, "0123456789abc", 1},
    {"same length in the middle", Op::Munger, 2, nullptr, 3, "abc", 3, 5, "ABabcFGHIJ", 1},
    {"negative replacement length", Op::Munger, 0, "CD", 2, "x", -1, -1, nullptr, 0},
    {"negative replacement length, range", Op::Munger, 0, nullptr, 2, "x", -3, -1, nullptr, 0},
    // Sizes beyond a long, or at its limit, are refused before the
    // replacement bytes are read.
    {"replacement length LONG_MAX", Op::Munger, 0, nullptr, 0, "x", LONG_MAX, -1, nullptr, -1},
    {"new size LONG_MAX", Op::Munger, 0, nullptr, 10, "x", LONG_MAX, -1, nullptr, -1},
    // PtrAndHand.
    {"append three bytes", Op::PtrAndHand, 0, nullptr, 0, "xyz", 3, 0, "ABCDEFGHIJxyz", 1},
    {"append nothing", Op::PtrAndHand, 0, nullptr, 0, "xyz", 0, 0, nullptr, 1},
    {"count -4 shrinks", Op::PtrAndHand, 0, nullptr, 0, "xyz", -4, 0, "ABCDEF", 1},
    {"count -10 empties", Op::PtrAndHand, 0, nullptr, 0, "xyz", -10, 0, "", 1},
    {"count -11 is refused", Op::PtrAndHand, 0, nullptr, 0, "xyz", -11, 1, nullptr, 1},
    {"count LONG_MIN is refused", Op::PtrAndHand, 0, nullptr, 0, "xyz", LONG_MIN, 1, nullptr, 1},
    {"count LONG_MAX is refused", Op::PtrAndHand, 0, nullptr, 0, "xyz", LONG_MAX, 1, nullptr, -1},
    {"new size LONG_MAX is refused", Op::PtrAndHand, 0, nullptr, 0, "xyz", LONG_MAX - 9, 1, nullptr, -1},
    // HandAndHand.
    {"handle appended to itself", Op::HandAndHandLuiMeme, 0, nullptr, 0, nullptr, 0, 0, "ABCDEFGHIJABCDEFGHIJ", 1},
    {"empty source", Op::HandAndHandVide, 0, nullptr, 0, nullptr, 0, 0, nullptr, 1},
};

class Edition : public Memoire, public ::testing::WithParamInterface<Cas> {};

TEST_P(Edition, OnAHandleHoldingAToJ) {
    const Cas& c = GetParam();
    char** h = HandleDe(kAJ);
    ASSERT_NE(h, nullptr);
    long r = 0;
    // The empty source of HandAndHand costs two allocations of its own.
    const long propres = c.op == Op::HandAndHandVide ? 2 : 0;
    const long appels = Appels([&] { r = Execute(c, h); }) - propres;
    if (test::kAvecControles && c.reallocations >= 0) {
        EXPECT_EQ(appels, c.reallocations);
    }
    EXPECT_EQ(r, c.attendu);
    const std::string attendu = c.octets ? c.octets : kAJ;
    EXPECT_EQ(GetHandleSize_x(h), static_cast<long>(attendu.size()));
    EXPECT_EQ(Contenu(h), attendu);
    DisposHandle_x(h);
}

INSTANTIATE_TEST_SUITE_P(Cas, Edition, ::testing::ValuesIn(kCas), [](const auto& info) {
    std::string nom;
    for (const char* p = info.param.nom; *p; ++p) nom += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return nom;
});

#if PASSERELLE_AVEC_CONTROLES

// The cases that resize, with the resize refused: a change of size fails
// with the handle as it was; a resize to the same size changes nothing in
// the outcome.
long CodeEchec(Op op) { return op == Op::Munger ? -1 : 1; }

using EditionRefusee = Memoire;

TEST_F(EditionRefusee, HandleAsItWas) {
    int essais = 0;
    for (const Cas& c : kCas) {
        if (c.reallocations != 1) continue;
        SCOPED_TRACE(c.nom);
        ++essais;
        char** h = HandleDe(kAJ);
        ASSERT_NE(h, nullptr);
        const std::string apres = c.octets ? c.octets : kAJ;
        // The empty source of HandAndHand is allocated first.
        test::RefuseMemoire(c.op == Op::HandAndHandVide ? 3 : 1, 1);
        const long r = Execute(c, h);
        test::DesarmeFautes();
        if (apres.size() == kAJ.size()) {
            EXPECT_EQ(r, c.attendu);
            EXPECT_EQ(Contenu(h), apres);
        } else {
            EXPECT_EQ(r, CodeEchec(c.op));
            EXPECT_EQ(GetHandleSize_x(h), 10);
            EXPECT_EQ(Contenu(h), kAJ);
        }
        // Still usable.
        EXPECT_EQ(PtrAndHand(Ecrit("!"), h, 1), 0);
        EXPECT_EQ(GetHandleSize_x(h), static_cast<long>(Contenu(h).size()));
        DisposHandle_x(h);
    }
    EXPECT_GT(essais, 0);
}

#endif

using Ajouts = Memoire;

TEST_F(Ajouts, OntoAnEmptyHandleGiveExactlyTheBytesAppended) {
    char** h = NewHandle_x(0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(PtrAndHand(Ecrit("xyz"), h, 3), 0);
    EXPECT_EQ(Contenu(h), "xyz");
    DisposHandle_x(h);

    char** a = HandleDe(kAJ);
    char** b = NewHandle_x(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(HandAndHand(a, b), 0);
    EXPECT_EQ(Contenu(b), kAJ);
    EXPECT_EQ(Contenu(a), kAJ);
    EXPECT_EQ(HandAndHand(a, b), 0);
    EXPECT_EQ(Contenu(b), kAJ + kAJ);
    DisposHandle_x(a);
    DisposHandle_x(b);
}

TEST_F(Ajouts, LargeAppendsKeepEveryByte) {
    const std::string debut = OctetsPseudoAleatoires(70000, 5), suite = OctetsPseudoAleatoires(200000, 6);
    char** h = HandleDe(debut);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(PtrAndHand(Ecrit(suite.data()), h, static_cast<long>(suite.size())), 0);
    EXPECT_EQ(Contenu(h), debut + suite);
    EXPECT_EQ(HandAndHand(h, h), 0);
    EXPECT_EQ(Contenu(h), debut + suite + debut + suite);
    DisposHandle_x(h);
}

// Munger shrinking: the tail moves down before the resize. When the resize
// is refused the data must come back exactly, whether the target bytes that
// the tail covers were kept aside (up to 512 in the call's own buffer, more
// in a heap temporary) or, with no temporary to be had, rotated to the end.
struct Retrait {
    long taille, off, ls, lr;
};

std::ostream& operator<<(std::ostream& os, const Retrait& r) {
    return os << "size " << r.taille << ", target " << r.off << "+" << r.ls << " -> " << r.lr << " (tail "
              << r.taille - r.off - r.ls << ")";
}

const Retrait kRetraits[] = {
    {100, 10, 20, 5},           // tail longer than the removed part
    {100, 60, 35, 5},           // tail shorter
    {100, 50, 50, 10},          // no tail
    {2000, 100, 600, 88},       // 512 covered, kept aside
    {2000, 100, 613, 100},      // 513 covered: a heap temporary
    {1500, 100, 613, 100},      // tail 787
    {10000, 100, 9800, 3},      // large removal, short tail
    {10000, 100, 9388, 0},      // large removal, tail of exactly 512
    {10000, 100, 9387, 0},      // tail 513
    {20000, 100, 5000, 0},      // tail far longer than the removal
    {20000, 0, 15000, 10},      // tail between 512 and the removal
    {300000, 1000, 200000, 7},  // across several 64 KB boundaries
    {700, 0, 700, 0},           // everything
    {2000, 100, 1000, 2},       // 900 covered
};

class MungerRetrait : public Memoire, public ::testing::WithParamInterface<Retrait> {};

TEST_P(MungerRetrait, SucceedsOrLeavesTheDataExactlyAsItWas) {
    const Retrait& r = GetParam();
    const std::string origine = OctetsPseudoAleatoires(static_cast<size_t>(r.taille), 7);
    const std::string remplacement = OctetsPseudoAleatoires(static_cast<size_t>(r.lr), 8);
    const std::string cible = origine.substr(static_cast<size_t>(r.off), static_cast<size_t>(r.ls));
    const std::string apres = origine.substr(0, static_cast<size_t>(r.off)) + remplacement +
                              origine.substr(static_cast<size_t>(r.off + r.ls));
    // Past 512 covered bytes the call asks the heap for a temporary.
    const long couverts = std::min(r.ls - r.lr, r.taille - r.off - r.ls);
    const long temporaires = couverts > 512 ? 1 : 0;
    for (bool recherche : {false, true}) {
        for (bool sans_tas : {false, true}) {
            if (sans_tas && !test::kAvecControles) continue;
            SCOPED_TRACE(testing::Message()
                         << (recherche ? "searching" : "range") << (sans_tas ? ", no heap temporary" : ""));
            char** h = HandleDe(origine);
            ASSERT_NE(h, nullptr);
            auto Appel = [&] {
                if (sans_tas) test::RefuseTas(1, 1);
                const long tas = test::AppelsTas();
                const long resultat =
                    Munger(h, r.off, recherche ? Ecrit(cible.data()) : nullptr, r.ls, Ecrit(remplacement.data()), r.lr);
                if (test::kAvecControles) {
                    EXPECT_EQ(test::AppelsTas() - tas, temporaires);
                }
                test::RefuseTas(0, 0);
                return resultat;
            };
            if (test::kAvecControles) {
                test::RefuseMemoire(1, 1);
                EXPECT_EQ(Appel(), -1);
                test::DesarmeFautes();
                EXPECT_EQ(GetHandleSize_x(h), r.taille);
                EXPECT_TRUE(Contenu(h) == origine) << "the data was not restored";
            }
            EXPECT_EQ(Appel(), r.off + r.lr);
            EXPECT_EQ(GetHandleSize_x(h), static_cast<long>(apres.size()));
            EXPECT_TRUE(Contenu(h) == apres) << "wrong data after the replacement";
            DisposHandle_x(h);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Retraits, MungerRetrait, ::testing::ValuesIn(kRetraits));

TEST_F(Ajouts, MungerGrowingAcrossBoundariesMovesTheTailUp) {
    const std::string origine = OctetsPseudoAleatoires(150000, 9), remplacement = OctetsPseudoAleatoires(90000, 10);
    char** h = HandleDe(origine);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Munger(h, 1234, nullptr, 5, Ecrit(remplacement.data()), 90000), 1234 + 90000);
    EXPECT_TRUE(Contenu(h) == origine.substr(0, 1234) + remplacement + origine.substr(1239));
    DisposHandle_x(h);
}

// A search whose only match starts at the last position that leaves room
// for the search bytes, behind a run that holds none of their first byte:
// whether the run is scanned inline or handed to memchr, the match is found.
TEST_F(Ajouts, MungerFindsAMatchAtTheLastPossibleStart) {
    for (const char* texte_motif : {"X", "XY", "XYZ", "XAX"}) {
        const std::string motif = texte_motif;
        for (long avant = 0; avant <= 40; ++avant) {
            SCOPED_TRACE(testing::Message() << avant << " bytes, then " << motif);
            const std::string donnees = std::string(static_cast<size_t>(avant), 'A') + motif;
            char** h = HandleDe(donnees);
            ASSERT_NE(h, nullptr);
            const long n = static_cast<long>(motif.size());
            EXPECT_EQ(Munger(h, 0, Ecrit(motif.data()), n, nullptr, 0), avant);
            // From the match itself, and from one past it: nothing is left.
            EXPECT_EQ(Munger(h, avant, Ecrit(motif.data()), n, nullptr, 0), avant);
            if (n > 1) {
                EXPECT_EQ(Munger(h, avant + 1, Ecrit(motif.data()), n, nullptr, 0), -1);
            }
            EXPECT_EQ(Contenu(h), donnees);
            DisposHandle_x(h);
        }
    }
}

TEST_F(Ajouts, MungerSearchBytesMayLieInTheData) {
    char** h = HandleDe("xxABCxxABC");
    ASSERT_NE(h, nullptr);
    // Searching for the last three bytes of the data itself from offset 3.
    EXPECT_EQ(Munger(h, 3, *h + 7, 3, Ecrit("Q"), 1), 8);
    EXPECT_EQ(Contenu(h), "xxABCxxQ");
    DisposHandle_x(h);
}

#if PASSERELLE_AVEC_CONTROLES

// A sequence of operations on two handles and a pointer block, run again and
// again with the Nth allocation or reallocation failing: each operation
// either succeeds or reports failure with its handle as it was, exactly when
// one of its own platform calls failed, and nothing outlives the sequence.
class Sequence : public Memoire {
protected:
    long echec_ = 0;  // the failing call, counted from the process's start

    bool Echoue(const std::function<void()>& f) {
        const long avant = test::AppelsMemoire();
        f();
        const long apres = test::AppelsMemoire();
        return avant < echec_ && echec_ <= apres;
    }

    // Runs op on h, whose data the model holds; `voulu` is the data on success.
    void Verifie(const char* nom, char** h, std::string& modele, const std::string& voulu,
                 const std::function<long()>& op, long succes, long echec, bool peut_echouer = true) {
        SCOPED_TRACE(nom);
        long r = 0;
        const bool refuse = Echoue([&] { r = op(); });
        if (refuse && peut_echouer) {
            EXPECT_EQ(r, echec);
        } else {
            EXPECT_EQ(r, succes);
            modele = voulu;
        }
        EXPECT_EQ(GetHandleSize_x(h), static_cast<long>(modele.size()));
        EXPECT_TRUE(Contenu(h) == modele);
    }
};

TEST_F(Sequence, EveryFailingAllocationInTurn) {
    for (long n = 1;; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
        test::RefuseMemoire(n, 1);
        echec_ = test::AppelsMemoire() + n;
        char** a = nullptr;
        char** b = nullptr;
        char* p = nullptr;
        const bool echec_a = Echoue([&] { a = NewHandle_x(40); });
        EXPECT_EQ(echec_a, a == nullptr);
        const bool echec_b = Echoue([&] { b = NewHandle_x(0); });
        EXPECT_EQ(echec_b, b == nullptr);
        const bool echec_p = Echoue([&] { p = NewPtr_x(16); });
        EXPECT_EQ(echec_p, p == nullptr);
        const std::string seize = "0123456789abcdef";
        if (p) std::memcpy(p, seize.data(), 16);
        char* source = p ? p : Ecrit(seize.data());
        std::string ma, mb;
        if (a) {
            ma = OctetsPseudoAleatoires(40, 11);
            std::memcpy(*a, ma.data(), 40);
            Verifie(
                "append", a, ma, ma + seize, [&] { return long{PtrAndHand(source, a, 16)}; }, 0, 1);
            const std::string cherche = ma.substr(5, 4);
            Verifie(
                "grow in place", a, ma, ma.substr(0, 5) + "XYZXYZ" + ma.substr(9),
                [&] { return Munger(a, 0, Ecrit(cherche.data()), 4, Ecrit("XYZXYZ"), 6); }, 11, -1);
            Verifie(
                "shrink in place", a, ma, "q" + ma.substr(10), [&] { return Munger(a, 0, nullptr, 10, Ecrit("q"), 1); },
                1, -1);
            Verifie(
                "same size", a, ma, ma.substr(0, 2) + "abc" + ma.substr(5),
                [&] { return Munger(a, 2, nullptr, 3, Ecrit("abc"), 3); }, 5, -1, false);
        }
        if (a && b) {
            Verifie(
                "append a handle", b, mb, mb + ma, [&] { return long{HandAndHand(a, b)}; }, 0, 1);
        }
        if (b) {
            Verifie(
                "double", b, mb, mb + mb, [&] { return long{HandAndHand(b, b)}; }, 0, 1);
            Verifie(
                "grow", b, mb, mb + std::string(1000 - mb.size(), '\0'),
                [&] { return SetHandleSize_x(b, 1000) == b ? 0L : 1L; }, 0, 1);
            Verifie(
                "cut the rest", b, mb, mb.substr(0, 3), [&] { return Munger(b, 3, nullptr, -1, Ecrit(""), 0); }, 3, -1);
            Verifie(
                "shrink by count", b, mb, mb.substr(0, mb.size() - 2), [&] { return long{PtrAndHand(source, b, -2)}; },
                0, 1);
        }
        DisposPtr_x(p);
        DisposHandle_x(b);
        DisposHandle_x(a);
        const bool fini = test::AppelsMemoire() < echec_;
        test::DesarmeFautes();
        EXPECT_EQ(test::ObjetsMemoireVivants(), vivants_);
        if (fini || n > 100) break;
    }
}

#endif  // PASSERELLE_AVEC_CONTROLES

}  // namespace
