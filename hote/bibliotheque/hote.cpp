// The simulated host: its answers, the decoding of each request by the
// selector table, and the checks made before anything is read.
#include "passerelle_hote.h"

#include "memoire_sure.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace passerelle_hote {

// The checks are the portable layer's, which the checking build shares.
bool copie_sure(void* destination, const void* source, std::size_t n) {
    return passerelle::CopieSure(destination, source, n);
}

bool lisible(const void* source, std::size_t n) { return passerelle::Lisible(source, n); }

namespace {

std::string hex(unsigned long v) {
    char tampon[16];
    std::snprintf(tampon, sizeof tampon, "0x%08lx", v);
    return tampon;
}

void ajoute(std::string& violations, const std::string& texte) {
    if (!violations.empty()) violations += "; ";
    violations += texte;
}

// Reads a NUL-terminated text a byte at a time, each byte tested first: no
// byte past the NUL is touched. False when a byte before the NUL (or before
// the bound) cannot be read.
bool lit_texte_c(unsigned long adresse, std::string& texte, bool& coupe) {
    texte.clear();
    coupe = false;
    if (adresse == 0) return false;
    for (std::size_t i = 0; i <= limite_texte; ++i) {
        char c;
        if (!copie_sure(&c, reinterpret_cast<const char*>(static_cast<uintptr_t>(adresse)) + i, 1)) return false;
        if (c == '\0') return true;
        if (i == limite_texte) {
            coupe = true;
            return true;
        }
        texte += c;
    }
    return true;
}

// The checks of a block's slots against the selector's line.
void verifie_emplacements(Requete& r, const Selecteur& s) {
    if (r.emplacements[0] != 0)
        ajoute(r.violation, "slot 0 holds " + hex(static_cast<unsigned long>(r.emplacements[0])) + " on arrival");
    for (int k = 5; k < 10; ++k)
        if (r.emplacements[k] != 0)
            ajoute(r.violation, "slot " + std::to_string(k) + " holds " +
                                    hex(static_cast<unsigned long>(r.emplacements[k])) + " (never written)");
    for (int k = 1; k <= 4; ++k) {
        unsigned long v = static_cast<unsigned long>(r.emplacements[k]);
        Largeur l = s.emplacements[k - 1];
        if (l == Largeur::Inutilise && v != 0)
            ajoute(r.violation, "slot " + std::to_string(k) + " holds " + hex(v) + " (not used by " +
                                    std::to_string(s.numero) + ")");
        if (l == Largeur::Bits16 && (v >> 16) != 0)
            ajoute(r.violation, "slot " + std::to_string(k) + " is 16-bit but holds " + hex(v));
    }
}

// 1009: the module's bytes appended to the host's text.
void insere_texte(Requete& r, const Selecteur& s, std::string& texte_hote) {
    const long* e = r.emplacements;
    const unsigned long adresse = static_cast<unsigned long>(e[s.emplacement_texte]);
    const long longueur = e[s.emplacement_longueur];
    r.avec_texte = true;
    if (longueur <= 0) {
        ajoute(r.violation, "length " + std::to_string(longueur) + " is not positive (never sent)");
        return;
    }
    // The slots past the text's are sent zero.
    if (e[3] != 0 || e[4] != 0) {
        ajoute(r.violation, "slots 3 and 4 of " + std::to_string(s.numero) + " are always 0");
        return;
    }
    // The bytes are tested where they are before any room is made for them.
    const void* source = reinterpret_cast<const void*>(static_cast<uintptr_t>(adresse));
    const std::size_t n = static_cast<std::size_t>(longueur);
    if (!lisible(source, n)) {
        ajoute(r.violation, "the text at " + hex(adresse) + " (" + std::to_string(longueur) + " bytes) cannot be read");
        return;
    }
    std::string octets;
    try {
        octets.resize(n);
        texte_hote.reserve(texte_hote.size() + n);
    } catch (const std::exception&) {
        ajoute(r.violation, "the host cannot hold " + std::to_string(e[2]) + " more bytes of text");
        return;
    }
    if (!copie_sure(&octets[0], source, n)) {
        ajoute(r.violation, "the text at " + hex(adresse) + " (" + std::to_string(longueur) + " bytes) cannot be read");
        return;
    }
    texte_hote += octets;
    r.texte_coupe = octets.size() > limite_texte;
    if (r.texte_coupe) octets.resize(limite_texte);
    r.texte = std::move(octets);
}

// 1026: a part of the host's text copied into the module's buffer, at most
// `fenetre` bytes when it is above 0; the number of bytes copied.
long donne_texte(Requete& r, const Selecteur& s, const std::string& texte_hote, long fenetre) {
    const long* e = r.emplacements;
    const unsigned long tampon = static_cast<unsigned long>(e[s.emplacement_texte]);
    long position = e[1], capacite = e[s.emplacement_longueur];
    if (tampon == 0) {
        ajoute(r.violation, "null buffer");
        return 0;
    }
    if (capacite < 1) {
        ajoute(r.violation, "buffer capacity " + std::to_string(capacite) + " is below 1");
        return 0;
    }
    long long taille = static_cast<long long>(texte_hote.size());
    long long n = 0;
    if (position >= 0 && position < taille) n = taille - position < capacite ? taille - position : capacite;
    if (fenetre > 0 && n > fenetre) n = fenetre;
    if (n > 0 && !copie_sure(reinterpret_cast<void*>(static_cast<uintptr_t>(tampon)), texte_hote.data() + position,
                             static_cast<std::size_t>(n))) {
        ajoute(r.violation, "the buffer at " + hex(tampon) + " cannot take " + std::to_string(n) + " bytes");
        return 0;
    }
    return static_cast<long>(n);
}

// A module that does not stop: said plainly, and the test fails here rather
// than when the record outgrows the memory.
[[noreturn]] void arrete_module(long numero, long selecteur, long limite) {
    std::fprintf(stderr,
                 "passerelle_hote: request #%ld (selector %ld) is past the bound of %ld requests: the module does "
                 "not stop (Hote::limite_requetes sets the bound)\n",
                 numero, selecteur, limite);
    std::fflush(stderr);
    std::_Exit(1);
}

// The answerer's say on an answer: slot 0, and slot 1 when it gives one.
// The last error that the callback of this thread leaves, as the answerer
// said.
thread_local ErreurApres erreur_apres = ErreurApres::Laissee;
thread_local unsigned long erreur_donnee = 0;
// And the callback's result.
thread_local long resultat_rappel = 0;

void note_erreur(const Reponse& donnee) {
    erreur_apres = donnee.erreur_apres;
    erreur_donnee = donnee.erreur;
    resultat_rappel = donnee.avec_resultat ? donnee.resultat : 0;
}

unsigned long erreur_systeme() {
#if defined(_WIN32)
    return GetLastError();
#else
    return static_cast<unsigned long>(errno);
#endif
}

void change_erreur_systeme(unsigned long erreur) {
#if defined(_WIN32)
    SetLastError(erreur);
#else
    errno = static_cast<int>(erreur);
#endif
}

void demande(const Hote::Repondeur& repondeur, Requete& r, TParametres* bloc, std::string& texte, long* reponse,
             bool* avec_emplacement1, long* emplacement1) {
    Reponse donnee;
    donnee.valeur = *reponse;
    donnee.avec_emplacement1 = *avec_emplacement1;
    donnee.emplacement1 = *emplacement1;
    repondeur(r, bloc, texte, donnee);
    *reponse = donnee.valeur;
    *avec_emplacement1 = donnee.avec_emplacement1;
    *emplacement1 = donnee.emplacement1;
    note_erreur(donnee);
}

// The hosts alive, so that a context value is tested before it is used.
std::mutex verrou_hotes;
std::vector<Hote*>& hotes() {
    static std::vector<Hote*> h;
    return h;
}

// A number of an answer line: decimal (leading zeros too) or hex after 0x,
// with an optional sign; false when the word is not one.
bool lit_nombre(const std::string& mot, long long* v) {
    std::size_t i = mot[0] == '-' || mot[0] == '+' ? 1 : 0;
    int base = 10;
    if (mot.size() > i + 2 && mot[i] == '0' && (mot[i + 1] == 'x' || mot[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= mot.size()) return false;
    unsigned long long n = 0;
    for (; i < mot.size(); ++i) {
        const char c = mot[i];
        int chiffre = c >= '0' && c <= '9' ? c - '0' : -1;
        if (base == 16 && c >= 'a' && c <= 'f') chiffre = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') chiffre = c - 'A' + 10;
        if (chiffre < 0 || chiffre >= base) return false;
        n = n * static_cast<unsigned>(base) + static_cast<unsigned>(chiffre);
        // Beyond 33 bits nothing fits: held there, so that the sum cannot wrap.
        if (n > 0x1FFFFFFFFULL) n = 0x200000000ULL;
    }
    *v = mot[0] == '-' ? -static_cast<long long>(n) : static_cast<long long>(n);
    return true;
}

// What is wrong with a line's words, or empty when they make an answer.
std::string juge_ligne(const std::vector<std::string>& mots, std::vector<long long>* valeurs) {
    if (mots.size() < 2 || mots.size() > 3) return "expected SELECTOR ANSWER [SLOT1]";
    for (const std::string& mot : mots) {
        long long v = 0;
        if (!lit_nombre(mot, &v)) return "'" + mot + "' is not a number (decimal, or hex after 0x)";
        // A slot is 32 bits: values from -2^31 to 2^32 - 1 fit.
        if (v < -2147483648LL || v > 4294967295LL) return mot + " does not fit in 32 bits";
        valeurs->push_back(v);
    }
    if (!cherche_selecteur(static_cast<long>((*valeurs)[0])))
        return "selector " + mots[0] + " is never sent by the library";
    return std::string();
}

}  // namespace

Hote::Hote(std::string texte) : texte_(std::move(texte)) {
    hote_.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = static_cast<long>(reinterpret_cast<uintptr_t>(this));
    hote_.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<uintptr_t>(&Hote::Rappel));
    std::lock_guard<std::mutex> garde(verrou_hotes);
    hotes().push_back(this);
}

Hote::~Hote() {
    std::lock_guard<std::mutex> garde(verrou_hotes);
    std::vector<Hote*>& h = hotes();
    for (std::size_t i = 0; i < h.size(); ++i)
        if (h[i] == this) h.erase(h.begin() + static_cast<std::ptrdiff_t>(i));
}

void Hote::ajoute_reponse(long selecteur, const Reponse& reponse) { reponses_[selecteur].push_back(reponse); }

bool Hote::lit_reponses(std::istream& entree, std::string* erreur, const std::string& fichier) {
    std::string ligne;
    for (long numero = 1; std::getline(entree, ligne); ++numero) {
        std::string::size_type diese = ligne.find('#');
        if (diese != std::string::npos) ligne.resize(diese);
        std::istringstream flux(ligne);
        std::vector<std::string> mots;
        for (std::string mot; flux >> mot;) mots.push_back(mot);
        if (mots.empty()) continue;
        std::vector<long long> valeurs;
        const std::string faute = juge_ligne(mots, &valeurs);
        if (!faute.empty()) {
            if (erreur) *erreur = (fichier.empty() ? "line " : fichier + ":") + std::to_string(numero) + ": " + faute;
            return false;
        }
        Reponse r;
        r.ligne = numero;
        r.valeur = static_cast<long>(static_cast<unsigned long>(valeurs[1]));
        if (valeurs.size() == 3) {
            r.avec_emplacement1 = true;
            r.emplacement1 = static_cast<long>(static_cast<unsigned long>(valeurs[2]));
        }
        ajoute_reponse(static_cast<long>(valeurs[0]), r);
    }
    return true;
}

std::vector<ReponseInutilisee> Hote::reponses_inutilisees() const {
    std::vector<ReponseInutilisee> restes;
    for (const auto& file : reponses_) {
        auto prises = reponses_prises_.find(file.first);
        std::size_t i = prises == reponses_prises_.end() ? 0 : prises->second;
        for (; i < file.second.size(); ++i) restes.push_back(ReponseInutilisee{file.first, file.second[i]});
    }
    return restes;
}

bool Hote::prochaine_reponse(long selecteur, Reponse* reponse) {
    auto it = reponses_.find(selecteur);
    if (it == reponses_.end()) return false;
    std::size_t& prises = reponses_prises_[selecteur];
    if (prises >= it->second.size()) return false;
    *reponse = it->second[prises++];
    return true;
}

long PASSERELLE_CDECL Hote::Rappel(long contexte, long selecteur, TParametres* bloc) {
    Hote* hote = nullptr;
    bool faux = true;
    {
        std::lock_guard<std::mutex> garde(verrou_hotes);
        for (Hote* h : hotes())
            if (static_cast<long>(reinterpret_cast<uintptr_t>(h)) == contexte) {
                hote = h;
                faux = false;
            }
        if (!hote && !hotes().empty()) hote = hotes().back();
    }
    erreur_apres = ErreurApres::Laissee;
    resultat_rappel = 0;
    const unsigned long avant = erreur_systeme();
    if (hote) hote->traite(selecteur, bloc, faux ? &contexte : nullptr);
    const long resultat = resultat_rappel;
    if (erreur_apres == ErreurApres::Gardee) change_erreur_systeme(avant);
    if (erreur_apres == ErreurApres::Donnee) change_erreur_systeme(erreur_donnee);
    return resultat;
}

void Hote::traite(long selecteur, TParametres* bloc, const long* contexte_faux) {
    std::lock_guard<std::mutex> garde(verrou_);
    Requete r;
    r.numero = ++numero_;
    if (limite_requetes_ > 0 && r.numero > limite_requetes_) arrete_module(r.numero, selecteur, limite_requetes_);
    r.selecteur = selecteur;
    r.bloc = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bloc));
    const Selecteur* s = cherche_selecteur(selecteur);
    if (bloc) {
        // The block is tested whole, for reading and for the answer's write.
        r.emplacements_lus = copie_sure(r.emplacements, bloc, sizeof r.emplacements) &&
                             copie_sure(bloc, r.emplacements, sizeof r.emplacements);
        if (!r.emplacements_lus) std::memset(r.emplacements, 0, sizeof r.emplacements);
    }
    if (s) r.nom_export = r.emplacements_lus ? nom_export(*s, r.emplacements) : s->nom_export;

    if (!s) {
        ajoute(r.violation, "selector " + std::to_string(selecteur) + " is never sent");
    } else if (!s->avec_bloc && bloc) {
        ajoute(r.violation, "selector " + std::to_string(selecteur) + " carries no block, got " + hex(r.bloc));
    } else if (s->avec_bloc && !bloc) {
        ajoute(r.violation, "null block for selector " + std::to_string(selecteur));
    }
    if (bloc && !r.emplacements_lus) ajoute(r.violation, "the block at " + hex(r.bloc) + " cannot be read and written");
    if (contexte_faux)
        ajoute(r.violation, "context " + hex(static_cast<unsigned long>(*contexte_faux)) + " is not the host's");

    if (s && s->avec_bloc && r.emplacements_lus) {
        verifie_emplacements(r, *s);
        if (r.violation.empty()) repond(r, *s, bloc);
    }
    if (!r.violation.empty()) {
        // Not answered: the block is left as it came, whatever it points at.
        ++nb_violations_;
        r.avec_reponse = false;
        r.avec_emplacement1 = false;
    }
    // The answerer sees every request; those without an answer to write too.
    if (repondeur_ && !(s && s->avec_bloc && r.violation.empty())) {
        Reponse aucune;
        repondeur_(r, nullptr, texte_, aucune);
        note_erreur(aucune);
    }
    if (observateur_) observateur_(r);
    if (historique_) requetes_.push_back(std::move(r));
}

// Answers a sound request with a block (its slots already read into r).
void Hote::repond(Requete& r, const Selecteur& s, TParametres* bloc) {
    const long* e = r.emplacements;
    long reponse = 0;
    bool avec_emplacement1 = false;
    long emplacement1 = 0;
    switch (s.contenu) {
        case Contenu::TexteTermine: {
            const unsigned long adresse = static_cast<unsigned long>(e[s.emplacement_texte]);
            r.avec_texte = true;
            if (!lit_texte_c(adresse, r.texte, r.texte_coupe))
                ajoute(r.violation, "the text at " + hex(adresse) + " cannot be read");
            break;
        }
        case Contenu::TexteCompte: insere_texte(r, s, texte_); break;
        case Contenu::Tampon: reponse = donne_texte(r, s, texte_, fenetre_); break;
        case Contenu::Aucun: break;
    }
    switch (s.defaut) {
        case ReponseParDefaut::NombreAttaches: {
            auto it = reponses_.find(PASSERELLE_SELECTEUR_DONNE_ATTACHE);
            reponse = it == reponses_.end() ? 0 : static_cast<long>(it->second.size());
            break;
        }
        case ReponseParDefaut::NumeroElement: reponse = ++elements_; break;
        case ReponseParDefaut::OctetsLivres:
        case ReponseParDefaut::Zero: break;
    }
    if (s.rend_emplacement1) emplacement1 = e[1];
    if (!r.violation.empty()) return;
    Reponse donnee;
    if (prochaine_reponse(s.numero, &donnee)) {
        // A queued 1026 answer may shorten the window, never claim bytes
        // that were not copied (what the text holds from the position).
        if (s.contenu != Contenu::Tampon || donnee.valeur <= reponse) reponse = donnee.valeur;
        if (donnee.avec_emplacement1) {
            avec_emplacement1 = true;
            emplacement1 = donnee.emplacement1;
        }
    }
    if (repondeur_) demande(repondeur_, r, bloc, texte_, &reponse, &avec_emplacement1, &emplacement1);
    // Slot 0 is written for every request (the library reads it only for
    // those that answer); slot 1 only when an answer line gives it.
    copie_sure(&bloc->Emplacement[0], &reponse, sizeof reponse);
    if (avec_emplacement1) copie_sure(&bloc->Emplacement[1], &emplacement1, sizeof emplacement1);
    r.avec_reponse = s.reponse != GenreReponse::Aucune;
    r.reponse = reponse;
    if (s.rend_emplacement1) {
        r.avec_emplacement1 = true;
        r.emplacement1 = emplacement1;
    }
}

// ---------------------------------------------------------------------------
// Formats

namespace {

// The value of slot k (1 to 4) at its width, as JSON or readable text.
std::string valeur_emplacement(const Requete& r, int k, bool json) {
    const Selecteur* s = cherche_selecteur(r.selecteur);
    Largeur l = s ? s->emplacements[k - 1] : Largeur::Bits32;
    long v = r.emplacements[k];
    switch (l) {
        case Largeur::Bits16: {
            if ((static_cast<unsigned long>(v) >> 16) != 0)
                return json ? "\"" + hex(static_cast<unsigned long>(v)) + "\"" : hex(static_cast<unsigned long>(v));
            return std::to_string(
                static_cast<short>(static_cast<unsigned short>(static_cast<unsigned long>(v) & 0xFFFFu)));
        }
        case Largeur::Adresse:
            return json ? "\"" + hex(static_cast<unsigned long>(v)) + "\"" : hex(static_cast<unsigned long>(v));
        default: return std::to_string(v);
    }
}

bool montre_emplacements(const Requete& r) {
    const Selecteur* s = cherche_selecteur(r.selecteur);
    return r.emplacements_lus && (!s || s->avec_bloc);
}

// The bytes between double quotes, with the quote, the backslash and the
// usual controls escaped; any other byte outside printable ASCII becomes
// \u00XX in JSON, \xXX in the readable lines.
std::string entre_guillemets(const std::string& octets, bool json) {
    std::string sortie = "\"";
    for (unsigned char c : octets) {
        switch (c) {
            case '"': sortie += "\\\""; break;
            case '\\': sortie += "\\\\"; break;
            case '\n': sortie += "\\n"; break;
            case '\r': sortie += "\\r"; break;
            case '\t': sortie += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char t[8];
                    if (json)
                        std::snprintf(t, sizeof t, "\\u%04x", c);
                    else
                        std::snprintf(t, sizeof t, "\\x%02x", c);
                    sortie += t;
                } else {
                    sortie += static_cast<char>(c);
                }
        }
    }
    return sortie + "\"";
}

}  // namespace

std::string chaine_json(const std::string& octets) { return entre_guillemets(octets, true); }

std::string chaine_lisible(const std::string& octets) { return entre_guillemets(octets, false); }

std::string ligne_lisible(const Requete& r) {
    std::string l = "#" + std::to_string(r.numero) + " " + std::to_string(r.selecteur) + " " +
                    (r.nom_export ? r.nom_export : "(unknown)");
    if (montre_emplacements(r))
        for (int k = 1; k <= 4; ++k) l += " " + std::to_string(k) + "=" + valeur_emplacement(r, k, false);
    else if (r.bloc == 0)
        l += " (no block)";
    else
        l += " block=" + hex(r.bloc);
    if (r.avec_texte && r.violation.empty()) l += " text=" + chaine_lisible(r.texte) + (r.texte_coupe ? "..." : "");
    if (r.avec_reponse) l += " -> " + std::to_string(r.reponse);
    if (r.avec_emplacement1) l += " slot1=" + std::to_string(r.emplacement1);
    if (!r.violation.empty()) l += "  VIOLATION: " + r.violation;
    return l;
}

std::string ligne_json(const Requete& r) {
    std::string l = "{\"seq\": " + std::to_string(r.numero) + ", \"selector\": " + std::to_string(r.selecteur) +
                    ", \"export\": " + (r.nom_export ? chaine_json(r.nom_export) : std::string("null")) +
                    ", \"slots\": {";
    if (montre_emplacements(r))
        for (int k = 1; k <= 4; ++k)
            l += (k > 1 ? ", \"" : "\"") + std::to_string(k) + "\": " + valeur_emplacement(r, k, true);
    l += "}";
    if (r.avec_texte && r.violation.empty()) l += ", \"text\": " + chaine_json(r.texte + (r.texte_coupe ? "..." : ""));
    l += ", \"answer\": " + (r.avec_reponse ? std::to_string(r.reponse) : std::string("null"));
    if (r.avec_emplacement1) l += ", \"slot1\": " + std::to_string(r.emplacement1);
    if (!r.violation.empty()) l += ", \"violation\": " + chaine_json(r.violation);
    return l + "}";
}

}  // namespace passerelle_hote
