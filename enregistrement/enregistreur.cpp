// The recorder: at the first request, the file that PASSERELLE_ENREGISTREMENT
// names (or, when another process records into it, a numbered name of its
// own) is opened, mapped from its end, and takes the header line; then each
// request takes one line, formed in the mapped window under the lock once the
// host has answered, and each module's first request a session line before
// it. Nothing that the
// host or the module sees changes: the same block goes to the host, the same
// result comes back, and the system's last error is the host's.
#include "enregistrement/enregistreur.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "enregistrement/systeme.h"
#include "origine.h"
#include "passerelle.h"
#include "passerelle_selecteurs.h"

using passerelle::Origine;
using passerelle::TrouveOrigine;
using passerelle::enregistrement::BaseDechargee;
using passerelle::enregistrement::Dechargements;
using passerelle::enregistrement::Deverrouille;
using passerelle::enregistrement::DonneErreurSysteme;
using passerelle::enregistrement::FenetreSession;
using passerelle::enregistrement::FermeSession;
using passerelle::enregistrement::FilCourant;
using passerelle::enregistrement::HeureUtc;
using passerelle::enregistrement::LitSession;
using passerelle::enregistrement::LitVariable;
using passerelle::enregistrement::Ouverture;
using passerelle::enregistrement::OuvreSession;
using passerelle::enregistrement::RetablitErreurSysteme;
using passerelle::enregistrement::SignaleRaison;
using passerelle::enregistrement::SurFourche;
using passerelle::enregistrement::Verrouille;
using passerelle::enregistrement::VerrouilleFin;
using passerelle_hote::cherche_selecteur;
using passerelle_hote::Contenu;
using passerelle_hote::Largeur;
using passerelle_hote::Selecteur;

namespace {

constexpr int kFormat = 2;
// Room kept below the size bound for the line that says it was reached.
constexpr unsigned long long kReserveFin = 64;

enum Etat : int { kInconnu, kArrete, kActif };
std::atomic<int> etat{kInconnu};

// The rest is read and written with the lock held.
unsigned long long taille_fichier = 0;
unsigned long long borne = 0;  // 0: none
long sequence = 0;
int sessions = 0;
unsigned long dechargements_vus = 0;  // the loader's unloads already seen
bool dechargements_lus = false;       // dechargements_vus holds a count

// What the export being called told the recorder, on this thread.
// The library is loaded with its host, not later: its few words of threads'
// storage fit in the static block, reached without a call.
#if defined(_WIN32)
#define PASSERELLE_TLS __thread
#else
#define PASSERELLE_TLS __thread __attribute__((tls_model("initial-exec")))
#endif
PASSERELLE_TLS const char* nom_courant = nullptr;
PASSERELLE_TLS const void* appelant_courant = nullptr;

// Modules by their base, and the call sites already placed in them.
struct Module {
    uintptr_t base;
    int session;
};
Module modules[256];
int nombre_modules = 0;
struct Site {
    const void* adresse;
    int session;
};
constexpr unsigned kSites = 1024;
Site sites[kSites];

// A line formed in place in the file's window: bytes past the room given are
// counted, not written, so that a line too long for the window is formed
// again once the window holds it. The C runtime's formatting is not used: it
// would cost more than the rest of the line.
class Ligne {
public:
    Ligne(char* destination, std::size_t place) : d_(destination), place_(place) {}

    void Ajoute(const char* octets, std::size_t n) {
        if (taille_ <= place_ && n <= place_ - taille_) std::memcpy(d_ + taille_, octets, n);
        taille_ += n;
    }
    template <std::size_t N>
    void Mot(const char (&texte)[N]) {
        Ajoute(texte, N - 1);
    }
    void Texte(const char* texte) { Ajoute(texte, std::strlen(texte)); }
    void Nombre(long valeur) {
        const unsigned long n =
            valeur < 0 ? 0ul - static_cast<unsigned long>(valeur) : static_cast<unsigned long>(valeur);
        if (valeur < 0) Ajoute("-", 1);
        NonSigne(n);
    }
    // The digits go straight into the window, two at a time.
    void NonSigne(unsigned long n) {
        static const char kPaires[] =
            "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
            "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
            "8081828384858687888990919293949596979899";
        std::size_t chiffres = 1;
        for (unsigned long p = n; p >= 10; p /= 10) ++chiffres;
        if (taille_ <= place_ && chiffres <= place_ - taille_) {
            char* c = d_ + taille_ + chiffres;
            for (; n >= 100; n /= 100) {
                c -= 2;
                std::memcpy(c, kPaires + 2 * (n % 100), 2);
            }
            if (n >= 10) {
                c -= 2;
                std::memcpy(c, kPaires + 2 * n, 2);
            } else {
                *--c = static_cast<char>('0' + n);
            }
        }
        taille_ += chiffres;
    }
    void Hex(unsigned long valeur) {
        char t[] = "\"0x00000000\"";
        for (int k = 0; k < 8; ++k) t[10 - k] = "0123456789abcdef"[(valeur >> (4 * k)) & 0xF];
        Ajoute(t, sizeof t - 1);
    }
    // The bytes between quotes: the quote, the backslash and \n \r \t
    // escaped, every other byte below 0x20 or from 0x7F as \u00XX: each
    // character of the string stands for one byte. Runs of plain bytes go
    // in one copy.
    void Chaine(const unsigned char* octets, std::size_t n) {
        Ajoute("\"", 1);
        std::size_t debut = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Four plain bytes at a time.
            while (i + 4 <= n && Simples(octets + i)) i += 4;
            if (i >= n) break;
            const unsigned char c = octets[i];
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') continue;
            Ajoute(reinterpret_cast<const char*>(octets + debut), i - debut);
            debut = i + 1;
            Echappe(c);
        }
        Ajoute(reinterpret_cast<const char*>(octets + debut), n - debut);
        Ajoute("\"", 1);
    }
    void Termine() { Ajoute("\n", 1); }
    std::size_t Taille() const { return taille_; }
    bool Entiere() const { return taille_ <= place_; }

private:
    // Whether four bytes are all plain: from 0x20 to 0x7E, neither the quote
    // nor the backslash (the usual tests for a zero byte, on a word).
    static bool Simples(const unsigned char* o) {
        std::uint32_t x;
        std::memcpy(&x, o, sizeof x);
        constexpr std::uint32_t kUns = 0x01010101u, kHauts = 0x80808080u;
        const auto zero = [](std::uint32_t v) { return (v - kUns) & ~v & kHauts; };
        const std::uint32_t bas = (x - 0x20202020u) & ~x & kHauts;  // a byte below 0x20
        const std::uint32_t haut = (x + 0x01010101u) | x;           // a byte from 0x7F
        return ((bas | (haut & kHauts) | zero(x ^ 0x22222222u) | zero(x ^ 0x5C5C5C5Cu)) == 0);
    }
    void Echappe(unsigned char c) {
        char t[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xF]};
        switch (c) {
            case '"': Ajoute("\\\"", 2); return;
            case '\\': Ajoute("\\\\", 2); return;
            case '\n': Ajoute("\\n", 2); return;
            case '\r': Ajoute("\\r", 2); return;
            case '\t': Ajoute("\\t", 2); return;
            default: Ajoute(t, sizeof t); return;
        }
    }

    char* d_;
    std::size_t place_;
    std::size_t taille_ = 0;
};

void Arrete(const char* raison) {
    etat.store(kArrete, std::memory_order_release);
    passerelle::enregistrement::arrete.store(true, std::memory_order_relaxed);
    if (raison) SignaleRaison(raison);
}

// Forms the line of forme at the file's end, in the window; false when the
// window cannot hold it (within the size bound when there is one).
template <typename Forme>
bool Place(Forme forme, unsigned long long limite, std::size_t& taille) {
    std::size_t place = 0;
    char* d = FenetreSession(taille_fichier, 1, limite, place);
    if (!d) return false;
    Ligne ligne(d, place);
    forme(ligne);
    ligne.Termine();
    taille = ligne.Taille();
    if (ligne.Entiere()) return true;
    if (limite != 0 && taille_fichier + taille > limite) return true;  // the caller sees it pass the bound
    d = FenetreSession(taille_fichier, taille, limite, place);
    if (!d) return false;
    Ligne encore(d, place);
    forme(encore);
    encore.Termine();
    return encore.Entiere();
}

// Writes the line that forme forms, whole, when it keeps the file within its
// bound; otherwise writes the line that says so and records nothing more.
// numero is the request that the line belongs to, which the end line names.
// A line is in the file's pages once formed: it outlives the process's end,
// however it ends.
template <typename Forme>
void EcritLigne(long numero, Forme forme) {
    if (etat.load(std::memory_order_relaxed) != kActif) return;
    if (borne != 0 && taille_fichier + kReserveFin > borne) {
        Arrete("the size bound (PASSERELLE_ENREGISTREMENT_MAX) is reached");
        return;
    }
    const unsigned long long limite = borne;
    std::size_t taille = 0;
    if (!Place(forme, limite, taille)) {
        Arrete("the session file cannot be written");
        return;
    }
    if (borne == 0 || taille_fichier + taille + kReserveFin <= borne) {
        taille_fichier += taille;
        return;
    }
    // The line formed past the bound goes, whatever of it the window held.
    std::size_t place = 0;
    char* d = FenetreSession(taille_fichier, kReserveFin, limite, place);
    if (d) std::memset(d, 0, taille < place ? taille : place);
    if (d) {
        Ligne fin(d, place);
        fin.Mot("{\"end\": \"size bound\", \"seq\": ");
        fin.Nombre(numero);
        fin.Mot("}");
        fin.Termine();
        if (fin.Entiere()) taille_fichier += fin.Taille();
    }
    Arrete("the size bound (PASSERELLE_ENREGISTREMENT_MAX) is reached");
}

// A positive decimal number of bytes, or 0 when it is not one.
unsigned long long LitBorne(const char* texte) {
    unsigned long long n = 0;
    for (const char* c = texte; *c; ++c) {
        if (*c < '0' || *c > '9' || n > (~0ull - 9) / 10) return 0;
        n = n * 10 + static_cast<unsigned long long>(*c - '0');
    }
    return n;
}

// The name asked, or for k from 2 the same with ".k" before its extension:
// session.jsonl, session.2.jsonl; false when it does not fit.
bool NomNumero(const char* chemin, int k, char* nom, std::size_t taille) {
    const std::size_t n = std::strlen(chemin);
    if (k == 1) {
        if (n >= taille) return false;
        std::memcpy(nom, chemin, n + 1);
        return true;
    }
    std::size_t point = n;
    for (std::size_t i = n; i > 0 && chemin[i - 1] != '/' && chemin[i - 1] != '\\'; --i)
        if (chemin[i - 1] == '.' && i - 1 > 0 && chemin[i - 2] != '/' && chemin[i - 2] != '\\') {
            point = i - 1;
            break;
        }
    char numero[16];
    Ligne l(numero, sizeof numero);
    l.Mot(".");
    l.NonSigne(static_cast<unsigned long>(k));
    if (n + l.Taille() >= taille) return false;
    std::memcpy(nom, chemin, point);
    std::memcpy(nom + point, numero, l.Taille());
    std::memcpy(nom + point + l.Taille(), chemin + point, n - point + 1);
    return true;
}

// The file asked, or when another process records into it the first of its
// numbered names that none does: one file per process, so that no line of
// one is written over another's.
bool OuvreLibre(const char* chemin, char* raison, std::size_t taille_raison) {
    constexpr int kNoms = 64;
    for (int k = 1; k <= kNoms; ++k) {
        char nom[1100];
        if (!NomNumero(chemin, k, nom, sizeof nom)) break;
        switch (OuvreSession(nom, taille_fichier, raison, taille_raison)) {
            case Ouverture::kOuverte: return true;
            case Ouverture::kEchec: return false;
            case Ouverture::kPrise: break;
        }
    }
    Ligne l(raison, taille_raison - 1);
    l.Mot("every name of ");
    l.Texte(chemin);
    l.Mot(" is taken by another process");
    raison[l.Entiere() ? l.Taille() : taille_raison - 1] = '\0';
    return false;
}

// Where the lines of a file end: a process that ended abnormally leaves
// zeros past its last line, perhaps behind a line cut short; both are
// written over.
unsigned long long FinReelle(unsigned long long taille) {
    // Further back than a window's step and a line, no recorder wrote.
    constexpr unsigned long long kRecul = 8ull << 20;
    const unsigned long long taille_lue = taille;
    char t[4096];
    bool zeros = true;
    while (taille > 0 && taille_lue - taille < kRecul) {
        const std::size_t n = taille < sizeof t ? static_cast<std::size_t>(taille) : sizeof t;
        if (LitSession(taille - n, t, n) != n) return taille_lue;
        for (std::size_t i = n; i > 0; --i) {
            if (zeros && t[i - 1] == '\0') continue;
            zeros = false;
            if (t[i - 1] == '\n') return taille - n + i;
        }
        taille -= n;
    }
    return taille == 0 ? 0 : taille_lue;
}

// In a child made by fork: a recorder that has not started, whose first
// request opens a file of its own (the parent holds its file).
void RepartApresFourche() {
    etat.store(kInconnu, std::memory_order_relaxed);
    passerelle::enregistrement::arrete.store(false, std::memory_order_relaxed);
    taille_fichier = 0;
    borne = 0;
    sequence = 0;
    sessions = 0;
    nombre_modules = 0;
    dechargements_lus = false;
    for (Site& s : sites) s = Site{nullptr, 0};
}

// At the first request: the file, its bound and the header line.
void Demarre() {
    char chemin[1024];
    if (!LitVariable("PASSERELLE_ENREGISTREMENT", chemin, sizeof chemin)) {
        Arrete(nullptr);
        return;
    }
    char texte_borne[32];
    if (LitVariable("PASSERELLE_ENREGISTREMENT_MAX", texte_borne, sizeof texte_borne)) {
        borne = LitBorne(texte_borne);
        if (borne == 0) {
            Arrete("PASSERELLE_ENREGISTREMENT_MAX is not a positive number of bytes");
            return;
        }
    }
    char raison[1200];
    if (!OuvreLibre(chemin, raison, sizeof raison)) {
        Arrete(raison);
        return;
    }
    taille_fichier = FinReelle(taille_fichier);
    SurFourche(RepartApresFourche);
    etat.store(kActif, std::memory_order_release);
    char heure[32];
    HeureUtc(heure, sizeof heure);
    EcritLigne(1, [&](Ligne& l) {
        l.Mot("{\"format\": \"passerelle-session\", \"version\": ");
        l.Nombre(kFormat);
        l.Mot(", \"library\": \"" PASSERELLE_VERSION_TEXTE "\", \"time\": \"");
        l.Texte(heure);
        l.Mot("\"}");
    });
}

// The session of the module that holds the caller's address, opened by a
// session line at the module's first request.
// Forgets the modules unloaded since the last request (n unloads so far),
// and every call site: a module loaded again starts a new session. An unload
// whose base is not known forgets them all.
void OublieDecharges(unsigned long n) {
    if (!dechargements_lus) {
        dechargements_lus = true;
        dechargements_vus = n;
    }
    if (n == dechargements_vus) return;
    for (unsigned long k = dechargements_vus; k != n; ++k) {
        unsigned long base = 0;
        const bool connue = BaseDechargee(k, base);
        int garde = 0;
        for (int m = 0; m < nombre_modules; ++m)
            if (connue && modules[m].base != base) modules[garde++] = modules[m];
        nombre_modules = garde;
    }
    dechargements_vus = n;
    for (Site& s : sites) s = Site{nullptr, 0};
}

unsigned Empreinte(const void* appelant) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(appelant) >> 2) % kSites;
}

// The session of a call site already placed, or 0.
int SessionConnue(const void* appelant) {
    if (!appelant) return 0;
    for (unsigned k = 0, i = Empreinte(appelant); k < kSites; ++k, i = (i + 1) % kSites) {
        if (sites[i].adresse == appelant) return sites[i].session;
        if (!sites[i].adresse) return 0;
    }
    return 0;
}

// Places a call site in the module that holds it (trouvee: as the loader
// said), opening the module's session with a session line at its first
// request.
int PlaceSite(const void* appelant, bool trouvee, const Origine& origine, long numero) {
    const uintptr_t base = trouvee ? reinterpret_cast<uintptr_t>(appelant) - origine.decalage : 0;
    int session = 0;
    for (int k = 0; k < nombre_modules && !session; ++k)
        if (modules[k].base == base) session = modules[k].session;
    if (!session) {
        session = ++sessions;
        if (nombre_modules < static_cast<int>(sizeof modules / sizeof modules[0]))
            modules[nombre_modules++] = Module{base, session};
        EcritLigne(numero, [&](Ligne& l) {
            l.Mot("{\"session\": ");
            l.Nombre(session);
            l.Mot(", \"module\": ");
            if (trouvee)
                l.Chaine(reinterpret_cast<const unsigned char*>(origine.module), std::strlen(origine.module));
            else
                l.Mot("null");
            l.Mot(", \"base\": ");
            l.Hex(static_cast<unsigned long>(base));
            l.Mot("}");
        });
    }
    if (!appelant) return session;
    for (unsigned k = 0, i = Empreinte(appelant); k < kSites; ++k, i = (i + 1) % kSites) {
        if (sites[i].adresse == appelant) break;
        if (!sites[i].adresse) {
            sites[i] = Site{appelant, session};
            break;
        }
    }
    return session;
}

// The request as the module sent it and as the host answered it.
struct Requete {
    long numero;
    int session;
    unsigned long fil;
    long selecteur;
    const char* nom;
    const TParametres* bloc;  // null for the requests that carry none
    TParametres envoye;
    long resultat;
    bool erreur_changee;   // the host's call changed the system's last error
    unsigned long erreur;  // to this
};

const unsigned char* Octets(long adresse) {
    return reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(static_cast<unsigned long>(adresse)));
}

// What a request carries besides its slots, as the selector table says: its
// text (1002, 1009), or the bytes that the host delivered (1026).
void FormeContenu(Ligne& l, const Requete& r) {
    const Selecteur* s = cherche_selecteur(r.selecteur);
    if (!s) return;
    const long* e = r.envoye.Emplacement;
    const unsigned char* octets = Octets(e[s->emplacement_texte]);
    switch (s->contenu) {
        case Contenu::TexteTermine:
            l.Mot(", \"text\": ");
            if (octets)
                l.Chaine(octets, std::strlen(reinterpret_cast<const char*>(octets)));
            else
                l.Mot("null");
            break;
        case Contenu::TexteCompte: {
            const long longueur = e[s->emplacement_longueur];
            l.Mot(", \"text\": ");
            l.Chaine(octets, static_cast<std::size_t>(longueur > 0 ? longueur : 0));
            break;
        }
        case Contenu::Tampon: {
            // What the reader keeps of the answer: the count within 0..capacity.
            const long livre = r.bloc->Emplacement[0], capacite = e[s->emplacement_longueur];
            const long n = livre < 0 ? 0 : (livre > capacite ? capacite : livre);
            l.Mot(", \"bytes\": ");
            l.Chaine(octets, static_cast<std::size_t>(n > 0 ? n : 0));
            break;
        }
        case Contenu::Aucun: break;
    }
}

// The last error that the host left, where its call changed it.
void FormeErreur(Ligne& l, const Requete& r) {
    if (!r.erreur_changee) return;
    l.Mot(", \"error\": ");
    l.NonSigne(r.erreur);
}

void FormeRequete(Ligne& l, const Requete& r) {
    l.Mot("{\"seq\": ");
    l.Nombre(r.numero);
    l.Mot(", \"session\": ");
    l.Nombre(r.session);
    l.Mot(", \"thread\": ");
    l.Nombre(static_cast<long>(r.fil));
    l.Mot(", \"selector\": ");
    l.Nombre(r.selecteur);
    l.Mot(", \"export\": ");
    if (r.nom)
        l.Chaine(reinterpret_cast<const unsigned char*>(r.nom), std::strlen(r.nom));
    else
        l.Mot("null");
    l.Mot(", \"slots\": ");
    if (!r.bloc) {
        l.Mot("null, \"result\": ");
        l.Nombre(r.resultat);
        FormeErreur(l, r);
        l.Mot("}");
        return;
    }
    static const char kCles[4][8] = {"{\"1\": ", ", \"2\": ", ", \"3\": ", ", \"4\": "};
    const long* e = r.envoye.Emplacement;
    const Selecteur* s = cherche_selecteur(r.selecteur);
    for (int k = 1; k <= 4; ++k) {
        l.Ajoute(kCles[k - 1], k == 1 ? 6 : 7);
        if (s && s->emplacements[k - 1] == Largeur::Adresse)
            l.Hex(static_cast<unsigned long>(e[k]));
        else
            l.Nombre(e[k]);
    }
    l.Mot("}, \"result\": ");
    l.Nombre(r.resultat);
    l.Mot(", \"answer\": ");
    l.Nombre(r.bloc->Emplacement[0]);
    l.Mot(", \"slot1\": ");
    l.Nombre(r.bloc->Emplacement[1]);
    FormeContenu(l, r);
    FormeErreur(l, r);
    l.Mot("}");
}

}  // namespace

namespace passerelle::enregistrement {

std::atomic<bool> arrete{false};

void Envoi::Pousse(const char* nom_export, const void* appelant) {
    nom_precedent_ = nom_courant;
    appelant_precedent_ = appelant_courant;
    nom_courant = nom_export;
    appelant_courant = appelant;
}

void Envoi::Retire() {
    nom_courant = nom_precedent_;
    appelant_courant = appelant_precedent_;
}

}  // namespace passerelle::enregistrement

// The loader is asked with the lock released (which modules were unloaded,
// which module holds the caller): a thread that holds the loader's own lock,
// a module's initialisation for one, may be waiting for the recorder's.
extern "C" long passerelle_enregistrement_appelle(long (*rappel)(long, long, TParametres*), long contexte,
                                                  long selecteur, TParametres* bloc) {
    if (etat.load(std::memory_order_acquire) == kArrete) return rappel(contexte, selecteur, bloc);
    unsigned long erreur = DonneErreurSysteme();
    if (etat.load(std::memory_order_acquire) == kInconnu) {
        Verrouille();
        if (etat.load(std::memory_order_acquire) == kInconnu) Demarre();
        Deverrouille();
    }
    if (etat.load(std::memory_order_acquire) != kActif) {
        RetablitErreurSysteme(erreur);
        return rappel(contexte, selecteur, bloc);
    }
    const void* appelant = appelant_courant;
    const unsigned long dechargements = Dechargements();
    Requete r{};
    Verrouille();
    OublieDecharges(dechargements);
    r.session = SessionConnue(appelant);
    if (r.session) r.numero = ++sequence;
    Deverrouille();
    if (!r.session) {
        Origine origine;
        const bool trouvee = appelant && TrouveOrigine(appelant, origine);
        Verrouille();
        r.numero = ++sequence;
        r.session = PlaceSite(appelant, trouvee, origine, r.numero);
        Deverrouille();
    }
    RetablitErreurSysteme(erreur);

    r.fil = FilCourant();
    r.selecteur = selecteur;
    r.nom = nom_courant;
    r.bloc = bloc;
    if (bloc) r.envoye = *bloc;
    r.resultat = rappel(contexte, selecteur, bloc);

    const unsigned long avant = erreur;
    erreur = DonneErreurSysteme();
    r.erreur_changee = erreur != avant;
    r.erreur = erreur;
    Verrouille();
    EcritLigne(r.numero, [&](Ligne& l) { FormeRequete(l, r); });
    Deverrouille();
    RetablitErreurSysteme(erreur);
    return r.resultat;
}

namespace {

// At the library's unload, a clean end of the process included: the file cut
// to its lines. An abnormal end leaves the zeros of the window's last step,
// which the session reader passes over.
class Fin {
public:
    Fin() = default;
    Fin(const Fin&) = delete;
    Fin& operator=(const Fin&) = delete;
    ~Fin() {
        if (!VerrouilleFin()) return;
        if (etat.load(std::memory_order_acquire) == kActif) Arrete(nullptr);
        FermeSession(taille_fichier);
        Deverrouille();
    }
};
Fin fin;

}  // namespace
