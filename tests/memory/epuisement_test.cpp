// The out-of-memory sweep: every operation that allocates or resizes, run
// with its Nth global allocation or reallocation refused, with the Nth and
// the N+1th refused, and with every one from the Nth on, for N = 1, 2, ...
// until the operation runs without meeting a refusal. At every N the result,
// the handle or list (its size and every byte) and the objects alive must be
// those a model gives for the same refusals, and the next call, with memory
// to be had, must work.
#include "hote_enregistreur.h"
#include "modeles.h"
#include "outils_memoire.h"

#if PASSERELLE_AVEC_CONTROLES

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace test;
using memoire_test::Contenu;
using memoire_test::HandleDe;

// While alive, every successful reallocation moves the data (host build).
struct ReallocationsDeplacees {
    ReallocationsDeplacees() { test::DeplaceReallocations(true); }
    ~ReallocationsDeplacees() { test::DeplaceReallocations(false); }
    ReallocationsDeplacees(const ReallocationsDeplacees&) = delete;
    ReallocationsDeplacees& operator=(const ReallocationsDeplacees&) = delete;
};

// Which of an operation's memory calls are refused, 1 for its first.
using Refus = std::function<bool(long)>;

// The model's side of an operation's memory calls: each call it asks about
// is counted, and granted unless refused.
class Accords {
public:
    explicit Accords(Refus refus) : refus_(std::move(refus)) {}
    bool operator()() { return !refus_(++appels_); }
    long Appels() const { return appels_; }
    std::function<bool()> Fonction() {
        return [this] { return (*this)(); };
    }

private:
    Refus refus_;
    long appels_ = 0;
};

// One operation of the sweep, on state of its own.
class Cas {
public:
    virtual ~Cas() = default;
    // Builds the state the operation works on; no fault is armed.
    virtual void Prepare() = 0;
    // Runs the operation on the library and on the model, the model told
    // which of its memory calls are refused; gives the model's call count.
    virtual long Execute(const Refus& refus) = 0;
    // The library's result and state against the model's.
    virtual void Verifie() = 0;
    // Releases everything.
    virtual void Libere() = 0;
};

// An operation on a handle, with a second handle for the appends.
class CasHandle : public Cas {
public:
    using Operation = std::function<long(char** h, char** autre)>;
    using Modele = std::function<long(std::string& octets, const std::string& autre, Accords& accords)>;

    CasHandle(std::string initial, std::string autre, Operation operation, Modele modele)
        : initial_(std::move(initial)),
          autre_initial_(std::move(autre)),
          operation_(std::move(operation)),
          modele_(std::move(modele)) {}

    void Prepare() override {
        h_ = HandleDe(initial_);
        autre_ = HandleDe(autre_initial_);
        ASSERT_NE(h_, nullptr);
        ASSERT_NE(autre_, nullptr);
        modele_octets_ = initial_;
    }
    long Execute(const Refus& refus) override {
        resultat_ = operation_(h_, autre_);
        Accords accords(refus);
        modele_resultat_ = modele_(modele_octets_, autre_initial_, accords);
        return accords.Appels();
    }
    void Verifie() override {
        EXPECT_EQ(modele_resultat_, resultat_);
        EXPECT_EQ(static_cast<long>(modele_octets_.size()), GetHandleSize_x(h_));
        EXPECT_EQ(modele_octets_, Contenu(h_));
        EXPECT_EQ(autre_initial_, Contenu(autre_)) << "the source handle changed";
    }
    void Libere() override {
        _TestDisposeHandle_(&h_);
        _TestDisposeHandle_(&autre_);
    }

private:
    std::string initial_, autre_initial_;
    Operation operation_;
    Modele modele_;
    char** h_ = nullptr;
    char** autre_ = nullptr;
    std::string modele_octets_;
    long resultat_ = 0, modele_resultat_ = 0;
};

// A resize through SetHandleSize_x: the handle back, or null and the handle
// as before.
std::unique_ptr<Cas> Redimension(long taille) {
    return std::make_unique<CasHandle>(
        OctetsPseudoAleatoires(100, 3), "",
        [taille](char** h, char**) { return SetHandleSize_x(h, taille) == h ? 1L : 0L; },
        [taille](std::string& o, const std::string&, Accords& accords) {
            if (!accords()) return 0L;
            o.resize(static_cast<size_t>(taille), '\0');
            return 1L;
        });
}

// PtrAndHand and HandAndHand: 0 when appended, 1 with the handle as before.
std::unique_ptr<Cas> Ajout(long nombre) {
    static const std::string octets = OctetsNonNuls(64);
    return std::make_unique<CasHandle>(
        OctetsPseudoAleatoires(30, 4), "",
        [nombre](char** h, char**) {
            return static_cast<long>(PtrAndHand(const_cast<char*>(octets.data()), h, nombre));
        },
        [nombre](std::string& o, const std::string&, Accords& accords) {
            const int64_t taille = static_cast<int64_t>(o.size()) + nombre;
            if (!accords() || taille < 0) return 1L;
            if (nombre < 0)
                o.resize(static_cast<size_t>(taille));
            else
                o += octets.substr(0, static_cast<size_t>(nombre));
            return 0L;
        });
}

std::unique_ptr<Cas> AjoutHandle(bool meme) {
    return std::make_unique<CasHandle>(
        OctetsPseudoAleatoires(30, 5), OctetsNonNuls(20),
        [meme](char** h, char** autre) { return static_cast<long>(HandAndHand(meme ? h : autre, h)); },
        [meme](std::string& o, const std::string& autre, Accords& accords) {
            if (!accords()) return 1L;
            o += meme ? o : autre;
            return 0L;
        });
}

// Munger, with a null search address and the given range, or a search.
std::unique_ptr<Cas> Remplacement(long taille, long off, const char* cherche, long lg_cherche, long lg_remplace) {
    static const std::string remplace = OctetsNonNuls(2000);
    std::string initial = OctetsPseudoAleatoires(static_cast<size_t>(taille), 6);
    std::string motif;
    if (cherche) {
        motif = cherche;
        initial.replace(static_cast<size_t>(off) + 7, motif.size(), motif);  // found 7 bytes on
    }
    return std::make_unique<CasHandle>(
        initial, "",
        [=](char** h, char**) {
            return Munger(h, off, cherche ? const_cast<char*>(motif.data()) : nullptr, lg_cherche,
                          const_cast<char*>(remplace.data()), lg_remplace);
        },
        [=](std::string& o, const std::string&, Accords& accords) {
            const modeles::ResultatMunger r =
                modeles::Munger(o, off, cherche ? &motif : nullptr, lg_cherche, &remplace, lg_remplace, accords());
            o = r.donnees;
            return r.resultat;
        });
}

// An operation on a list, against the list model.
class CasListe : public Cas {
public:
    using Operation = std::function<long(void* liste)>;
    using Modele = std::function<long(modeles::Liste& liste, Accords& accords)>;

    // The list: `elements` four-byte elements in a handle of `capacite`.
    CasListe(short taille_element, long capacite, long elements, short increment, Operation operation, Modele modele)
        : taille_element_(taille_element),
          capacite_(capacite),
          elements_(elements),
          increment_(increment),
          operation_(std::move(operation)),
          modele_(std::move(modele)),
          modele_liste_(taille_element, capacite) {}

    void Prepare() override {
        liste_ = ListeICreer(taille_element_, capacite_);
        ASSERT_NE(liste_, nullptr);
        ListeIAjusteIncrement(liste_, increment_);
        modele_liste_.AjusteIncrement(increment_);
        for (long k = 0; k < elements_; ++k) {
            const std::string e = Element(k * 10);  // in order, for the ordered additions
            ListeIAjouteElement(liste_, const_cast<char*>(e.data()));
            modele_liste_.Ajoute(e);
        }
        ASSERT_EQ(modele_liste_.Octets(), Contenu(Poignee()));
    }
    long Execute(const Refus& refus) override {
        resultat_ = operation_(liste_);
        Accords accords(refus);
        modele_resultat_ = modele_(modele_liste_, accords);
        return accords.Appels();
    }
    void Verifie() override {
        EXPECT_EQ(modele_resultat_, resultat_);
        EXPECT_EQ(modele_liste_.Taille(), GetHandleSize_x(Poignee()));
        EXPECT_EQ(modele_liste_.Octets(), Contenu(Poignee()));
    }
    void Libere() override {
        char** h = Poignee();
        _TestDisposeHandle_(&h);
        liste_ = nullptr;
    }

    std::string Element(long valeur) const {
        std::string e(static_cast<size_t>(taille_element_), '\0');
        const int32_t v = static_cast<int32_t>(valeur);
        std::memcpy(&e[0], &v, sizeof v < e.size() ? sizeof v : e.size());
        return e;
    }

private:
    char** Poignee() const { return static_cast<char**>(liste_); }
    short taille_element_;
    long capacite_, elements_;
    short increment_;
    Operation operation_;
    Modele modele_;
    void* liste_ = nullptr;
    modeles::Liste modele_liste_;
    long resultat_ = 0, modele_resultat_ = 0;
};

const std::string kNouvel = std::string("\x05\x00\x00\x00", 4);  // 5, between 0 and 10

short CompareLongs(void* a, void* b) {
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return static_cast<short>(x < y ? -1 : (x > y ? 1 : 0));
}

int CompareModele(const std::string& a, const std::string& b) {
    int32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A list of four-byte elements, full or with room.
std::unique_ptr<Cas> OperationListe(long capacite, long elements, short increment, CasListe::Operation operation,
                                    CasListe::Modele modele) {
    return std::make_unique<CasListe>(4, capacite, elements, increment, std::move(operation), std::move(modele));
}

CasListe::Operation AjouteAt(long index) {
    return [index](void* l) {
        std::string e = kNouvel;
        if (index < 0)
            ListeIAjouteElement(l, &e[0]);
        else
            ListeIAjouteElementNo(l, &e[0], index);
        return 0L;
    };
}

CasListe::Modele ModeleAjouteAt(long index) {
    return [index](modeles::Liste& l, Accords& a) {
        if (index < 0)
            l.Ajoute(kNouvel, a.Fonction());
        else
            l.AjouteNo(kNouvel, index, a.Fonction());
        return 0L;
    };
}

// A creation: a pointer block, a handle or a list, null when refused, and
// nothing left behind.
class CasCreation : public Cas {
public:
    enum Genre { kPointeur, kHandle, kListe };
    CasCreation(Genre genre, long taille) : genre_(genre), taille_(taille) {}
    void Prepare() override {}
    long Execute(const Refus& refus) override {
        Accords accords(refus);
        long appels = 0;
        bool accorde = true;
        switch (genre_) {
            case kPointeur:
                pointeurs_.push_back(NewPtr_x(taille_));
                accorde = accords();
                appels = 1;
                octets_ = static_cast<size_t>(taille_);
                break;
            case kHandle:
            case kListe: {
                // Both objects are asked for, whatever the first gave.
                const bool maitre = accords(), donnees = accords();
                accorde = maitre && donnees;
                appels = 2;
                if (genre_ == kHandle) {
                    handles_.push_back(NewHandle_x(taille_));
                    octets_ = static_cast<size_t>(taille_);
                } else {
                    handles_.push_back(static_cast<char**>(ListeICreer(4, taille_)));
                    octets_ = static_cast<size_t>(8 + 4 * taille_);
                }
                break;
            }
        }
        attendu_ = accorde;
        return appels;
    }
    void Verifie() override {
        if (genre_ == kPointeur) {
            ASSERT_EQ(attendu_, pointeurs_.back() != nullptr);
            if (attendu_) {
                EXPECT_EQ(std::string(octets_, '\0'), std::string(pointeurs_.back(), octets_));
            }
            if (!attendu_) pointeurs_.pop_back();
        } else {
            ASSERT_EQ(attendu_, handles_.back() != nullptr);
            if (attendu_) {
                EXPECT_EQ(static_cast<long>(octets_), GetHandleSize_x(handles_.back()));
                if (genre_ == kHandle) {
                    EXPECT_EQ(std::string(octets_, '\0'), Contenu(handles_.back()));
                }
                if (genre_ == kListe) {
                    EXPECT_EQ(modeles::Liste(4, taille_).Octets(), Contenu(handles_.back()));
                }
            }
            if (!attendu_) handles_.pop_back();
        }
        // What was refused left nothing: the objects alive are those of the
        // blocks and handles held.
        EXPECT_EQ(vivants_ + static_cast<long>(pointeurs_.size()) + 2 * static_cast<long>(handles_.size()),
                  ObjetsMemoireVivants());
    }
    void Libere() override {
        for (char* p : pointeurs_) DisposPtr_x(p);
        for (char** h : handles_) DisposHandle_x(h);
        pointeurs_.clear();
        handles_.clear();
    }
    void Reference() { vivants_ = ObjetsMemoireVivants(); }

private:
    Genre genre_;
    long taille_;
    std::vector<char*> pointeurs_;
    std::vector<char**> handles_;
    size_t octets_ = 0;
    bool attendu_ = false;
    long vivants_ = 0;
};

// The text window reader: construction, and growth from 4096 to 5000.
class CasExtrait : public Cas {
public:
    explicit CasExtrait(bool croissance) : croissance_(croissance) { hote_.Texte = OctetsPseudoAleatoires(9000, 8); }
    void Prepare() override {
        if (croissance_) {
            extrait_ = std::make_unique<CExtrait>(hote_.Hote());
            ASSERT_NE(extrait_->DonneCar(0), 1000);
            a_tampon_ = true;
        }
    }
    long Execute(const Refus& refus) override {
        Accords accords(refus);
        const size_t appels_hote = hote_.Appels.size();
        if (!croissance_) {
            extrait_ = std::make_unique<CExtrait>(hote_.Hote());
            a_tampon_ = accords();
            capacite_ = a_tampon_ ? 4096 : 0;
            lu_ = nullptr;
        } else {
            lu_ = extrait_->Donne(100, 5000);
            if (!fenetre_) {
                // With a buffer or without one, a read larger than it asks
                // for exactly its size; a refused one leaves no buffer.
                a_tampon_ = accords();
                capacite_ = a_tampon_ ? 5000 : 0;
                attendu_hote_ = a_tampon_ ? 1u : 0u;
                fenetre_ = a_tampon_;  // the host delivers the 5000 bytes
            } else {
                attendu_hote_ = 0;  // served from the window
            }
        }
        appels_hote_ = hote_.Appels.size() - appels_hote;
        return accords.Appels();
    }
    void Verifie() override {
        ASSERT_EQ(a_tampon_, extrait_->Tampon != nullptr);
        EXPECT_EQ(capacite_, extrait_->Capacite);
        if (croissance_) {
            EXPECT_EQ(attendu_hote_, appels_hote_) << "a read without a buffer must not call the host";
            if (a_tampon_) {
                ASSERT_EQ(lu_, extrait_->Tampon);
                EXPECT_EQ(hote_.Texte.substr(100, 5000), std::string(reinterpret_cast<char*>(lu_), 5000));
            } else {
                EXPECT_EQ(nullptr, lu_);
                EXPECT_EQ(0, extrait_->Longueur);
            }
        } else {
            EXPECT_EQ(0u, appels_hote_);
        }
    }
    void Libere() override { extrait_.reset(); }

private:
    bool croissance_;
    HoteEnregistreur hote_;
    std::unique_ptr<CExtrait> extrait_;
    bool a_tampon_ = false;
    long capacite_ = 0;
    unsigned char* lu_ = nullptr;
    size_t appels_hote_ = 0, attendu_hote_ = 0;
    bool fenetre_ = false;  // the window covers the read
};

struct Operation {
    const char* nom;
    std::function<std::unique_ptr<Cas>()> fabrique;
};

std::vector<Operation> LesOperations() {
    auto creation = [](CasCreation::Genre g, long t) {
        return [g, t]() -> std::unique_ptr<Cas> { return std::make_unique<CasCreation>(g, t); };
    };
    auto liste = [](long capacite, long elements, short increment, CasListe::Operation op, CasListe::Modele m) {
        return [=]() { return OperationListe(capacite, elements, increment, op, m); };
    };
    const std::string couvert(1, 'x');
    return {
        {"NewPtr_x(10)", creation(CasCreation::kPointeur, 10)},
        {"NewPtr_x(0)", creation(CasCreation::kPointeur, 0)},
        {"NewHandle_x(10)", creation(CasCreation::kHandle, 10)},
        {"NewHandle_x(0)", creation(CasCreation::kHandle, 0)},
        {"ListeICreer(4, 10)", creation(CasCreation::kListe, 10)},
        {"SetHandleSize_x growing", [] { return Redimension(300); }},
        {"SetHandleSize_x shrinking", [] { return Redimension(40); }},
        {"SetHandleSize_x to 0", [] { return Redimension(0); }},
        {"SetHandleSize_x to its size", [] { return Redimension(100); }},
        {"PtrAndHand of 7", [] { return Ajout(7); }},
        {"PtrAndHand of -4", [] { return Ajout(-4); }},
        {"HandAndHand", [] { return AjoutHandle(false); }},
        {"HandAndHand of a handle to itself", [] { return AjoutHandle(true); }},
        {"Munger growing", [] { return Remplacement(2000, 50, "CLE", 3, 40); }},
        // The tail covers 1490 target bytes, more than 512 kept aside.
        {"Munger shrinking, many covered bytes", [] { return Remplacement(4000, 100, nullptr, 1500, 10); }},
        {"Munger shrinking, few covered bytes", [] { return Remplacement(4000, 100, nullptr, 300, 10); }},
        // The tail is shorter than what goes: it covers only 100 bytes.
        {"Munger shrinking, a short tail", [] { return Remplacement(2000, 100, nullptr, 1800, 10); }},
        {"Munger keeping its size", [] { return Remplacement(2000, 50, "CLE", 3, 3); }},
        {"Munger deleting up to the end", [] { return Remplacement(2000, 1500, nullptr, -1, 0); }},
        {"ListeIAjouteElement to a full list", liste(3, 3, 5, AjouteAt(-1), ModeleAjouteAt(-1))},
        {"ListeIAjouteElement with room", liste(5, 3, 5, AjouteAt(-1), ModeleAjouteAt(-1))},
        {"ListeIAjouteElementNo at 0 of a full list", liste(3, 3, 5, AjouteAt(0), ModeleAjouteAt(0))},
        {"ListeIAjouteElementNo, increment 0", liste(3, 3, 0, AjouteAt(1), ModeleAjouteAt(1))},
        {"ListeIAjouteElement to a long full list", liste(200, 200, 5, AjouteAt(-1), ModeleAjouteAt(-1))},
        {"ListeIRetireElement that shrinks", liste(
                                                 30, 11, 5,
                                                 [](void* l) {
                                                     ListeIRetireElement(l, 3);
                                                     return 0L;
                                                 },
                                                 [](modeles::Liste& l, Accords& a) {
                                                     l.Retire(3, a.Fonction());
                                                     return 0L;
                                                 })},
        {"ListeIAjuste", liste(
                             30, 11, 5,
                             [](void* l) {
                                 ListeIAjuste(l);
                                 return 0L;
                             },
                             [](modeles::Liste& l, Accords& a) {
                                 l.Ajuste(a.Fonction());
                                 return 0L;
                             })},
        {"ListeIAjouteOrdonne into a full list",
         liste(
             4, 4, 5,
             [](void* l) {
                 std::string e = kNouvel;
                 return ListeIAjouteOrdonne(l, &e[0], CompareLongs);
             },
             [](modeles::Liste& l, Accords& a) { return l.AjouteOrdonne(kNouvel, CompareModele, a.Fonction()); })},
        {"CExtrait construction", [] { return std::make_unique<CasExtrait>(false); }},
        {"CExtrait growth", [] { return std::make_unique<CasExtrait>(true); }},
    };
}

struct Mode {
    const char* nom;
    long nombre;  // consecutive refusals from the Nth
};
constexpr Mode kModes[] = {
    {"the Nth refused", 1}, {"the Nth and N+1th refused", 2}, {"every one from the Nth", LONG_MAX}};

class Epuisement : public TestSurveille {};

TEST_F(Epuisement, EveryAllocatingOperationAtEveryRefusal) {
    const ReallocationsDeplacees deplacees;  // a data address kept across a resize shows
    long plus_grand_n = 0;
    long executions = 0;
    for (const Operation& op : LesOperations()) {
        for (const Mode& mode : kModes) {
            for (long n = 1;; ++n) {
                SCOPED_TRACE(testing::Message() << op.nom << ", " << mode.nom << ", N = " << n);
                ASSERT_LT(n, 100) << "the operation never ran without a refusal";
                const long vivants = ObjetsMemoireVivants();
                std::unique_ptr<Cas> cas = op.fabrique();
                cas->Prepare();
                if (auto* c = dynamic_cast<CasCreation*>(cas.get())) c->Reference();
                if (HasFatalFailure()) return;
                const long premier = n, dernier = mode.nombre == LONG_MAX ? LONG_MAX : n + mode.nombre - 1;
                const Refus refus = [=](long k) { return k >= premier && k <= dernier; };

                RefuseMemoire(n, mode.nombre);
                const long avant = AppelsMemoire();
                const long appels_modele = cas->Execute(refus);
                const long appels = AppelsMemoire() - avant;
                DesarmeFautes();
                EXPECT_EQ(appels_modele, appels) << "memory calls";
                cas->Verifie();

                // The next call, with memory to be had, works.
                cas->Execute([](long) { return false; });
                cas->Verifie();
                cas->Libere();
                EXPECT_EQ(vivants, ObjetsMemoireVivants()) << "memory objects left over";
                ++executions;
                if (HasFatalFailure()) return;
                if (appels < n) break;  // the refusal was never met: the sweep of this mode is over
                if (n > plus_grand_n) plus_grand_n = n;
            }
        }
    }
    RecordProperty("largest_N", static_cast<int>(plus_grand_n));
    RecordProperty("runs", static_cast<int>(executions));
}

}  // namespace

#endif  // PASSERELLE_AVEC_CONTROLES
