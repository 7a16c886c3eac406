// The text window reader: a buffer that holds a window of the host's text,
// refilled with one request (1026) whenever a read falls outside it.
#include "requests/appel_hote.h"

#include <cstddef>
#include <cstdint>

static_assert(sizeof(CExtrait) == 20, "CExtrait is five 32-bit fields");
static_assert(offsetof(CExtrait, Parametres) == 0 && offsetof(CExtrait, Debut) == 4 &&
                  offsetof(CExtrait, Longueur) == 8 && offsetof(CExtrait, Capacite) == 12 &&
                  offsetof(CExtrait, Tampon) == 16,
              "CExtrait's fields keep their order");

namespace {

constexpr long kCapaciteInitiale = 4096;

}  // namespace

CExtrait::CExtrait(TParametres** parametres)
    : Parametres(parametres), Debut(0), Longueur(0), Capacite(kCapaciteInitiale), Tampon(nullptr) {
    Tampon = reinterpret_cast<unsigned char*>(NewPtr_x(kCapaciteInitiale));
    if (!Tampon) Capacite = 0;  // no buffer: every read fails until one can be had
}

CExtrait::~CExtrait() {
    if (Tampon) DisposPtr_x(reinterpret_cast<char*>(Tampon));
}

namespace {

// The position's offset in the window when the window holds the n bytes from
// it (n >= 0), or -1. Exactly the test Debut <= position and
// position + n <= Debut + Longueur, made in 32 bits without a sum that could
// wrap: once position >= Debut their difference fits an unsigned 32-bit
// value, and n <= Longueur leaves Longueur - n a long of its own.
inline long Decalage(const CExtrait& lecteur, long position, long n) {
    if (position < lecteur.Debut || n > lecteur.Longueur) return -1;
    const uint32_t decalage = static_cast<uint32_t>(position) - static_cast<uint32_t>(lecteur.Debut);
    if (decalage > static_cast<uint32_t>(lecteur.Longueur - n)) return -1;
    return static_cast<long>(decalage);
}

// A miss: a refill at the position, after the buffer has grown when the read
// asks for more than it holds. Out of line, so that a hit builds no frame.
__attribute__((noinline)) unsigned char* Recharge(CExtrait& lecteur, long position, long nombre) {
    // The buffer grows to exactly the count asked for (at least the
    // initial size when the reader holds none). The old buffer goes first,
    // then the new one is asked for, so that the two are never held at once;
    // when it is refused the reader holds no buffer, as after a refused
    // construction, and the read fails without calling the host.
    if (!lecteur.Tampon || lecteur.Capacite < nombre) {
        long taille = lecteur.Capacite < nombre ? nombre : lecteur.Capacite;
        if (!lecteur.Tampon && taille < kCapaciteInitiale) taille = kCapaciteInitiale;
        if (lecteur.Tampon) DisposPtr_x(reinterpret_cast<char*>(lecteur.Tampon));
        lecteur.Tampon = nullptr;
        lecteur.Capacite = 0;
        lecteur.Longueur = 0;
        lecteur.Tampon = reinterpret_cast<unsigned char*>(NewPtr_x(taille));
        if (!lecteur.Tampon) return nullptr;
        lecteur.Capacite = taille;
    }

    passerelle::Requete requete;
    requete.Mot32(1, position)
        .Adresse(2, lecteur.Tampon)
        .Mot32(3, lecteur.Capacite)
        .Envoie(lecteur.Parametres, PASSERELLE_SELECTEUR_DONNE_TEXTE);
    // A count outside 0..Capacite is taken to its nearest bound, so that the
    // window never reaches past the buffer.
    long livre = requete.Reponse32();
    lecteur.Debut = position;
    lecteur.Longueur = livre < 0 ? 0 : (livre > lecteur.Capacite ? lecteur.Capacite : livre);
    return lecteur.Tampon;
}

// DonneCar's miss, whose call ends DonneCar so that its hit saves nothing.
__attribute__((noinline)) unsigned char RechargeCar(CExtrait& lecteur, long position) {
    const unsigned char* octet = Recharge(lecteur, position, 1);
    return octet ? *octet : 0;
}

}  // namespace

unsigned char* CExtrait::Donne(long position, long nombre) {
    // A negative count covers no byte. A hit in a reader without a buffer
    // (its window is then empty) can only be of 0 bytes at its start, and
    // gives null + 0: null.
    const long decalage = Decalage(*this, position, nombre > 0 ? nombre : 0);
    if (decalage >= 0) return Tampon + decalage;
    return Recharge(*this, position, nombre);
}

unsigned char CExtrait::DonneCar(long position) {
    // The hit test of one byte, here rather than through Donne: a window
    // that holds a byte has a buffer.
    const long decalage = Decalage(*this, position, 1);
    if (decalage >= 0) return Tampon[decalage];
    return RechargeCar(*this, position);
}
