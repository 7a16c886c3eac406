/*
 * passerelle: the services that a host application's client modules call.
 *
 * Needs C++11 or later (the part outside __cplusplus is also plain C), and a
 * 32-bit x86 target: 32-bit Windows for client modules, or the library's own
 * 32-bit Linux build.
 *
 * One 32-bit address space is shared by the host, the client modules and the
 * library: every address travels as a 32-bit value and every count, offset,
 * position and size is a 32-bit `long`.
 *
 * Ownership: the caller owns every pointer block, handle, list, CExtrait and
 * file handle that it uses and releases each with the matching function (or
 * closes it itself); the library releases nothing of its own accord.
 *
 * Failures come back as results (each declaration says which) or, for the
 * file functions, in the error register that DonneErreur_x reads. Arguments
 * are not tested: each comment states the limits that callers keep to.
 *
 * Calling conventions: every free function uses the C calling convention,
 * declared explicitly (__cdecl), so that clients built with another default
 * (MSVC's /Gz, GCC's -mrtd) still reach it; the members of CExtrait use
 * __thiscall, as both client compilers do by default for members on 32-bit
 * Windows.
 */
#ifndef PASSERELLE_H
#define PASSERELLE_H

#if !defined(_M_IX86) && !defined(__i386__)
#error "passerelle.h: passerelle is a 32-bit x86 library: build this client for i686 (x86, Win32)"
#endif

/* The release that this header describes. PASSERELLE_VERSION grows with
 * every release: MAJOR * 10000 + MINOR * 100 + PATCH. */
#define PASSERELLE_VERSION_MAJOR 1
#define PASSERELLE_VERSION_MINOR 1
#define PASSERELLE_VERSION_PATCH 0
#define PASSERELLE_VERSION \
    (PASSERELLE_VERSION_MAJOR * 10000 + PASSERELLE_VERSION_MINOR * 100 + PASSERELLE_VERSION_PATCH)
#define PASSERELLE_VERSION_TEXTE "1.1.0"

#if defined(_WIN32)
#define PASSERELLE_CDECL __cdecl
#else
#define PASSERELLE_CDECL
#endif

/* On Windows every function is imported from passerelle.dll
 * (__declspec(dllimport)): a client's call goes through the import table,
 * without the jump of a linker-made stub. The library's own builds define
 * PASSERELLE_CONSTRUCTION, where the module definition file exports each
 * name, and the macro is empty; it is empty on other targets too. */
#if defined(_WIN32) && !defined(PASSERELLE_CONSTRUCTION)
#define PASSERELLE_API __declspec(dllimport)
#else
#define PASSERELLE_API
#endif

/* The comparison type carries __cdecl under MSVC's ABI only: GCC would put
 * the attribute into the decorated names of the functions that take it. */
#if defined(_MSC_VER)
#define PASSERELLE_CDECL_MSVC __cdecl
#else
#define PASSERELLE_CDECL_MSVC
#endif

/* ---------------------------------------------------------------------------
 * Host requests
 * ------------------------------------------------------------------------- */

/* A request block: ten 32-bit slots. Slot 0 carries the host's answer, slots 1
 * to 4 the arguments; in the host's own block slot 8 holds the host's context
 * value and slot 9 the address of its callback. A 16-bit value occupies the
 * low half of its slot, the high half staying zero. */
struct TParametres {
    long Emplacement[10];
};

enum {
    PASSERELLE_EMPLACEMENT_REPONSE = 0,
    PASSERELLE_EMPLACEMENT_CONTEXTE = 8, /* ContexteHote, in the host's block */
    PASSERELLE_EMPLACEMENT_RAPPEL = 9    /* RappelHote, in the host's block */
};

/* The selectors, in the order of the host's table, each with the export that
 * sends it and its slots: 16 is a 16-bit value in the slot's low half, 32 a
 * value that fills the slot, "addr" an address. The arguments after the host
 * handle fill slots 1 to 4 in their order unless said otherwise. 1003 and
 * 1016 to 1024 are never sent. */
enum {
    /* ChangeAspect_x: 1: 32; answer: slot 0, low 16 bits */
    PASSERELLE_SELECTEUR_CHANGE_ASPECT = 1000,
    /* ChangeLimite_x: 1: 32; no answer */
    PASSERELLE_SELECTEUR_CHANGE_LIMITE = 1001,
    /* Alerte_xx: 1: 16; 2: addr (the text); answer: slot 0, low 16 bits */
    PASSERELLE_SELECTEUR_ALERTE = 1002,
    /* AjouteElementTexte_x: 1: 16; 2: 32; 3: 32; answer: slot 0 */
    PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE = 1004,
    /* AjouteElementIndestructible_x: 1: 16; 2: 16; 3: 32; 4: 32; answer: slot 0 */
    PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_INDESTRUCTIBLE = 1005,
    /* AjouteIdentificateurStory_x: 1: 16; 2: 16; 3: 32; answer: slot 0 */
    PASSERELLE_SELECTEUR_AJOUTE_IDENTIFICATEUR_STORY = 1006,
    /* AjouteModificateurCaractere_x: 1: 16 (the char, sign-extended); 2: 16; 3: 32; 4: 32; answer: slot 0 */
    PASSERELLE_SELECTEUR_AJOUTE_MODIFICATEUR_CARACTERE = 1007,
    /* DonneDebutProchainBloc_x: 1: 32; 2: 16; 3: 32; answer: slot 0 */
    PASSERELLE_SELECTEUR_DONNE_DEBUT_PROCHAIN_BLOC = 1008,
    /* InsereTexteDirect_x: 1: addr (the text); 2: 32 (its length); 3: 16, zero; 4: 32, zero;
     * not sent when the length is not positive; no answer */
    PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT = 1009,
    /* EnleveEscapeDuTexte_x: no block (null address) */
    PASSERELLE_SELECTEUR_ENLEVE_ESCAPE_DU_TEXTE = 1010,
    /* RemplaceCaratere_x: 1: 32; 2: 16; 3: 16; 4: 16; no answer */
    PASSERELLE_SELECTEUR_REMPLACE_CARACTERE = 1011,
    /* AjouteAbsorbantInvisible_x: no block (null address) */
    PASSERELLE_SELECTEUR_AJOUTE_ABSORBANT_INVISIBLE = 1012,
    /* AjouteCesureInvisible_x: 1: 32; 2: 32; no answer */
    PASSERELLE_SELECTEUR_AJOUTE_CESURE_INVISIBLE = 1013,
    /* AlloueBlocMemoireInitiale_x: 1: 32; no answer */
    PASSERELLE_SELECTEUR_ALLOUE_BLOC_MEMOIRE_INITIALE = 1014,
    /* AjouteMarqueurSequence_x: 1: 32; 2: 32; 3: 16; 4: 32, always -1;
     * InsereMarqueurSequence_x: 1: 32; 2: 32; 3: 16 (its fourth argument); 4: 32 (its third,
     * the insertion point); no answer */
    PASSERELLE_SELECTEUR_MARQUEUR_SEQUENCE = 1015,
    /* ChangeCaractere_x: 1: 32; 2: 32; 3: 16; no answer */
    PASSERELLE_SELECTEUR_CHANGE_CARACTERE = 1025,
    /* CExtrait::Donne, CExtrait::DonneCar: 1: 32 (the position); 2: addr (the buffer);
     * 3: 32 (its capacity); answer: slot 0, the number of bytes delivered, 0 to slot 3 */
    PASSERELLE_SELECTEUR_DONNE_TEXTE = 1026,
    /* DonneNbAttaches_x: no slot written (the block goes out all zero); answer: slot 0 */
    PASSERELLE_SELECTEUR_DONNE_NB_ATTACHES = 1027,
    /* DonneAttache_x: 1: 32; answer: slot 0, low 16 bits, and slot 1 (through its third argument) */
    PASSERELLE_SELECTEUR_DONNE_ATTACHE = 1028,
    /* DonneAttache2_x: 1: 32; answer: slot 0 */
    PASSERELLE_SELECTEUR_DONNE_ATTACHE2 = 1029
};

/* The host's callback: its context value, the selector (1000 to 1029) and the
 * request block's address (null for 1010 and 1012). Its result is not an
 * answer: answers come back in the block. */
typedef long(PASSERELLE_CDECL* TRappelHote)(long ContexteHote, long Selecteur, struct TParametres* Bloc);

/* No request has a failure of its own: what a request returns is the host's
 * answer, 0 when the host writes none. Every request needs the host handle
 * that the host gave, whose block holds the callback. */

#ifdef __cplusplus

/* Writes zero to the forty bytes of the block. */
PASSERELLE_API void PASSERELLE_CDECL EffaceBlocParametres(TParametres* bloc);

/* 1009: has the host insert longueur bytes of text from texte (not copied:
 * the host reads them during the call); sends nothing when longueur <= 0. */
PASSERELLE_API void PASSERELLE_CDECL InsereTexteDirect_x(TParametres** hote, char* texte, long longueur);
/* 1010: has the host remove escapes from its text (no block). */
PASSERELLE_API void PASSERELLE_CDECL EnleveEscapeDuTexte_x(TParametres** hote);
/* 1000: changes an aspect; the low 16 bits of the host's answer. */
PASSERELLE_API unsigned short PASSERELLE_CDECL ChangeAspect_x(TParametres** hote, long valeur);
/* 1001: changes a limit. */
PASSERELLE_API void PASSERELLE_CDECL ChangeLimite_x(TParametres** hote, long valeur);
/* 1002: raises an alert with a value and a NUL-terminated text (not copied);
 * the low 16 bits of the host's answer. */
PASSERELLE_API short PASSERELLE_CDECL Alerte_xx(TParametres** hote, short valeur, char* texte);
/* 1014: asks the host for an initial memory block. */
PASSERELLE_API void PASSERELLE_CDECL AlloueBlocMemoireInitiale_x(TParametres** hote, long valeur);

/* Reads the host's text through a window of Capacite bytes (4096 at first),
 * refilled with selector 1026 whenever a read falls outside it. The window
 * holds the positions from Debut up to, not including, Debut + Longueur.
 *
 * End of the text: a host may deliver fewer bytes than asked at any refill,
 * not only at the end; only a refill that delivers none (Longueur 0) says the
 * position is at or past the end. After Donne(p, n) or DonneCar(p), the bytes
 * asked for are text when p + n <= Debut + Longueur (n is 1 for DonneCar);
 * the bytes past Debut + Longueur mean nothing. A window shorter than
 * Capacite is not the end: take what it holds and read on from
 * Debut + Longueur, and stop at an empty window. Reading on past the end
 * calls the host again at every read. */
class PASSERELLE_API CExtrait {
public:
    TParametres** Parametres; /* the host handle */
    long Debut;               /* text position of the window's first byte */
    long Longueur;            /* bytes delivered at the last refill */
    long Capacite;            /* size of the buffer */
    unsigned char* Tampon;    /* the buffer, a pointer block; null if none could be had */

    /* Does not call the host. Without memory for the buffer, Tampon is null
     * and every read fails until a later one gets a buffer. */
    explicit CExtrait(TParametres** parametres);
    /* Releases the buffer; does not call the host. */
    ~CExtrait();
    /* Address of the byte at position, after a refill when the window does not
     * hold the nombre bytes from there (a read of more than Capacite bytes
     * first grows the buffer to exactly nombre). Null when no buffer can be
     * had, without calling the host. The bytes stay valid until the next read
     * that misses. */
    unsigned char* Donne(long position, long nombre);
    /* The byte at position (Donne(position, 1)); 0 when no buffer can be had. */
    unsigned char DonneCar(long position);

    CExtrait(const CExtrait& autre) = delete;
    CExtrait& operator=(const CExtrait& autre) = delete;
};

#endif /* __cplusplus */

#ifdef __cplusplus
extern "C" {
#endif

/* Text construction requests, exported under their plain names. The five
 * that answer return slot 0 (32 bits); the others return the callback's own
 * result, which carries no answer. Each argument after the handle goes to
 * the slot that its name gives, at its width (short: the slot's low half). */
PASSERELLE_API long PASSERELLE_CDECL AjouteElementTexte_x(struct TParametres** hote, short emplacement1,
                                                          long emplacement2, long emplacement3); /* 1004 */
PASSERELLE_API long PASSERELLE_CDECL AjouteElementIndestructible_x(struct TParametres** hote, short emplacement1,
                                                                   short emplacement2, long emplacement3,
                                                                   long emplacement4); /* 1005 */
PASSERELLE_API long PASSERELLE_CDECL AjouteIdentificateurStory_x(struct TParametres** hote, short emplacement1,
                                                                 short emplacement2, long emplacement3); /* 1006 */
/* 1007: the character goes to slot 1 sign-extended to 16 bits (0x80 arrives
 * as 0xFF80). */
PASSERELLE_API long PASSERELLE_CDECL AjouteModificateurCaractere_x(struct TParametres** hote, char caractere,
                                                                   short emplacement2, long emplacement3,
                                                                   long emplacement4);
PASSERELLE_API long PASSERELLE_CDECL DonneDebutProchainBloc_x(struct TParametres** hote, long emplacement1,
                                                              short emplacement2, long emplacement3); /* 1008 */
PASSERELLE_API long PASSERELLE_CDECL RemplaceCaratere_x(struct TParametres** hote, long emplacement1,
                                                        short emplacement2, short emplacement3,
                                                        short emplacement4);                /* 1011 */
PASSERELLE_API long PASSERELLE_CDECL AjouteAbsorbantInvisible_x(struct TParametres** hote); /* 1012, no block */
PASSERELLE_API long PASSERELLE_CDECL AjouteCesureInvisible_x(struct TParametres** hote, long emplacement1,
                                                             long emplacement2); /* 1013 */
/* 1015 with -1 (32 bits) in slot 4. */
PASSERELLE_API long PASSERELLE_CDECL AjouteMarqueurSequence_x(struct TParametres** hote, long emplacement1,
                                                              long emplacement2, short emplacement3);
/* 1015 with the insertion point, the third argument, in slot 4 and the
 * short in slot 3; an insertion point of -1 sends AjouteMarqueurSequence_x's
 * block. */
PASSERELLE_API long PASSERELLE_CDECL InsereMarqueurSequence_x(struct TParametres** hote, long emplacement1,
                                                              long emplacement2, long insertion, short emplacement3);
PASSERELLE_API long PASSERELLE_CDECL ChangeCaractere_x(struct TParametres** hote, long emplacement1, long emplacement2,
                                                       short emplacement3); /* 1025 */

/* Attachment requests, exported under their plain names. */
/* 1027: the number of attachments, slot 0. */
PASSERELLE_API long PASSERELLE_CDECL DonneNbAttaches_x(struct TParametres** hote);
/* 1028: the low 16 bits of slot 0; slot 1 as the host left it goes to *retour
 * (the argument sent, when the host leaves slot 1 alone). retour is only
 * written and must not be null. */
PASSERELLE_API short PASSERELLE_CDECL DonneAttache_x(struct TParametres** hote, long valeur, long* retour);
/* 1029: slot 0. */
PASSERELLE_API long PASSERELLE_CDECL DonneAttache2_x(struct TParametres** hote, long valeur);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus

/* ---------------------------------------------------------------------------
 * Memory blocks
 * ------------------------------------------------------------------------- */

/* The record that a handle points at. Client modules read only Donnees
 * (*handle), the data's address, which may change at every resize. */
struct MaitreHandle {
    char* Donnees;     /* the data's first byte */
    long Taille;       /* the logical size */
    void* BlocDonnees; /* the movable memory object that holds the data */
    void* BlocMaitre;  /* the fixed memory object that holds this record */
};

/* A pointer block of n zero bytes at a fixed address; null when n < 0 or the
 * memory cannot be had. Released with DisposPtr_x. */
PASSERELLE_API char* PASSERELLE_CDECL NewPtr_x(long n);
/* Releases a pointer block from NewPtr_x; null is accepted and does nothing. */
PASSERELLE_API void PASSERELLE_CDECL DisposPtr_x(char* p);
/* A handle to n zero bytes; null when either of its two memory objects cannot
 * be had. n is not negative. Released with DisposHandle_x. */
PASSERELLE_API char** PASSERELLE_CDECL NewHandle_x(long n);
/* Releases a handle, its data and its record; null is accepted and does
 * nothing. */
PASSERELLE_API void PASSERELLE_CDECL DisposHandle_x(char** h);
/* Resizes the data to n bytes, growth zero-filled; the same handle, or null
 * when the size is refused, the handle then being as it was. *h may change. */
PASSERELLE_API char** PASSERELLE_CDECL SetHandleSize_x(char** h, long n);
/* The logical size; no failure. */
PASSERELLE_API long PASSERELLE_CDECL GetHandleSize_x(char** h);
/* No effect: a handle's data stays locked for its whole life. */
PASSERELLE_API void PASSERELLE_CDECL HLock_x(char** h);
/* No effect. */
PASSERELLE_API void PASSERELLE_CDECL HUnlock_x(char** h);
/* Releases the handle held in the variable at the address given (if it holds
 * one) and leaves null there. */
PASSERELLE_API void PASSERELLE_CDECL _TestDisposeHandle_(void* variable);
/* Writes n zero bytes from p. */
PASSERELLE_API void PASSERELLE_CDECL EffaceMem(void* p, long n);

/* Moves nombre bytes from source to destination, overlapping or not; nothing
 * when nombre <= 0. */
PASSERELLE_API void PASSERELLE_CDECL BlockMove(void* source, void* destination, long nombre);
/* Appends the n bytes at p to h's data: 0, or 1 when the handle cannot grow,
 * the handle then unchanged. */
PASSERELLE_API int PASSERELLE_CDECL PtrAndHand(char* p, char** h, long n);
/* Appends the data of handle a to handle b (a and b may be the same): 0, or 1
 * when b cannot grow, b then unchanged. */
PASSERELLE_API int PASSERELLE_CDECL HandAndHand(char** a, char** b);
/* Replaces, from depart, the first run equal to the lg_cherche bytes at cherche
 * (or, with no search address, the lg_cherche bytes at depart, a negative
 * length meaning the rest) by the lg_remplace bytes at remplace. The offset
 * just past the replacement; -1 when depart lies outside the data, no run is found,
 * a length is negative behind an address, or the handle cannot grow, the
 * handle then unchanged. With no replacement address nothing changes. */
PASSERELLE_API long PASSERELLE_CDECL Munger(char** h, long depart, char* cherche, long lg_cherche, char* remplace,
                                            long lg_remplace);

/* ---------------------------------------------------------------------------
 * Indexed lists and sorting
 * ------------------------------------------------------------------------- */

/* The header of a list's data; element k lies at 8 + k * TailleElement. */
struct EnteteListeI {
    long NbElements;
    short TailleElement;
    short Increment; /* smallest growth step, in elements */
};

/* Above 0 when the first argument belongs after the second, below 0 before,
 * 0 when equal. In lookups the key comes first. It uses the C calling
 * convention; the type says so explicitly under MSVC only (see
 * PASSERELLE_CDECL_MSVC). */
typedef short(PASSERELLE_CDECL_MSVC* TComparaison)(void* premier, void* second);

/* A list of elements of taille_element bytes with room for capacite; null
 * when the memory cannot be had. A list is a handle: released with
 * DisposHandle_x. */
PASSERELLE_API void* PASSERELLE_CDECL ListeICreer(short taille_element, long capacite);
/* Sets the smallest growth step, in elements. */
PASSERELLE_API void PASSERELLE_CDECL ListeIAjusteIncrement(void* liste, short increment);
/* Inserts a copy of the element at index (0 to NbElements); when the list
 * cannot grow nothing changes and nothing says so: compare NbElements. */
PASSERELLE_API void PASSERELLE_CDECL ListeIAjouteElementNo(void* liste, void* element, long index);
/* Appends a copy of the element; as ListeIAjouteElementNo on failure. */
PASSERELLE_API void PASSERELLE_CDECL ListeIAjouteElement(void* liste, void* element);
/* Removes the element at index (0 to NbElements - 1). */
PASSERELLE_API void PASSERELLE_CDECL ListeIRetireElement(void* liste, long index);
/* Gives back all the spare room. */
PASSERELLE_API void PASSERELLE_CDECL ListeIAjuste(void* liste);

/* Sorts nombre elements of taille bytes from base in place: 0, or -1 when
 * taille is below 1 (nothing done). One sort at a time in a process; the
 * comparison starts no sort and leaves the array alone. Many equal keys make
 * the sort slow: break ties in the comparison with a second key. */
PASSERELLE_API short PASSERELLE_CDECL TriRapide(void* base, long nombre, long taille, TComparaison comparaison);
/* Sorts a list's elements with TriRapide. */
PASSERELLE_API void PASSERELLE_CDECL ListeITrier(void* liste, TComparaison comparaison);
/* Bisection over a sorted list: 1 when an element equal to the key was
 * found, else 0; its index, or the index where the key belongs, goes to
 * *index when index is not null. */
PASSERELLE_API unsigned short PASSERELLE_CDECL ListeITrouveOrdonne(void* liste, void* cle, TComparaison comparaison,
                                                                   long* index);
/* Inserts the element at its place unless an equal one is present: the
 * index of the equal element or of the new one. When the list cannot grow
 * nothing is inserted and the index is still given: compare NbElements. */
PASSERELLE_API long PASSERELLE_CDECL ListeIAjouteOrdonne(void* liste, void* element, TComparaison comparaison);

/* ---------------------------------------------------------------------------
 * File access (files are open Win32 file handles passed as int)
 * ------------------------------------------------------------------------- */

/* The error register, process-wide: the outcome of the last file operation,
 * 0 on success, 2 for a read or write that moved fewer bytes than asked, or
 * the system's error code. Read it right after the operation. */

/* The register's low 16 bits, as a signed number; fichier is not used. */
PASSERELLE_API short PASSERELLE_CDECL DonneErreur_x(int fichier);
/* Stores valeur, all 32 bits, in the register. */
PASSERELLE_API void PASSERELLE_CDECL ChangeErreur_x(int valeur);
/* Reads nombre bytes into tampon: the number read (0 on failure). */
PASSERELLE_API long PASSERELLE_CDECL Lire_x(int fichier, void* tampon, long nombre);
/* Writes nombre bytes from tampon: the number written (0 on failure). */
PASSERELLE_API long PASSERELLE_CDECL Ecrire_x(int fichier, void* tampon, long nombre);
/* The file pointer; 0 on failure. */
PASSERELLE_API long PASSERELLE_CDECL DonnePosition_x(int fichier);
/* Sets the file pointer, from the start of the file. */
PASSERELLE_API void PASSERELLE_CDECL ChangePosition_x(int fichier, long position);
/* The file's size; -1 on failure. */
PASSERELLE_API long PASSERELLE_CDECL DonneLongueur_x(int fichier);
/* Sets the end of the file, keeping the file pointer where it was. */
PASSERELLE_API void PASSERELLE_CDECL ChangeLongueur_x(int fichier, long longueur);
/* Copies nombre bytes from depart in the source to the destination's file
 * pointer, in 256-byte passes; the register tells the outcome. */
PASSERELLE_API void PASSERELLE_CDECL CopieEntreFichier_x(int destination, long depart, long nombre, int source);
/* As CopieEntreFichier_x when nombre is 2 or more; otherwise writes the low
 * byte of depart_ou_caractere to the destination. */
PASSERELLE_API void PASSERELLE_CDECL CopierOuTransferer(int destination, long depart_ou_caractere, long nombre,
                                                        int source);
/* Cuts trailing whitespace from nom, lowers its extension (the text after its
 * last '.') in place, and gives 1 when that extension equals the given one
 * (lower case, no dot), else 0; 0, with nothing changed, when the name has
 * no '.' or either address is null. */
PASSERELLE_API unsigned short PASSERELLE_CDECL VerifieExtension(char* nom, char* extension);

/* ---------------------------------------------------------------------------
 * Utilities
 * ------------------------------------------------------------------------- */

/* The value of the decimal text (an optional sign, then digits up to the
 * first other character), modulo 2^32; 0 for a text with no digit. */
PASSERELLE_API long PASSERELLE_CDECL ChaineVersNombre(char* texte);
/* Writes the value in decimal into tampon (at most 12 bytes); the address of
 * the closing NUL. */
PASSERELLE_API char* PASSERELLE_CDECL NombreVersChaine(long valeur, char* tampon);
/* Makes the system's wait cursor the current one. */
PASSERELLE_API void PASSERELLE_CDECL PointeurMontre();

#endif /* __cplusplus */

/* ---------------------------------------------------------------------------
 * The checking build (build/<preset>/verification/): the same library with
 * the same exports, each of which tests the limits that its callers keep to
 * before it does its work and reports every one broken. It has one export
 * more, declared when PASSERELLE_VERIFICATION is defined; the normal build
 * does not have it, so that a host tells the two apart by looking it up.
 * ------------------------------------------------------------------------- */
#ifdef PASSERELLE_VERIFICATION
#ifdef __cplusplus
extern "C" {
#endif

/* One broken limit. The texts live until the report function returns. */
struct TViolation {
    const char* Export;     /* the export called, e.g. "DisposHandle_x" */
    const char* Argument;   /* the argument at fault, e.g. "argument 1 (the handle)" */
    const char* Limite;     /* the limit broken, in plain words */
    const char* Module;     /* file name of the caller's module, "?" when unknown */
    unsigned long Decalage; /* where the call returns to, as an offset in that module */
    long Precedentes;       /* how many reports came before this one */
    const char* Ligne;      /* the whole report as one line, without a line end */
    long Repetitions;       /* 1 when first reported; the same export, argument, limit and caller are not reported
                               again but counted, and given once more, with their count, when the report function
                               changes */
};

typedef void(PASSERELLE_CDECL* TRapportVerification)(void* Contexte, const struct TViolation* Violation);

/* Registers the function that receives every report from now on, with its
 * context value (null: none). Reports also go to standard error and, on
 * Windows, to the debugger. Before that, the reports that repeated go to the
 * function registered until now with their counts, and the blocks held back
 * from reuse after their release are released: a host that counts what a
 * module left calls it first. */
PASSERELLE_API void PASSERELLE_CDECL ChangeRapportVerification_x(TRapportVerification fonction, void* contexte);

#ifdef __cplusplus
}
#endif
#endif /* PASSERELLE_VERIFICATION */

#endif /* PASSERELLE_H */
