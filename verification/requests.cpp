// The checking wrappers of the host requests and of the text window reader:
// each request needs a host handle that leads to a block with a callback in
// slot 9. A request without one sends nothing and answers 0, as a host that
// writes nothing would.
#include "extrait_interne.h"
#include "verification/interne.h"
#include "verification/registre.h"

using passerelle::verification::Appel;
using passerelle::verification::Hote;
using passerelle::verification::Plage;
using passerelle::verification::Texte;

void EffaceBlocParametres(TParametres* bloc) {
    PASSERELLE_APPEL("EffaceBlocParametres");
    if (!Plage(appel, "argument 1 (the block)", bloc, sizeof(TParametres))) return;
    passerelle_impl_EffaceBlocParametres(bloc);
}

void InsereTexteDirect_x(TParametres** hote, char* texte, long longueur) {
    PASSERELLE_APPEL("InsereTexteDirect_x");
    // The host reads as many bytes as the length says.
    if (Hote(appel, hote) && Plage(appel, "arguments 2 and 3 (the text and its length)", texte, longueur))
        passerelle_impl_InsereTexteDirect_x(hote, texte, longueur);
}

void EnleveEscapeDuTexte_x(TParametres** hote) {
    PASSERELLE_APPEL("EnleveEscapeDuTexte_x");
    if (Hote(appel, hote)) passerelle_impl_EnleveEscapeDuTexte_x(hote);
}

unsigned short ChangeAspect_x(TParametres** hote, long valeur) {
    PASSERELLE_APPEL("ChangeAspect_x");
    return Hote(appel, hote) ? passerelle_impl_ChangeAspect_x(hote, valeur) : 0;
}

void ChangeLimite_x(TParametres** hote, long valeur) {
    PASSERELLE_APPEL("ChangeLimite_x");
    if (Hote(appel, hote)) passerelle_impl_ChangeLimite_x(hote, valeur);
}

short Alerte_xx(TParametres** hote, short valeur, char* texte) {
    PASSERELLE_APPEL("Alerte_xx");
    if (!Hote(appel, hote)) return 0;
    // The host reads the text to its NUL.
    if (texte && !Texte(appel, "argument 3 (the text)", texte)) return 0;
    return passerelle_impl_Alerte_xx(hote, valeur, texte);
}

void AlloueBlocMemoireInitiale_x(TParametres** hote, long valeur) {
    PASSERELLE_APPEL("AlloueBlocMemoireInitiale_x");
    if (Hote(appel, hote)) passerelle_impl_AlloueBlocMemoireInitiale_x(hote, valeur);
}

extern "C" {

long AjouteElementTexte_x(TParametres** hote, short emplacement1, long emplacement2, long emplacement3) {
    PASSERELLE_APPEL("AjouteElementTexte_x");
    return Hote(appel, hote) ? passerelle_impl_AjouteElementTexte_x(hote, emplacement1, emplacement2, emplacement3) : 0;
}

long AjouteElementIndestructible_x(TParametres** hote, short emplacement1, short emplacement2, long emplacement3,
                                   long emplacement4) {
    PASSERELLE_APPEL("AjouteElementIndestructible_x");
    return Hote(appel, hote) ? passerelle_impl_AjouteElementIndestructible_x(hote, emplacement1, emplacement2,
                                                                             emplacement3, emplacement4)
                             : 0;
}

long AjouteIdentificateurStory_x(TParametres** hote, short emplacement1, short emplacement2, long emplacement3) {
    PASSERELLE_APPEL("AjouteIdentificateurStory_x");
    return Hote(appel, hote)
               ? passerelle_impl_AjouteIdentificateurStory_x(hote, emplacement1, emplacement2, emplacement3)
               : 0;
}

long AjouteModificateurCaractere_x(TParametres** hote, char caractere, short emplacement2, long emplacement3,
                                   long emplacement4) {
    PASSERELLE_APPEL("AjouteModificateurCaractere_x");
    return Hote(appel, hote) ? passerelle_impl_AjouteModificateurCaractere_x(hote, caractere, emplacement2,
                                                                             emplacement3, emplacement4)
                             : 0;
}

long DonneDebutProchainBloc_x(TParametres** hote, long emplacement1, short emplacement2, long emplacement3) {
    PASSERELLE_APPEL("DonneDebutProchainBloc_x");
    return Hote(appel, hote) ? passerelle_impl_DonneDebutProchainBloc_x(hote, emplacement1, emplacement2, emplacement3)
                             : 0;
}

long RemplaceCaratere_x(TParametres** hote, long emplacement1, short emplacement2, short emplacement3,
                        short emplacement4) {
    PASSERELLE_APPEL("RemplaceCaratere_x");
    return Hote(appel, hote)
               ? passerelle_impl_RemplaceCaratere_x(hote, emplacement1, emplacement2, emplacement3, emplacement4)
               : 0;
}

long AjouteAbsorbantInvisible_x(TParametres** hote) {
    PASSERELLE_APPEL("AjouteAbsorbantInvisible_x");
    return Hote(appel, hote) ? passerelle_impl_AjouteAbsorbantInvisible_x(hote) : 0;
}

long AjouteCesureInvisible_x(TParametres** hote, long emplacement1, long emplacement2) {
    PASSERELLE_APPEL("AjouteCesureInvisible_x");
    return Hote(appel, hote) ? passerelle_impl_AjouteCesureInvisible_x(hote, emplacement1, emplacement2) : 0;
}

long AjouteMarqueurSequence_x(TParametres** hote, long emplacement1, long emplacement2, short emplacement3) {
    PASSERELLE_APPEL("AjouteMarqueurSequence_x");
    return Hote(appel, hote) ? passerelle_impl_AjouteMarqueurSequence_x(hote, emplacement1, emplacement2, emplacement3)
                             : 0;
}

long InsereMarqueurSequence_x(TParametres** hote, long emplacement1, long emplacement2, long insertion,
                              short emplacement3) {
    PASSERELLE_APPEL("InsereMarqueurSequence_x");
    return Hote(appel, hote)
               ? passerelle_impl_InsereMarqueurSequence_x(hote, emplacement1, emplacement2, insertion, emplacement3)
               : 0;
}

long ChangeCaractere_x(TParametres** hote, long emplacement1, long emplacement2, short emplacement3) {
    PASSERELLE_APPEL("ChangeCaractere_x");
    return Hote(appel, hote) ? passerelle_impl_ChangeCaractere_x(hote, emplacement1, emplacement2, emplacement3) : 0;
}

long DonneNbAttaches_x(TParametres** hote) {
    PASSERELLE_APPEL("DonneNbAttaches_x");
    return Hote(appel, hote) ? passerelle_impl_DonneNbAttaches_x(hote) : 0;
}

short DonneAttache_x(TParametres** hote, long valeur, long* retour) {
    PASSERELLE_APPEL("DonneAttache_x");
    if (!Hote(appel, hote)) return 0;
    if (!Plage(appel, "argument 3 (the variable that receives slot 1)", retour, sizeof(long))) return 0;
    return passerelle_impl_DonneAttache_x(hote, valeur, retour);
}

long DonneAttache2_x(TParametres** hote, long valeur) {
    PASSERELLE_APPEL("DonneAttache2_x");
    return Hote(appel, hote) ? passerelle_impl_DonneAttache2_x(hote, valeur) : 0;
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The text window reader. The wrapper's object is the implementation's: one
// declaration, one layout.

namespace {

using passerelle::verification::Constat;
using passerelle::verification::Constate;
using passerelle::verification::Generation;
using passerelle::verification::Genre;
using passerelle::verification::NoteLibere;
using passerelle::verification::NoteNouveau;
using passerelle::verification::Verdict;

constexpr const char* kLecteur = "the reader (this)";

unsigned long Adresse(const void* p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// The reader and its buffer, as the registry knows them.
void NoteTampon(const CExtrait& e) {
    if (e.Tampon) NoteNouveau(e.Tampon, Genre::Tampon, e.Capacite);
}

void Construit(void* objet, TParametres** parametres, void* appelant) {
    // The constructor does not call the host, which may set its block up
    // later: only a null handle is reported now; the block is tested at every
    // refill.
    passerelle::verification::Appel appel("CExtrait::CExtrait", appelant);
    if (!parametres) appel.Signale("argument 1 (the host handle)", "a null host handle");
    passerelle_impl_extrait_construit(objet, parametres);
    NoteNouveau(objet, Genre::Lecteur, 0);
    NoteTampon(*static_cast<CExtrait*>(objet));
}

// The reader found live last on this thread, and the registry's change
// count then: reads from one reader with nothing made or released in
// between ask the registry once.
struct Vu {
    const void* lecteur = nullptr;
    unsigned generation = 0;
};
PASSERELLE_PAR_FIL Vu vu;

// A reader that its constructor made and that is not destroyed: only then
// is anything read through it.
bool LecteurVivantDansLeRegistre(Appel& appel, const void* objet, unsigned generation) {
    Vu& v = vu;
    const Constat c = Constate(objet);
    if (c.verdict == Verdict::Vivant && c.genre == Genre::Lecteur) {
        v.lecteur = objet;
        v.generation = generation;
        return true;
    }
    if (c.verdict == Verdict::Libere && c.genre == Genre::Lecteur)
        appel.Signale(kLecteur, "the reader 0x%08lx was already destroyed (deleted, or destroyed twice)",
                      Adresse(objet));
    else
        appel.Signale(kLecteur, "0x%08lx is not a text window reader that CExtrait's constructor made", Adresse(objet));
    return false;
}

// The same reader as last time with nothing changed since is answered
// inline: the window's reads are the calls that a module makes most.
inline bool LecteurVivant(Appel& appel, const void* objet) {
    const unsigned generation = Generation();
    const Vu& v = vu;
    if (objet == v.lecteur && generation == v.generation) return true;
    return LecteurVivantDansLeRegistre(appel, objet, generation);
}

// True when a read misses the window, exactly as the reader judges it.
bool Manque(const CExtrait& e, long position, long nombre) {
    const int64_t p = position, debut = e.Debut, fin = debut + e.Longueur;
    const int64_t n = nombre > 0 ? nombre : 0;
    return !(debut <= p && p + n <= fin);
}

// A read that needs a larger buffer: the new one is had before the old one
// goes, which is held back from reuse, so that an address that Donne gave
// from the old buffer stays dead. Without the new one, the reader holds none,
// as the library leaves it, and the library's own refill tries again.
void Agrandit(CExtrait& e, long nombre) {
    if (!e.Tampon || e.Capacite >= nombre) return;
    char* nouveau = passerelle_impl_NewPtr_x(nombre);
    NoteLibere(e.Tampon);
    e.Tampon = reinterpret_cast<unsigned char*>(nouveau);
    e.Capacite = nouveau ? nombre : 0;
    e.Longueur = 0;
    NoteTampon(e);
}

// A refill, after the tests of the host handle and the growth; the buffer
// that the library made, if it made one, is noted.
template <typename F>
auto RemplitVivant(CExtrait& e, Appel& appel, long position, long nombre, F&& lit) -> decltype(lit()) {
    if (Manque(e, position, nombre)) {
        if (!Hote(appel, e.Parametres, "the reader's host handle (Parametres)")) return 0;
        Agrandit(e, nombre);
    }
    unsigned char* avant = e.Tampon;
    auto resultat = lit();
    if (e.Tampon != avant) NoteTampon(e);
    return resultat;
}

// The same, after the reader's test.
template <typename F>
auto Remplit(CExtrait& e, Appel& appel, long position, long nombre, F&& lit) -> decltype(lit()) {
    if (!LecteurVivant(appel, &e)) return 0;
    return RemplitVivant(e, appel, position, nombre, lit);
}

}  // namespace

CExtrait::CExtrait(TParametres** parametres) { Construit(this, parametres, __builtin_return_address(0)); }

CExtrait::~CExtrait() {
    PASSERELLE_APPEL("CExtrait::~CExtrait");
    if (!LecteurVivant(appel, this)) return;  // nothing of it is released twice
    NoteLibere(this);
    if (Tampon && Constate(Tampon).verdict == Verdict::Vivant) {
        NoteLibere(Tampon);  // held back, then released
        Tampon = nullptr;
    }
    passerelle_impl_extrait_detruit(this);
}

unsigned char* CExtrait::Donne(long position, long nombre) {
    PASSERELLE_APPEL("CExtrait::Donne");
    return Remplit(*this, appel, position, nombre,
                   [&] { return passerelle_impl_extrait_donne(this, position, nombre); });
}

unsigned char CExtrait::DonneCar(long position) {
    PASSERELLE_APPEL("CExtrait::DonneCar");
    if (!LecteurVivant(appel, this)) return 0;
    // A byte in the window, judged as the reader judges it, is read here: a
    // hit changes nothing of the reader, and the library's call would only
    // read the same byte.
    if (!Manque(*this, position, 1)) return Tampon[int64_t{position} - Debut];
    return RemplitVivant(*this, appel, position, 1, [&] { return passerelle_impl_extrait_donne_car(this, position); });
}

// The constructor under its MSVC name: a thiscall function that returns the
// object's address, as MSVC-compiled callers expect of a constructor. It
// tests the handle with its own caller's address.
extern "C" __attribute__((thiscall)) CExtrait* passerelle_msvc_construit_CExtrait(CExtrait* objet,
                                                                                  TParametres** parametres) {
    Construit(objet, parametres, __builtin_return_address(0));
    return objet;
}
