// The session reader: a small JSON parser for one line, then the checks of
// each kind of line of the format (header, session, request, end).
#include "session.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "passerelle_hote.h"

namespace passerelle_hote {

namespace {

// Deeper than any line of the format or of a trace.
constexpr int kProfondeurMax = 8;

// A recursive parser with one cursor: p_ is the next byte to read, and each reader that succeeds
// leaves it just past what it took. Numbers are integers only, and strings are decoded into raw
// bytes. An instance serves one line: valeur() for the whole value, then fin() to make sure that
// nothing follows.
class Analyseur {
public:
    explicit Analyseur(const std::string& texte) : t_(texte) {}

    // *v must be fresh, because strings and members are appended to what it already holds.
    bool valeur(ValeurJson* v, int profondeur) {
        blancs();
        if (p_ >= t_.size()) return faute("the line ends where a value was expected");
        const char c = t_[p_];
        if (c == '{' || c == '[') {
            // The line's own object is at depth 0, so containers may stand at depths 0 to 7 and
            // one at depth 8 is refused. This bounds the recursion between valeur and compose,
            // which a long run of '[' would otherwise drive as deep as the line is long.
            if (profondeur >= kProfondeurMax) return faute("values nested too deep");
            return compose(v, profondeur, c == '{');
        }
        if (c == '"') {
            v->genre = ValeurJson::kChaine;
            return chaine(&v->chaine);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v->genre = ValeurJson::kNombre;
            return nombre(&v->nombre);
        }
        if (mot("true") || mot("false")) {
            v->genre = ValeurJson::kBooleen;
            // mot has moved p_ past the word, so the test looks back: both words end in 'e', but
            // 'u' comes before it in "true" and 's' in "false".
            v->booleen = t_[p_ - 1] == 'e' && t_[p_ - 2] == 'u';
            return true;
        }
        if (mot("null")) {
            v->genre = ValeurJson::kNul;
            return true;
        }
        return faute(std::string("'") + c + "' starts no JSON value");
    }
    // Blanks at the end are accepted. For "{} x" the fault is given at byte 4, counted from 1.
    bool fin() {
        blancs();
        return p_ == t_.size() || faute("more after the object");
    }
    const std::string& pourquoi() const { return pourquoi_; }

private:
    // Keeps the first fault, which is the innermost one, with the cursor's place at that moment.
    // It returns false so that a reader can fail and explain itself in one statement.
    bool faute(const std::string& p) {
        if (pourquoi_.empty()) pourquoi_ = p + " (at byte " + std::to_string(p_ + 1) + ")";
        return false;
    }
    // Line ends are not blanks here: lit_session has already taken off the newline and one '\r'
    // before it, and a '\r' elsewhere is a fault.
    void blancs() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
    }
    bool mot(const char* m) {
        const std::string::size_type n = std::char_traits<char>::length(m);
        // compare stops at the end of the text, so a line cut after "tru" simply does not match.
        // What follows the word is left to the caller: in "truex" the 'x' fails where a comma, a
        // closing mark or the end is expected.
        if (t_.compare(p_, n, m) != 0) return false;
        p_ += n;
        return true;
    }
    // Objects and arrays both fill v->membres, an array with empty keys. The cursor must be on the
    // opening mark.
    bool compose(ValeurJson* v, int profondeur, bool objet) {
        v->genre = objet ? ValeurJson::kObjet : ValeurJson::kTableau;
        const char fermante = objet ? '}' : ']';
        ++p_;
        blancs();
        // The empty container is taken here because the loop below demands a member on each turn.
        // That is also what refuses a trailing comma: in "[1,]" valeur meets ']' where a value
        // must start.
        if (p_ < t_.size() && t_[p_] == fermante) {
            ++p_;
            return true;
        }
        for (;;) {
            std::string cle;
            if (objet) {
                blancs();
                if (p_ >= t_.size() || t_[p_] != '"') return faute("a key was expected");
                if (!chaine(&cle)) return false;
                // Since no key comes twice, ValeurJson::cherche, which stops at the first match,
                // has only one answer to give.
                for (const auto& m : v->membres)
                    if (m.first == cle) return faute("the key \"" + cle + "\" comes twice");
                blancs();
                if (p_ >= t_.size() || t_[p_] != ':') return faute("':' was expected after a key");
                ++p_;
            }
            // A new value for each member, moved into the list only once it has been read whole.
            ValeurJson membre;
            if (!valeur(&membre, profondeur + 1)) return false;
            v->membres.emplace_back(std::move(cle), std::move(membre));
            blancs();
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < t_.size() && t_[p_] == fermante) {
                ++p_;
                return true;
            }
            return faute(std::string("',' or '") + fermante + "' was expected");
        }
    }
    static int chiffre_hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // The cursor must be on the opening quote. The decoded bytes are appended to *s, which may
    // hold a part of the string after a fault.
    bool chaine(std::string* s) {
        ++p_;
        for (;;) {
            if (p_ >= t_.size()) return faute("a string is not closed");
            // Read as unsigned, a byte of 0x80 or more reaches the plain ASCII test below; as a
            // negative char it would be reported as a control byte.
            const unsigned char c = static_cast<unsigned char>(t_[p_++]);
            if (c == '"') return true;
            if (c < 0x20) return faute("a control byte inside a string");
            if (c >= 0x7F) return faute("a byte outside plain ASCII");
            if (c != '\\') {
                s->push_back(static_cast<char>(c));
                continue;
            }
            if (p_ >= t_.size()) return faute("a string is not closed");
            const char e = t_[p_++];
            switch (e) {
                case '"': s->push_back('"'); break;
                case '\\': s->push_back('\\'); break;
                case '/': s->push_back('/'); break;
                case 'b': s->push_back('\b'); break;
                case 'f': s->push_back('\f'); break;
                case 'n': s->push_back('\n'); break;
                case 'r': s->push_back('\r'); break;
                case 't': s->push_back('\t'); break;
                case 'u': {
                    // p_ is at most the size here, so the subtraction cannot wrap, and the four
                    // reads below stay inside the text.
                    if (t_.size() - p_ < 4) return faute("a \\u escape is cut short");
                    long v = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int h = chiffre_hex(t_[p_ + static_cast<std::string::size_type>(k)]);
                        if (h < 0) return faute("a \\u escape holds a character that is not hex");
                        v = v * 16 + h;
                    }
                    if (v > 0xFF) return faute("a \\u escape above \\u00ff, which stands for no byte");
                    p_ += 4;
                    s->push_back(static_cast<char>(static_cast<unsigned char>(v)));
                    break;
                }
                default: return faute(std::string("an unknown escape \\") + e);
            }
        }
    }
    // Called with the cursor on a digit or a '-', so the first read needs no bounds test. "-0" is
    // accepted and gives 0.
    bool nombre(long long* n) {
        const bool negatif = t_[p_] == '-';
        if (negatif) ++p_;
        if (p_ >= t_.size() || t_[p_] < '0' || t_[p_] > '9') return faute("a '-' without digits");
        // "0" alone passes, "007" does not.
        if (t_[p_] == '0' && p_ + 1 < t_.size() && t_[p_ + 1] >= '0' && t_[p_ + 1] <= '9')
            return faute("a number with a leading zero");
        unsigned long long v = 0;
        for (; p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9'; ++p_) {
            // Beyond 2^53 no value of the format goes: held there, never wrapped.
            v = v * 10 + static_cast<unsigned long long>(t_[p_] - '0');
            // Tested after each digit, so v is at most 2^53 before the next multiplication and
            // cannot overflow 64 bits. 9007199254740992 passes and 9007199254740993 is refused.
            if (v > (1ULL << 53)) return faute("a number too large");
        }
        // Without this test "1.5" would still fail, but in the caller and with a message about a
        // missing comma.
        if (p_ < t_.size() && (t_[p_] == '.' || t_[p_] == 'e' || t_[p_] == 'E'))
            return faute("a number that is not an integer");
        *n = negatif ? -static_cast<long long>(v) : static_cast<long long>(v);
        return true;
    }

    // A reference, not a copy: the line must outlive the parser.
    const std::string& t_;
    std::string::size_type p_ = 0;
    std::string pourquoi_;
};

// The checks of one line's members; the first fault is kept.
class Membres {
public:
    explicit Membres(const ValeurJson& v) : v_(v) {}
    const std::string& faute() const { return faute_; }

    // Null means that a fault was noted. With nul_permis the member returned may be a JSON null,
    // which the caller tells apart by its genre.
    const ValeurJson* exige(const char* cle, ValeurJson::Genre genre, bool nul_permis = false) {
        const ValeurJson* m = v_.cherche(cle);
        if (!m) return note(std::string("no \"") + cle + "\"");
        if (m->genre == ValeurJson::kNul && nul_permis) return m;
        if (m->genre != genre) return note(std::string("\"") + cle + "\" is not " + nom(genre));
        return m;
    }
    // An integer within [bas, haut]; 0 after a fault.
    long long entier(const char* cle, long long bas, long long haut) {
        // The 0 given after a fault may also be a valid value, so callers look at faute() before
        // they rely on the result. They may make several calls first, since the earliest fault is
        // the one kept.
        const ValeurJson* m = exige(cle, ValeurJson::kNombre);
        if (!m) return 0;
        if (m->nombre < bas || m->nombre > haut) {
            note(std::string("\"") + cle + "\" is " + std::to_string(m->nombre) + ", outside " + std::to_string(bas) +
                 " to " + std::to_string(haut));
            return 0;
        }
        return m->nombre;
    }
    // Returns null so that exige can note a fault and fail in one statement.
    const ValeurJson* note(const std::string& f) {
        if (faute_.empty()) faute_ = f;
        return nullptr;
    }

private:
    static const char* nom(ValeurJson::Genre g) {
        switch (g) {
            case ValeurJson::kNombre: return "an integer";
            case ValeurJson::kChaine: return "a string";
            case ValeurJson::kObjet: return "an object";
            default: return "of its kind";
        }
    }
    const ValeurJson& v_;
    std::string faute_;
};

// The range of a signed 32-bit slot, held in long long so that a parsed number is compared with it
// before being narrowed to long.
constexpr long long kMin32 = -2147483647LL - 1;
constexpr long long kMax32 = 2147483647LL;

// "0x" and 8 hex digits; false when it is not that.
bool lit_adresse(const std::string& s, long* v) {
    // The form is strict: exactly ten characters, a small 'x' and small hex digits, so
    // "0x0040A000" is refused because of its 'A'.
    if (s.size() != 10 || s[0] != '0' || s[1] != 'x') return false;
    unsigned long n = 0;
    for (std::size_t i = 2; i < s.size(); ++i) {
        const char c = s[i];
        const int h = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (h < 0) return false;
        // Eight digits make at most 32 bits, which an unsigned long holds, so n cannot wrap.
        n = n * 16 + static_cast<unsigned long>(h);
    }
    *v = static_cast<long>(n);
    return true;
}

// What a request carries besides its slots, as its selector's line says:
// its text (1002, 1009) or the bytes delivered (1026); the fault, or empty.
std::string lit_contenu(Membres& m, const Selecteur& s, RequeteSession* r) {
    // The slots and the answer must already be in r, because the lengths are checked against them;
    // lit_requete therefore calls this last.
    if (avec_texte(s)) {
        // A null text is allowed only for the NUL-terminated kind; a counted text must be a
        // string, even an empty one.
        const ValeurJson* t = m.exige("text", ValeurJson::kChaine, s.contenu == Contenu::TexteTermine);
        if (!t) return m.faute();
        r->avec_texte = true;
        r->texte_nul = t->genre == ValeurJson::kNul;
        r->texte = t->chaine;
        // A negative length counts as 0: with -1 in the slot the text must be empty.
        const long longueur = s.contenu == Contenu::TexteCompte ? r->emplacements[s.emplacement_longueur] : 0;
        if (s.contenu == Contenu::TexteCompte &&
            static_cast<long long>(r->texte.size()) != (longueur > 0 ? longueur : 0))
            return "\"text\" holds " + std::to_string(r->texte.size()) + " bytes, slot " +
                   std::to_string(s.emplacement_longueur) + " says " + std::to_string(longueur);
    } else if (s.contenu == Contenu::Tampon) {
        const ValeurJson* o = m.exige("bytes", ValeurJson::kChaine);
        if (!o) return m.faute();
        r->avec_octets = true;
        r->octets = o->chaine;
        // The recorder keeps the count within 0 and the capacity.
        const long long capacite = r->emplacements[s.emplacement_longueur];
        // An answer of 50 with a capacity of 20 expects 20 bytes, an answer of -3 expects none,
        // and a negative capacity expects none whatever the answer.
        long long attendu = r->reponse < 0 ? 0 : r->reponse;
        if (attendu > capacite) attendu = capacite < 0 ? 0 : capacite;
        if (static_cast<long long>(r->octets.size()) != attendu)
            return "\"bytes\" holds " + std::to_string(r->octets.size()) + " bytes, the answer " +
                   std::to_string(r->reponse) + " with capacity " + std::to_string(capacite) + " says " +
                   std::to_string(attendu);
    }
    return std::string();
}

// The last error after the call, which version 2 gives where it changed.
std::string lit_erreur(Membres& m, const ValeurJson& v, RequeteSession* r) {
    // No member means no change. avec_erreur keeps that case apart from an error that changed to
    // 0.
    if (!v.cherche("error")) return std::string();
    if (r->version < 2) return "\"error\" is not in version 1 of the format";
    r->avec_erreur = true;
    // The error is unsigned, so its range goes up to 2^32 - 1 and not to kMax32.
    r->erreur = static_cast<unsigned long>(m.entier("error", 0, 4294967295LL));
    return m.faute();
}

// A request line into r; the fault, or empty.
std::string lit_requete(const ValeurJson& v, RequeteSession* r) {
    Membres m(v);
    r->seq = static_cast<long>(m.entier("seq", 1, kMax32));
    // Checked but not stored: lit_ligne reads the number again and relies on this check to find it
    // there as an integer.
    m.entier("session", 1, kMax32);
    r->fil = m.entier("thread", 0, 1LL << 53);
    r->selecteur = static_cast<long>(m.entier("selector", kMin32, kMax32));
    // Stops before the lookup, because a missing selector would come out as 0 and be reported as a
    // selector that the library does not send.
    if (!m.faute().empty()) return m.faute();
    const Selecteur* s = cherche_selecteur(r->selecteur);
    if (!s) return "selector " + std::to_string(r->selecteur) + " is never sent by the library";
    if (const ValeurJson* e = m.exige("export", ValeurJson::kChaine, true)) r->nom_export = e->chaine;
    // slots is null after a fault, so it may be used only after the test of faute() two lines
    // below.
    const ValeurJson* slots = m.exige("slots", ValeurJson::kObjet, true);
    r->resultat = static_cast<long>(m.entier("result", kMin32, kMax32));
    if (!m.faute().empty()) return m.faute();
    r->avec_bloc = slots->genre == ValeurJson::kObjet;
    if (r->avec_bloc != s->avec_bloc)
        return "selector " + std::to_string(r->selecteur) +
               (s->avec_bloc ? " sends a block: \"slots\" cannot be null" : " sends no block: \"slots\" must be null");
    const std::string erreur = lit_erreur(m, v, r);
    // A request without a block ends here, with or without a fault: it has no slots, answer or
    // content to read.
    if (!erreur.empty() || !r->avec_bloc) return erreur;
    // Exactly four members, no key twice (the parser refuses that) and "1" to "4" all found below:
    // together these leave no room for an unknown slot.
    if (slots->membres.size() != 4) return "\"slots\" holds " + std::to_string(slots->membres.size()) + " slots, not 4";
    for (int k = 1; k <= 4; ++k) {
        const std::string cle = std::to_string(k);
        const ValeurJson* e = slots->cherche(cle.c_str());
        if (!e) return "\"slots\" has no \"" + cle + "\"";
        // The table decides the form of each slot: an address must be a hex string and the others
        // a plain integer. A number in an address slot is refused, and so is a string in the
        // others.
        if (emplacement_adresse(r->selecteur, k)) {
            if (e->genre != ValeurJson::kChaine || !lit_adresse(e->chaine, &r->emplacements[k]))
                return "slot " + cle + " of " + std::to_string(r->selecteur) +
                       " is an address: \"0x\" and 8 hex digits";
        } else if (e->genre != ValeurJson::kNombre || e->nombre < kMin32 || e->nombre > kMax32) {
            return "slot " + cle + " is not a 32-bit integer";
        } else {
            r->emplacements[k] = static_cast<long>(e->nombre);
        }
    }
    r->reponse = static_cast<long>(m.entier("answer", kMin32, kMax32));
    r->emplacement1 = static_cast<long>(m.entier("slot1", kMin32, kMax32));
    if (!m.faute().empty()) return m.faute();
    return lit_contenu(m, *s, r);
}

// What the lines of one recording (from its header on) have declared.
struct Enregistrement {
    // lit_entete sets ouvert and the end line sets fini; a new header clears fini again.
    bool ouvert = false, fini = false;
    int version = 1;
    // An index rather than a pointer, because Session::modules may move its elements as it grows.
    std::map<long long, std::size_t> sessions;  // its number -> index in Session::modules
    // Shared by all the sessions of a recording: a seq used by one module cannot come back in
    // another.
    std::map<long, long> seqs;                  // seq -> its line
};

// A header line: a new recording begins; the fault, or empty.
std::string lit_entete(const ValeurJson& v, Enregistrement* e) {
    Membres m(v);
    const ValeurJson* f = m.exige("format", ValeurJson::kChaine);
    if (f && f->chaine != "passerelle-session")
        return "\"format\" is \"" + f->chaine + "\", not \"passerelle-session\"";
    // The range is wide on purpose: version 3 gets the message about unknown versions below, not
    // one about a number out of bounds.
    const long long version = m.entier("version", 0, 1LL << 53);
    if (m.faute().empty() && version != 1 && version != 2)
        return "version " + std::to_string(version) +
               " of the session format is unknown (this simulator reads 1 and 2)";
    // The library and the time must be there as strings, but their values are not kept.
    m.exige("library", ValeurJson::kChaine);
    m.exige("time", ValeurJson::kChaine);
    if (!m.faute().empty()) return m.faute();
    *e = Enregistrement();
    // The assignment above dropped the sessions and seqs of the recording before, so one file may
    // hold several recordings that reuse the same numbers. Modules already in the Session stay.
    e->ouvert = true;
    e->version = static_cast<int>(version);
    return std::string();
}

// A session line: a module's session opens; the fault, or empty.
std::string lit_ouverture(const ValeurJson& v, long numero, Enregistrement* e, Session* session) {
    Membres m(v);
    const long long n = m.entier("session", 1, kMax32);
    const ValeurJson* nom = m.exige("module", ValeurJson::kChaine, true);
    const ValeurJson* base = m.exige("base", ValeurJson::kChaine);
    long adresse = 0;
    // The base is checked for its form only and not kept. base is used only when no fault was
    // noted, that is when exige found it.
    if (m.faute().empty() && !lit_adresse(base->chaine, &adresse)) m.note("\"base\" is not \"0x\" and 8 hex digits");
    if (!m.faute().empty()) return m.faute();
    if (e->sessions.count(n)) return "session " + std::to_string(n) + " is opened twice";
    SessionModule s;
    s.ligne = numero;
    s.numero = static_cast<long>(n);
    s.module = nom->chaine;
    // Taken before the push_back, the size is the index that the new module is about to get.
    e->sessions[n] = session->modules.size();
    session->modules.push_back(std::move(s));
    return std::string();
}

// One line; the fault, or empty.
std::string lit_ligne(const ValeurJson& v, long numero, Enregistrement* e, Session* session) {
    // A line's kind is told by the members it has, and the order of the tests counts. An end line
    // also has "seq" and a request also has "session", so "end" is looked for before "seq", and
    // "seq" before "session".
    Membres m(v);
    if (v.cherche("format")) return lit_entete(v, e);
    if (!e->ouvert) return "not a session: the first line is no header (\"format\": \"passerelle-session\")";
    if (e->fini) return "a line after the end line, before a new header";
    if (v.cherche("end")) {
        const ValeurJson* f = m.exige("end", ValeurJson::kChaine);
        m.entier("seq", 1, kMax32);
        if (!m.faute().empty()) return m.faute();
        if (f->chaine != "size bound") return "an end line of no known reason: \"" + f->chaine + "\"";
        // From here on only a header is accepted, which starts a new recording.
        e->fini = true;
        return std::string();
    }
    if (v.cherche("seq")) {
        RequeteSession r;
        r.ligne = numero;
        r.version = e->version;
        const std::string faute = lit_requete(v, &r);
        if (!faute.empty()) return faute;
        // cherche cannot give null here: lit_requete has already required "session" as an integer.
        const long long n = v.cherche("session")->nombre;
        auto s = e->sessions.find(n);
        if (s == e->sessions.end()) return "session " + std::to_string(n) + " has no session line before";
        auto deja = e->seqs.find(r.seq);
        if (deja != e->seqs.end())
            return "seq " + std::to_string(r.seq) + " is already on line " + std::to_string(deja->second);
        e->seqs[r.seq] = numero;
        // Requests are kept in the order of their lines for now; lit_session sorts them once the
        // whole file is read.
        session->modules[s->second].requetes.push_back(std::move(r));
        return std::string();
    }
    if (v.cherche("session")) return lit_ouverture(v, numero, e, session);
    return "a line of no kind of the format (header, session, request or end)";
}

}  // namespace

// The pointer leads into membres and holds only as long as this value is neither changed nor
// destroyed. A value that is not an object has no members to find, even an array.
const ValeurJson* ValeurJson::cherche(const char* cle) const {
    if (genre != kObjet) return nullptr;
    for (const auto& m : membres)
        if (m.first == cle) return &m.second;
    return nullptr;
}

bool lit_objet_json(const std::string& ligne, ValeurJson* valeur, std::string* pourquoi) {
    Analyseur a(ligne);
    *valeur = ValeurJson();
    // The parser would take any JSON value, such as 42, so the opening brace is required first.
    std::string::size_type debut = ligne.find_first_not_of(" \t");
    if (debut == std::string::npos || ligne[debut] != '{') {
        *pourquoi = debut == std::string::npos ? "an empty line" : "not a JSON object";
        return false;
    }
    // fin() runs only after a whole value; whichever of the two fails has left its reason in the
    // parser.
    if (!a.valeur(valeur, 0) || !a.fin()) {
        *pourquoi = a.pourquoi();
        return false;
    }
    return true;
}

// Stops at the first fault, named as file:line, and *session may then hold the lines read before
// it.
bool lit_session(const std::string& contenu, const std::string& fichier, Session* session, std::string* erreur) {
    *session = Session();
    Enregistrement e;
    long numero = 0;
    for (std::string::size_type p = 0; p < contenu.size();) {
        std::string::size_type fin = contenu.find('\n', p);
        const bool entiere = fin != std::string::npos;
        if (!entiere) fin = contenu.size();
        std::string ligne = contenu.substr(p, fin - p);
        // After a last line without a newline p reaches the size and the loop ends. A file that
        // ends with a newline gives no extra empty line, whereas an empty line in the middle is a
        // fault.
        p = entiere ? fin + 1 : fin;
        ++numero;
        // Takes lines that end in CR LF; only one '\r' is removed.
        if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
        ValeurJson v;
        std::string pourquoi;
        // Only a line that does not parse may be left out at the end: a last line without a
        // newline that is whole goes through lit_ligne like the others.
        if (!lit_objet_json(ligne, &v, &pourquoi)) {
            // A last line cut short, as a crash of the host leaves it, and
            // the zeros past it that the recorder's window leaves (no byte
            // of them is a newline): left out.
            if (!entiere && e.ouvert) break;
            *erreur = fichier + ":" + std::to_string(numero) + ": " + pourquoi;
            return false;
        }
        pourquoi = lit_ligne(v, numero, &e, session);
        if (!pourquoi.empty()) {
            *erreur = fichier + ":" + std::to_string(numero) + ": " + pourquoi;
            return false;
        }
    }
    // Reached only with empty content: otherwise the first line has either opened a recording or
    // already returned a fault.
    if (!e.ouvert) {
        *erreur = fichier + ":1: not a session: the file is empty";
        return false;
    }
    // A module belongs to one recording, where no seq comes twice, so the order is fully settled
    // by seq.
    for (SessionModule& m : session->modules)
        std::stable_sort(m.requetes.begin(), m.requetes.end(),
                         [](const RequeteSession& a, const RequeteSession& b) { return a.seq < b.seq; });
    return true;
}

// Reads in blocks and checks both limits on each before keeping it, so an oversized file or line
// is refused without being loaded whole. After a fault *contenu may hold the earlier blocks.
bool lit_lignes(const std::string& chemin, std::string* contenu, std::string* erreur, std::size_t ligne_maximale) {
    // Binary mode keeps each '\r' and makes the sizes those of the file itself.
    std::ifstream f(chemin, std::ios::binary);
    if (!f) {
        *erreur = "cannot read " + chemin;
        return false;
    }
    contenu->clear();
    long numero = 1;
    std::size_t ligne = 0;  // bytes of the line under way
    char tampon[65536];
    for (;;) {
        f.read(tampon, sizeof tampon);
        // The last block is usually short and puts the stream in a failed state, yet its bytes
        // count: gcount gives them, and the next read gives 0 and ends the loop.
        const std::size_t n = static_cast<std::size_t>(f.gcount());
        if (n == 0) break;
        // Checked in a wider type before anything is kept.
        if (static_cast<unsigned long long>(contenu->size()) + n > kFichierMaximal) {
            *erreur = chemin + ": larger than " + std::to_string(kFichierMaximal) + " bytes";
            return false;
        }
        // numero and ligne live outside the block loop, so a line that spans two blocks is counted
        // whole. A line of exactly ligne_maximale bytes passes; its newline is not counted, but a
        // '\r' is.
        for (std::size_t i = 0; i < n; ++i) {
            if (tampon[i] == '\n') {
                ++numero;
                ligne = 0;
            } else if (++ligne > ligne_maximale) {
                *erreur = chemin + ":" + std::to_string(numero) + ": a line longer than " +
                          std::to_string(ligne_maximale) + " bytes";
                return false;
            }
        }
        contenu->append(tampon, n);
    }
    return true;
}

bool lit_fichier_session(const std::string& chemin, Session* session, std::string* erreur, const std::string& nom) {
    // chemin is what gets opened; dit is the name that lit_session puts in its messages.
    const std::string& dit = nom.empty() ? chemin : nom;
    std::string contenu;
    if (!lit_lignes(chemin, &contenu, erreur)) {
        // 12 is the length of "cannot read ", the start of lit_lignes's message for a file that
        // does not open. Changing that text there means changing it here; the faults of size pass
        // through as they are.
        if (erreur->compare(0, 12, "cannot read ") == 0) *erreur = "cannot read the session " + dit;
        return false;
    }
    return lit_session(contenu, dit, session, erreur);
}

}  // namespace passerelle_hote
