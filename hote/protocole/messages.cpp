// The messages' encoders and decoders, side by side.
#include "messages.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace passerelle_hote {

namespace {

// The lowest byte goes first whatever the machine's own order: 300 is written as 44, 1, 0, 0. Only
// the low 32 bits of n go out, which is why champ refuses a larger n before it calls this.
void longueur_en(std::size_t n, char* e) {
    for (int i = 0; i < 4; ++i) e[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
}

// Appends one field to a buffer of the caller's; false when it does not fit.
bool champ(const char* octets, std::size_t n, char* tampon, std::size_t taille, std::size_t* ecrits) {
    // The order of the tests keeps the subtractions from wrapping, as long as *ecrits is at most
    // taille: the 4 bytes of the length are taken off only once they are known to be there. With
    // 10 bytes left a field of 6 fits and one of 7 does not. A refusal writes nothing and leaves
    // *ecrits as it was.
    if (n > 0xFFFFFFFFu || taille - *ecrits < 4 || taille - *ecrits - 4 < n) return false;
    longueur_en(n, tampon + *ecrits);
    std::memcpy(tampon + *ecrits + 4, octets, n);
    *ecrits += 4 + n;
    return true;
}

}  // namespace

Encodeur& Encodeur::texte(const char* octets, std::size_t n) {
    char e[4];
    longueur_en(n, e);
    octets_.append(e, 4);
    octets_.append(octets, n);
    return *this;
}

Encodeur& Encodeur::nombre(long long n) { return texte(std::to_string(n)); }

// A failed read leaves p_ and *t alone and clears bon_, so the reads after it and fini() fail too.
bool Decodeur::texte(std::string* t) {
    if (!bon_ || fin_ - p_ < 4) return bon_ = false;
    std::size_t n = 0;
    // The detour through unsigned char matters: a plain char of 0x80 or more may be negative, and
    // its sign would fill the higher bits of n.
    for (int i = 0; i < 4; ++i) n |= static_cast<std::size_t>(static_cast<unsigned char>(p_[i])) << (8 * i);
    // The length is compared with what is left before p_ moves, since it comes from the frame and
    // may claim more than the frame holds.
    if (static_cast<std::size_t>(fin_ - p_ - 4) < n) return bon_ = false;
    t->assign(p_ + 4, n);
    p_ += 4 + n;
    return true;
}

bool Decodeur::nombre(long long* n) {
    std::string t;
    if (!texte(&t)) return false;
    // Decimal digits with an optional sign, nothing else.
    const std::size_t debut = !t.empty() && t[0] == '-' ? 1 : 0;
    // 20 characters are enough for the longest value, "-9223372036854775808". strtoll alone would
    // skip leading blanks, take a '+' and stop quietly at the first other character, so all of
    // that is refused here.
    if (t.size() == debut || t.size() > 20 || t.find_first_not_of("0123456789", debut) != std::string::npos)
        return bon_ = false;
    // strtoll tells an overflow through errno and does not clear it on success. Twenty nines pass
    // the length test above and are refused by this one.
    errno = 0;
    *n = std::strtoll(t.c_str(), nullptr, 10);
    return errno == 0 || (bon_ = false);
}

bool Decodeur::nombre(long* n) {
    long long v = 0;
    if (!nombre(&v)) return false;
    // This bites where long has 32 bits: 2147483648 is refused there instead of being cut.
    if (v < LONG_MIN || v > LONG_MAX) return bon_ = false;
    *n = static_cast<long>(v);
    return true;
}

bool Decodeur::nombre(std::uint64_t* n) {
    long long v = 0;
    if (!nombre(&v)) return false;
    // Without this test -1 would turn into the largest 64-bit value.
    if (v < 0) return bon_ = false;
    *n = static_cast<std::uint64_t>(v);
    return true;
}

// octets() refers into the temporary Encodeur; the returned string is copied from it before the
// temporary goes at the end of the statement.
std::string encode(const MessageLigne& m) { return Encodeur().texte(m.ligne).octets(); }
// The reads follow the encoder's order and stop at the first that fails, so *m may be partly
// filled when this returns false. fini() refuses bytes left over after the last field.
bool decode(const std::string& octets, MessageLigne* m) {
    Decodeur d(octets);
    return d.texte(&m->ligne) && d.fini();
}

// 0 cannot be mistaken for a written line: even an empty one takes the 4 bytes of its length.
std::size_t encode_ligne(const char* ligne, char* tampon, std::size_t taille) {
    std::size_t ecrits = 0;
    return champ(ligne, std::strlen(ligne), tampon, taille, &ecrits) ? ecrits : 0;
}

std::string encode(const MessageViolation& m) {
    return Encodeur().nombre(m.numero).texte(m.violation).texte(m.ligne).octets();
}
bool decode(const std::string& octets, MessageViolation* m) {
    Decodeur d(octets);
    return d.nombre(&m->numero) && d.texte(&m->violation) && d.texte(&m->ligne) && d.fini();
}

// The number is formatted into an array on the stack, where 24 bytes hold a 64-bit long with its
// sign and the final NUL. When a later field does not fit, the earlier ones are already in tampon,
// but the 0 returned tells the caller to ignore them.
std::size_t encode_lieu(const char* quoi, const char* ou, long apres, char* tampon, std::size_t taille) {
    char nombre[24];
    const int n = std::snprintf(nombre, sizeof nombre, "%ld", apres);
    std::size_t ecrits = 0;
    if (n <= 0 || !champ(quoi, std::strlen(quoi), tampon, taille, &ecrits) ||
        !champ(ou, std::strlen(ou), tampon, taille, &ecrits) ||
        !champ(nombre, static_cast<std::size_t>(n), tampon, taille, &ecrits))
        return 0;
    return ecrits;
}
bool decode(const std::string& octets, MessageLieu* m) {
    Decodeur d(octets);
    return d.texte(&m->quoi) && d.texte(&m->ou) && d.nombre(&m->apres) && d.fini();
}

std::string encode(const MessageNombre& m) { return Encodeur().nombre(m.valeur).octets(); }
bool decode(const std::string& octets, MessageNombre* m) {
    Decodeur d(octets);
    return d.nombre(&m->valeur) && d.fini();
}

std::string encode(const MessageInutilisee& m) { return Encodeur().nombre(m.ligne).nombre(m.selecteur).octets(); }
bool decode(const std::string& octets, MessageInutilisee* m) {
    Decodeur d(octets);
    return d.nombre(&m->ligne) && d.nombre(&m->selecteur) && d.fini();
}

std::string encode(const MessageBloc& m) {
    return Encodeur().texte(m.genre).nombre(m.taille).texte(m.fabrique).texte(m.appelant).nombre(m.apres).octets();
}
bool decode(const std::string& octets, MessageBloc* m) {
    Decodeur d(octets);
    return d.texte(&m->genre) && d.nombre(&m->taille) && d.texte(&m->fabrique) && d.texte(&m->appelant) &&
           d.nombre(&m->apres) && d.fini();
}

std::string encode(const MessageEtat& m) { return Encodeur().texte(m.quoi).texte(m.avant).texte(m.apres).octets(); }
bool decode(const std::string& octets, MessageEtat* m) {
    Decodeur d(octets);
    return d.texte(&m->quoi) && d.texte(&m->avant) && d.texte(&m->apres) && d.fini();
}

std::string encode(const MessageFinTour& m) {
    return Encodeur().nombre(m.tour).nombre(m.resultat).nombre(m.objets).nombre(m.octets).octets();
}
bool decode(const std::string& octets, MessageFinTour* m) {
    Decodeur d(octets);
    return d.nombre(&m->tour) && d.nombre(&m->resultat) && d.nombre(&m->objets) && d.nombre(&m->octets) && d.fini();
}

std::string encode(const MessageEcart& m) { return Encodeur().texte(m.ecart).texte(m.ligne).octets(); }
bool decode(const std::string& octets, MessageEcart* m) {
    Decodeur d(octets);
    return d.texte(&m->ecart) && d.texte(&m->ligne) && d.fini();
}

std::string encode(const MessageFin& m) {
    return Encodeur()
        .nombre(m.resultat)
        .nombre(m.objets)
        .nombre(m.octets)
        .nombre(static_cast<long long>(m.taille_texte))
        .octets();
}
// The type of each member picks the overload of nombre: the first three must fit a long, the
// text's size must not be negative.
bool decode(const std::string& octets, MessageFin* m) {
    Decodeur d(octets);
    return d.nombre(&m->resultat) && d.nombre(&m->objets) && d.nombre(&m->octets) && d.nombre(&m->taille_texte) &&
           d.fini();
}

}  // namespace passerelle_hote
