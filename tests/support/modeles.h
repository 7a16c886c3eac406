// Reference models of the library's algorithms, written step by step from
// their definitions, for the model tests and the fuzz targets to compare
// the library against. They work on plain byte strings and vectors, with
// 64-bit arithmetic where a sum could wrap, and allocate freely.
#ifndef PASSERELLE_TEST_MODELES_H
#define PASSERELLE_TEST_MODELES_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace modeles {

// ---------------------------------------------------------------------------
// Munger

struct ResultatMunger {
    long resultat;
    std::string donnees;  // the handle's data afterwards
};

// `cherche` and `remplace` null stand for null addresses; otherwise they hold
// at least as many bytes as their lengths, taken as they were before the call
// (search bytes inside the handle itself are read before anything changes).
// `redimension_accordee` tells whether the resize is granted (a refused one
// leaves the data as it was, except that a resize to the same size cannot
// fail the call).
inline ResultatMunger Munger(const std::string& donnees, long off, const std::string* cherche, long lg_cherche,
                             const std::string* remplace, long lg_remplace, bool redimension_accordee = true) {
    const int64_t taille = static_cast<int64_t>(donnees.size());
    const ResultatMunger echec{-1, donnees};
    if (off < 0 || off > taille) return echec;
    // A negative length given with an address is refused.
    if ((cherche && lg_cherche < 0) || (remplace && lg_remplace < 0)) return echec;
    int64_t depart = off, longueur = lg_cherche;
    if (cherche) {
        if (depart + longueur > taille) return echec;
        int64_t q = depart;
        for (; q + longueur <= taille; ++q) {
            if (donnees.compare(static_cast<size_t>(q), static_cast<size_t>(longueur), *cherche, 0,
                                static_cast<size_t>(longueur)) == 0)
                break;
        }
        if (q + longueur > taille) return echec;
        depart = q;
    } else {
        if (longueur < 0) longueur = taille - depart;
        if (depart + longueur > taille) return echec;
    }
    if (!remplace)
        return {static_cast<long>(static_cast<uint32_t>(depart) + static_cast<uint32_t>(lg_remplace)), donnees};
    const int64_t delta = lg_remplace - longueur;
    if (delta != 0 && !redimension_accordee) return echec;
    std::string apres = donnees;
    apres.replace(static_cast<size_t>(depart), static_cast<size_t>(longueur), *remplace, 0,
                  static_cast<size_t>(lg_remplace));
    return {static_cast<long>(depart + lg_remplace), apres};
}

// ---------------------------------------------------------------------------
// Indexed list: the handle's bytes, header included.

class Liste {
public:
    // `accorde` is asked at each resize that reaches the platform: true when
    // it is granted. A size that no long holds never reaches it.
    using Accord = std::function<bool()>;

    Liste(short taille_element, long capacite) {
        const long taille =
            static_cast<long>(8u + static_cast<uint32_t>(taille_element) * static_cast<uint32_t>(capacite));
        if (taille < 8) return;
        valide_ = true;
        octets_.assign(static_cast<size_t>(taille), '\0');
        EcritNombre(0);
        std::memcpy(&octets_[4], &taille_element, 2);
        const short increment = 5;
        std::memcpy(&octets_[6], &increment, 2);
    }

    bool Valide() const { return valide_; }
    const std::string& Octets() const { return octets_; }
    long Nombre() const {
        int32_t n;
        std::memcpy(&n, octets_.data(), 4);
        return n;
    }
    short TailleElement() const {
        short s;
        std::memcpy(&s, &octets_[4], 2);
        return s;
    }
    short Increment() const {
        short s;
        std::memcpy(&s, &octets_[6], 2);
        return s;
    }
    int64_t Utilisee() const { return 8 + int64_t{Nombre()} * TailleElement(); }
    int64_t Pas() const {
        const long seizieme = Nombre() / 16;
        return seizieme > Increment() ? seizieme : Increment();
    }

    void AjusteIncrement(short increment) { std::memcpy(&octets_[6], &increment, 2); }

    void AjouteNo(const std::string& element, long k, const Accord& accorde = Tout) {
        const long avant = Nombre();
        const int64_t u = Utilisee();
        const int64_t s = TailleElement();
        if (Taille() <= u) {
            Redimensionne(u + Pas() * s, accorde);
            if (Taille() <= u) Redimensionne(u + s, accorde);
            if (Taille() <= u) return;
        }
        EcritNombre(avant + 1);
        const size_t place = static_cast<size_t>(8 + int64_t{k} * s);
        if (k < avant)
            std::memmove(&octets_[place + static_cast<size_t>(s)], &octets_[place],
                         static_cast<size_t>((avant - k) * s));
        std::memcpy(&octets_[place], element.data(), static_cast<size_t>(s));
    }

    void Ajoute(const std::string& element, const Accord& accorde = Tout) { AjouteNo(element, Nombre(), accorde); }

    void Retire(long k, const Accord& accorde = Tout) {
        const int64_t pas = Pas();
        const int64_t s = TailleElement();
        EcritNombre(Nombre() - 1);
        const int64_t u = Utilisee();
        const size_t place = static_cast<size_t>(8 + int64_t{k} * s);
        std::memmove(&octets_[place], &octets_[place + static_cast<size_t>(s)],
                     static_cast<size_t>((Nombre() - k) * s));
        if (Taille() > u + 2 * pas * s) Redimensionne(u + pas * s, accorde);
    }

    void Ajuste(const Accord& accorde = Tout) { Redimensionne(Utilisee(), accorde); }

    // The elements sorted in place by the quicksort's model (below); the
    // spare room stays.
    void Trie(const std::function<int(const std::string&, const std::string&)>& compare);

    // The index an ordered addition returns; adds when no equal is present.
    template <typename Comparaison>
    long AjouteOrdonne(const std::string& element, Comparaison&& compare, const Accord& accorde = Tout) {
        long index = 0;
        if (!TrouveOrdonne(element, compare, &index, nullptr)) AjouteNo(element, index, accorde);
        return index;
    }

    // Bisection; `sondes` receives the index of each element compared.
    template <typename Comparaison>
    bool TrouveOrdonne(const std::string& cle, Comparaison&& compare, long* index, std::vector<long>* sondes) const {
        long lo = 0, hi = Nombre();
        const size_t s = static_cast<size_t>(TailleElement());
        while (lo < hi) {
            const long m = static_cast<long>((int64_t{lo} + hi) / 2);
            if (sondes) sondes->push_back(m);
            const std::string e = octets_.substr(8 + static_cast<size_t>(m) * s, s);
            const int r = compare(cle, e);
            if (r == 0) {
                if (index) *index = m;
                return true;
            }
            if (r < 0)
                hi = m;
            else
                lo = m + 1;
        }
        if (index) *index = lo;
        return false;
    }

    int64_t Taille() const { return static_cast<int64_t>(octets_.size()); }

private:
    static bool Tout() { return true; }

    void EcritNombre(long n) {
        const int32_t v = static_cast<int32_t>(n);
        std::memcpy(&octets_[0], &v, 4);
    }

    // A resize as the library's checked one makes it: a size no long holds
    // is refused without a platform call; a negative one reaches the
    // platform and is refused; growth fills with zeros.
    void Redimensionne(int64_t taille, const Accord& accorde) {
        if (taille < INT32_MIN || taille > INT32_MAX) return;
        const bool accordee = accorde();
        if (taille < 0 || !accordee) return;
        octets_.resize(static_cast<size_t>(taille), '\0');
    }

    bool valide_ = false;
    std::string octets_;
};

// ---------------------------------------------------------------------------
// Quicksort: the comparisons and exchanges, in order, on element indices.

struct Evenement {
    char genre;  // 'C' a comparison, 'X' an exchange
    long a, b;
    bool operator==(const Evenement& e) const { return genre == e.genre && a == e.a && b == e.b; }
};

inline std::ostream& operator<<(std::ostream& os, const Evenement& e) {
    return os << e.genre << "(" << e.a << ", " << e.b << ")";
}

class Tri {
public:
    // `compare` receives two element indices' current bytes.
    using Comparaison = std::function<int(const std::string&, const std::string&)>;

    Tri(std::string octets, long taille_element, Comparaison compare)
        : octets_(std::move(octets)), s_(static_cast<size_t>(taille_element)), compare_(std::move(compare)) {}

    void Trie(long n) { Intervalle(0, n); }

    const std::string& Octets() const { return octets_; }
    const std::vector<Evenement>& Evenements() const { return evenements_; }

private:
    int C(long i, long j) {
        evenements_.push_back({'C', i, j});
        return compare_(Element(i), Element(j));
    }
    void X(long i, long j) {
        evenements_.push_back({'X', i, j});
        if (i == j) return;
        for (size_t k = 0; k < s_; ++k)
            std::swap(octets_[static_cast<size_t>(i) * s_ + k], octets_[static_cast<size_t>(j) * s_ + k]);
    }
    std::string Element(long i) const { return octets_.substr(static_cast<size_t>(i) * s_, s_); }

    void Intervalle(long L, long H) {
        while (H - L >= 2) {
            if (C(L, H - 1) > 0) X(L, H - 1);
            if (H - L == 2) return;
            const long m = static_cast<long>((int64_t{L} + H) / 2);
            if (C(L, m) > 0)
                X(L, m);
            else if (C(m, H - 1) > 0)
                X(m, H - 1);
            if (H - L == 3) return;
            long i = L, j = H - 1;
            for (;;) {
                for (;;) {
                    ++i;
                    if (i >= H) break;
                    if (i == m) continue;
                    if (C(i, m) > 0) break;
                }
                for (;;) {
                    --j;
                    if (j < L) break;
                    if (j == m) continue;
                    if (C(j, m) < 0) break;
                }
                if (i <= j)
                    X(i, j);
                else
                    break;
            }
            if (j <= L) {
                if (i < m) {
                    X(i, m);
                    ++i;
                }
                L = i;
            } else if (i >= H - 1) {
                if (m < j) {
                    X(j, m);
                    --j;
                }
                H = j + 1;
            } else if (H - i > j - L) {
                Intervalle(L, j + 1);
                L = i;
            } else {
                Intervalle(i, H);
                H = j + 1;
            }
        }
    }

    std::string octets_;
    size_t s_;
    Comparaison compare_;
    std::vector<Evenement> evenements_;
};

inline void Liste::Trie(const Tri::Comparaison& compare) {
    const size_t elements = static_cast<size_t>(Utilisee() - 8);
    Tri tri(octets_.substr(8, elements), TailleElement(), compare);
    tri.Trie(Nombre());
    octets_.replace(8, elements, tri.Octets());
}

// ---------------------------------------------------------------------------
// Decimal conversion

// The value of decimal text, from its rule rather than a digit loop: at most
// one sign in the first byte, then the run of digits that follows; the
// digits' value modulo 2^32 is the sum of each digit times its power of ten
// modulo 2^32 (10^32 is a multiple of 2^32, so only the last 32 digits
// weigh), negated modulo 2^32 after a '-', read as a signed 32-bit number.
inline long ChaineVersNombre(const std::string& texte) {
    const bool signe = !texte.empty() && (texte[0] == '-' || texte[0] == '+');
    const size_t debut = signe ? 1 : 0;
    const size_t fin = texte.find_first_not_of("0123456789", debut);
    const size_t dernier = fin == std::string::npos ? texte.size() : fin;
    uint32_t valeur = 0;
    uint32_t poids = 1;
    for (size_t i = dernier; i > debut && poids != 0; --i) {
        valeur += static_cast<uint32_t>(texte[i - 1] - '0') * poids;
        poids *= 10u;
    }
    if (signe && texte[0] == '-') valeur = 0u - valeur;
    return static_cast<long>(static_cast<int32_t>(valeur));
}

// The text of a value: '-' before a negative one, then the magnitude (the
// negation read as an unsigned 32-bit number) in decimal, no leading zeros.
inline std::string NombreVersChaine(long valeur) {
    const uint32_t motif = static_cast<uint32_t>(valeur);
    const uint32_t grandeur = valeur < 0 ? 0u - motif : motif;
    return (valeur < 0 ? "-" : "") + std::to_string(grandeur);
}

}  // namespace modeles

#endif
