// The recorder: at the first request, the file that PASSERELLE_ENREGISTREMENT
// names is opened for appending and takes the header line; then each request
// takes one line, written whole under the lock once the host has answered,
// and each module's first request a session line before it. Nothing that the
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
using passerelle::enregistrement::EcritSession;
using passerelle::enregistrement::FilCourant;
using passerelle::enregistrement::HeureUtc;
using passerelle::enregistrement::LitVariable;
using passerelle::enregistrement::OuvreSession;
using passerelle::enregistrement::RetablitErreurSysteme;
using passerelle::enregistrement::SignaleRaison;
using passerelle::enregistrement::Verrouille;
using passerelle_hote::cherche_selecteur;
using passerelle_hote::Contenu;
using passerelle_hote::emplacement_adresse;
using passerelle_hote::Selecteur;

namespace {

constexpr int kFormat = 1;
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

// What the export being called told the recorder, on this thread.
__thread const char* nom_courant = nullptr;
__thread const void* appelant_courant = nullptr;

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

// A line being formed: counted first, then written through a small buffer;
// the library's heap is never used.
class Ligne {
public:
    explicit Ligne(bool ecrit) : ecrit_(ecrit) {}

    void Ajoute(const char* octets, std::size_t n) {
        taille_ += n;
        if (!ecrit_) return;
        while (n > 0) {
            if (rempli_ == sizeof tampon_) Vide();
            const std::size_t morceau = n < sizeof tampon_ - rempli_ ? n : sizeof tampon_ - rempli_;
            std::memcpy(tampon_ + rempli_, octets, morceau);
            rempli_ += morceau;
            octets += morceau;
            n -= morceau;
        }
    }
    void Ajoute(const char* texte) { Ajoute(texte, std::strlen(texte)); }
    // Decimal and hexadecimal by hand: snprintf would cost more than the
    // rest of the line.
    void Nombre(long valeur) {
        char t[12];
        char* c = t + sizeof t;
        unsigned long n = valeur < 0 ? 0ul - static_cast<unsigned long>(valeur) : static_cast<unsigned long>(valeur);
        do {
            *--c = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        if (valeur < 0) *--c = '-';
        Ajoute(c, static_cast<std::size_t>(t + sizeof t - c));
    }
    void Hex(unsigned long valeur) {
        char t[] = "\"0x00000000\"";
        for (int k = 0; k < 8; ++k) t[10 - k] = "0123456789abcdef"[(valeur >> (4 * k)) & 0xF];
        Ajoute(t, sizeof t - 1);
    }
    // The bytes between quotes: the quote, the backslash and \n \r \t
    // escaped, every other byte below 0x20 or from 0x7F as \u00XX: each
    // character of the string stands for one byte.
    void Chaine(const unsigned char* octets, std::size_t n) {
        Ajoute("\"", 1);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = octets[i];
            const char* echappe = c == '"'    ? "\\\""
                                  : c == '\\' ? "\\\\"
                                  : c == '\n' ? "\\n"
                                  : c == '\r' ? "\\r"
                                  : c == '\t' ? "\\t"
                                              : nullptr;
            if (echappe) {
                Ajoute(echappe, 2);
            } else if (c < 0x20 || c >= 0x7F) {
                char t[8];
                std::snprintf(t, sizeof t, "\\u%04x", c);
                Ajoute(t, 6);
            } else {
                Ajoute(reinterpret_cast<const char*>(&c), 1);
            }
        }
        Ajoute("\"", 1);
    }
    // The line's end; false when a write failed.
    bool Termine() {
        Ajoute("\n", 1);
        if (ecrit_) Vide();
        return !echec_;
    }
    unsigned long long Taille() const { return taille_; }

private:
    void Vide() {
        if (rempli_ > 0 && !echec_ && !EcritSession(tampon_, rempli_)) echec_ = true;
        rempli_ = 0;
    }

    bool ecrit_;
    bool echec_ = false;
    char tampon_[512];
    std::size_t rempli_ = 0;
    unsigned long long taille_ = 0;
};

void Arrete(const char* raison) {
    etat.store(kArrete, std::memory_order_release);
    passerelle::enregistrement::arrete.store(true, std::memory_order_relaxed);
    if (raison) SignaleRaison(raison);
}

// Writes the line that forme forms, whole, when it keeps the file within its
// bound; otherwise writes the line that says so and records nothing more.
// numero is the request that the line belongs to, which the end line names.
template <typename Forme>
void EcritLigne(long numero, Forme forme) {
    if (etat.load(std::memory_order_relaxed) != kActif) return;
    // The line is counted first only when there is a bound to keep.
    Ligne compte(false);
    if (borne != 0) forme(compte);
    if (borne != 0 && taille_fichier + compte.Taille() + kReserveFin > borne) {
        Ligne fin(true);
        fin.Ajoute("{\"end\": \"size bound\", \"seq\": ");
        fin.Nombre(numero);
        fin.Ajoute("}");
        if (taille_fichier + kReserveFin <= borne) fin.Termine();
        Arrete("the size bound (PASSERELLE_ENREGISTREMENT_MAX) is reached");
        return;
    }
    Ligne ligne(true);
    forme(ligne);
    if (!ligne.Termine()) {
        Arrete("the session file cannot be written");
        return;
    }
    taille_fichier += ligne.Taille();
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
    if (!OuvreSession(chemin, taille_fichier, raison, sizeof raison)) {
        Arrete(raison);
        return;
    }
    etat.store(kActif, std::memory_order_release);
    char heure[32];
    HeureUtc(heure, sizeof heure);
    EcritLigne(1, [&](Ligne& l) {
        l.Ajoute("{\"format\": \"passerelle-session\", \"version\": ");
        l.Nombre(kFormat);
        l.Ajoute(", \"library\": \"" PASSERELLE_VERSION_TEXTE "\", \"time\": \"");
        l.Ajoute(heure);
        l.Ajoute("\"}");
    });
}

// The session of the module that holds the caller's address, opened by a
// session line at the module's first request.
// Forgets the modules unloaded since the last request (n unloads so far),
// and every call site: a module loaded again starts a new session. An unload
// whose base is not known forgets them all.
bool dechargements_lus = false;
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
            l.Ajoute("{\"session\": ");
            l.Nombre(session);
            l.Ajoute(", \"module\": ");
            if (trouvee)
                l.Chaine(reinterpret_cast<const unsigned char*>(origine.module), std::strlen(origine.module));
            else
                l.Ajoute("null");
            l.Ajoute(", \"base\": ");
            l.Hex(static_cast<unsigned long>(base));
            l.Ajoute("}");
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
            l.Ajoute(", \"text\": ");
            if (octets)
                l.Chaine(octets, std::strlen(reinterpret_cast<const char*>(octets)));
            else
                l.Ajoute("null");
            break;
        case Contenu::TexteCompte: {
            const long longueur = e[s->emplacement_longueur];
            l.Ajoute(", \"text\": ");
            l.Chaine(octets, static_cast<std::size_t>(longueur > 0 ? longueur : 0));
            break;
        }
        case Contenu::Tampon: {
            // What the reader keeps of the answer: the count within 0..capacity.
            const long livre = r.bloc->Emplacement[0], capacite = e[s->emplacement_longueur];
            const long n = livre < 0 ? 0 : (livre > capacite ? capacite : livre);
            l.Ajoute(", \"bytes\": ");
            l.Chaine(octets, static_cast<std::size_t>(n > 0 ? n : 0));
            break;
        }
        case Contenu::Aucun: break;
    }
}

void FormeRequete(Ligne& l, const Requete& r) {
    l.Ajoute("{\"seq\": ");
    l.Nombre(r.numero);
    l.Ajoute(", \"session\": ");
    l.Nombre(r.session);
    l.Ajoute(", \"thread\": ");
    l.Nombre(static_cast<long>(r.fil));
    l.Ajoute(", \"selector\": ");
    l.Nombre(r.selecteur);
    l.Ajoute(", \"export\": ");
    if (r.nom)
        l.Chaine(reinterpret_cast<const unsigned char*>(r.nom), std::strlen(r.nom));
    else
        l.Ajoute("null");
    l.Ajoute(", \"slots\": ");
    if (!r.bloc) {
        l.Ajoute("null, \"result\": ");
        l.Nombre(r.resultat);
        l.Ajoute("}");
        return;
    }
    static const char* const kCles[] = {"{\"1\": ", ", \"2\": ", ", \"3\": ", ", \"4\": "};
    const long* e = r.envoye.Emplacement;
    for (int k = 1; k <= 4; ++k) {
        l.Ajoute(kCles[k - 1]);
        if (emplacement_adresse(r.selecteur, k))
            l.Hex(static_cast<unsigned long>(e[k]));
        else
            l.Nombre(e[k]);
    }
    l.Ajoute("}, \"result\": ");
    l.Nombre(r.resultat);
    l.Ajoute(", \"answer\": ");
    l.Nombre(r.bloc->Emplacement[0]);
    l.Ajoute(", \"slot1\": ");
    l.Nombre(r.bloc->Emplacement[1]);
    FormeContenu(l, r);
    l.Ajoute("}");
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

    erreur = DonneErreurSysteme();
    Verrouille();
    EcritLigne(r.numero, [&](Ligne& l) { FormeRequete(l, r); });
    Deverrouille();
    RetablitErreurSysteme(erreur);
    return r.resultat;
}
