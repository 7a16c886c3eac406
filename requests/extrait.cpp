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

unsigned char* CExtrait::Donne(long position, long nombre) {
    // In 64 bits, so that no sum wraps; a negative count covers no byte, and
    // the address handed out never lies past the window's end.
    const int64_t p = position, debut = Debut, fin = debut + Longueur;
    const int64_t n = nombre > 0 ? nombre : 0;
    if (debut <= p && p + n <= fin) return Tampon ? Tampon + (p - debut) : nullptr;

    // A miss. The buffer grows to exactly the count asked for (at least the
    // initial size when the reader holds none). The old buffer goes first,
    // then the new one is asked for, so that the two are never held at once;
    // when it is refused the reader holds no buffer, as after a refused
    // construction, and the read fails without calling the host.
    if (!Tampon || Capacite < nombre) {
        long taille = Capacite < nombre ? nombre : Capacite;
        if (!Tampon && taille < kCapaciteInitiale) taille = kCapaciteInitiale;
        if (Tampon) DisposPtr_x(reinterpret_cast<char*>(Tampon));
        Tampon = nullptr;
        Capacite = 0;
        Longueur = 0;
        Tampon = reinterpret_cast<unsigned char*>(NewPtr_x(taille));
        if (!Tampon) return nullptr;
        Capacite = taille;
    }

    passerelle::Requete requete;
    requete.Mot32(1, position)
        .Adresse(2, Tampon)
        .Mot32(3, Capacite)
        .Envoie(Parametres, PASSERELLE_SELECTEUR_DONNE_TEXTE);
    // A count outside 0..Capacite is taken to its nearest bound, so that the
    // window never reaches past the buffer.
    long livre = requete.Reponse32();
    Debut = position;
    Longueur = livre < 0 ? 0 : (livre > Capacite ? Capacite : livre);
    return Tampon;
}

unsigned char CExtrait::DonneCar(long position) {
    const unsigned char* octet = Donne(position, 1);
    return octet ? *octet : 0;
}
