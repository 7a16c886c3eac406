/*
 * passerelle: the services that a host application's client modules call.
 *
 * One 32-bit address space is shared by the host, the client modules and the
 * library: every address travels as a 32-bit value and every count, offset,
 * position and size is a 32-bit `long`.
 *
 * Ownership: the caller owns every pointer block, handle, list, CExtrait and
 * file handle that it uses and releases each with the matching function (or
 * closes it itself); the library releases nothing of its own accord.
 *
 * Calling conventions: every free function uses the C calling convention
 * (__cdecl); the members of CExtrait use __thiscall, as both client compilers
 * do by default for members on 32-bit Windows.
 */
#ifndef PASSERELLE_H
#define PASSERELLE_H

#if defined(_WIN32)
#define PASSERELLE_CDECL __cdecl
#else
#define PASSERELLE_CDECL
#endif

#ifdef __cplusplus
#define PASSERELLE_NOEXCEPT noexcept
#else
#define PASSERELLE_NOEXCEPT
#endif

/* ---------------------------------------------------------------------------
 * Host requests
 * ------------------------------------------------------------------------- */

/* A request block: ten 32-bit slots. Slot 0 carries the host's answer, slots 1
 * to 4 the arguments; in the host's own block slot 8 holds the host's context
 * value and slot 9 the address of its callback. A 16-bit value occupies the
 * low half of its slot. */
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
 * value that fills the slot, "addr" an address. 1003 and 1016 to 1024 are
 * never sent. */
enum {
    /* ChangeAspect_x: 1: 32; answer slot 0, low 16 bits */
    PASSERELLE_SELECTEUR_CHANGE_ASPECT = 1000,
    /* ChangeLimite_x: 1: 32 */
    PASSERELLE_SELECTEUR_CHANGE_LIMITE = 1001,
    /* Alerte_xx: 1: 16; 2: addr (text); answer slot 0, low 16 bits */
    PASSERELLE_SELECTEUR_ALERTE = 1002,
    /* AjouteElementTexte_x: 1: 16; 2: 32; 3: 32; answer slot 0 */
    PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE = 1004,
    /* AjouteElementIndestructible_x: 1: 16; 2: 16; 3: 32; 4: 32; answer slot 0 */
    PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_INDESTRUCTIBLE = 1005,
    /* AjouteIdentificateurStory_x: 1: 16; 2: 16; 3: 32; answer slot 0 */
    PASSERELLE_SELECTEUR_AJOUTE_IDENTIFICATEUR_STORY = 1006,
    /* AjouteModificateurCaractere_x: 1: 16 (char, sign-extended); 2: 16; 3: 32; 4: 32; answer slot 0 */
    PASSERELLE_SELECTEUR_AJOUTE_MODIFICATEUR_CARACTERE = 1007,
    /* DonneDebutProchainBloc_x: 1: 32; 2: 16; 3: 32; answer slot 0 */
    PASSERELLE_SELECTEUR_DONNE_DEBUT_PROCHAIN_BLOC = 1008,
    /* InsereTexteDirect_x: 1: addr (bytes); 2: 32 (length); 3: 16, 0; 4: 32, 0 */
    PASSERELLE_SELECTEUR_INSERE_TEXTE_DIRECT = 1009,
    /* EnleveEscapeDuTexte_x: no block */
    PASSERELLE_SELECTEUR_ENLEVE_ESCAPE_DU_TEXTE = 1010,
    /* RemplaceCaratere_x: 1: 32; 2: 16; 3: 16; 4: 16 */
    PASSERELLE_SELECTEUR_REMPLACE_CARACTERE = 1011,
    /* AjouteAbsorbantInvisible_x: no block */
    PASSERELLE_SELECTEUR_AJOUTE_ABSORBANT_INVISIBLE = 1012,
    /* AjouteCesureInvisible_x: 1: 32; 2: 32 */
    PASSERELLE_SELECTEUR_AJOUTE_CESURE_INVISIBLE = 1013,
    /* AlloueBlocMemoireInitiale_x: 1: 32 */
    PASSERELLE_SELECTEUR_ALLOUE_BLOC_MEMOIRE_INITIALE = 1014,
    /* AjouteMarqueurSequence_x (4: -1), InsereMarqueurSequence_x: 1: 32; 2: 32; 3: 16; 4: 32 */
    PASSERELLE_SELECTEUR_MARQUEUR_SEQUENCE = 1015,
    /* ChangeCaractere_x: 1: 32; 2: 32; 3: 16 */
    PASSERELLE_SELECTEUR_CHANGE_CARACTERE = 1025,
    /* CExtrait::Donne: 1: 32 (position); 2: addr (buffer); 3: 32 (capacity); answer slot 0 (count) */
    PASSERELLE_SELECTEUR_DONNE_TEXTE = 1026,
    /* DonneNbAttaches_x: no slot; answer slot 0 */
    PASSERELLE_SELECTEUR_DONNE_NB_ATTACHES = 1027,
    /* DonneAttache_x: 1: 32; answer slot 0, low 16 bits, and slot 1 */
    PASSERELLE_SELECTEUR_DONNE_ATTACHE = 1028,
    /* DonneAttache2_x: 1: 32; answer slot 0 */
    PASSERELLE_SELECTEUR_DONNE_ATTACHE2 = 1029
};

/* The host's callback: its context value, the selector (1000 to 1029) and the
 * request block's address (null for 1010 and 1012). Its result is not an
 * answer: answers come back in the block. */
typedef long(PASSERELLE_CDECL* TRappelHote)(long ContexteHote, long Selecteur, struct TParametres* Bloc);

#ifdef __cplusplus

/* Clears the forty bytes of a block. */
void EffaceBlocParametres(TParametres*);

/* 1009: inserts Longueur bytes of text at Texte; sends nothing when Longueur <= 0. */
void InsereTexteDirect_x(TParametres**, char* Texte, long Longueur);
/* 1010: removes escapes from the host's text (no block). */
void EnleveEscapeDuTexte_x(TParametres**);
/* 1000: changes an aspect; the low 16 bits of the host's answer. */
unsigned short ChangeAspect_x(TParametres**, long);
/* 1001: changes a limit. */
void ChangeLimite_x(TParametres**, long);
/* 1002: raises an alert with a value and a text; the low 16 bits of the answer. */
short Alerte_xx(TParametres**, short, char* Texte);
/* 1014: asks the host for an initial memory block. */
void AlloueBlocMemoireInitiale_x(TParametres**, long);

/* Reads the host's text through a window of Capacite bytes (4096 at first),
 * refilled with selector 1026 whenever a read falls outside it. */
class CExtrait {
public:
    TParametres** Parametres; /* the host handle */
    long Debut;               /* text position of the window's first byte */
    long Longueur;            /* bytes delivered at the last refill */
    long Capacite;            /* size of the buffer */
    unsigned char* Tampon;    /* the buffer, a pointer block; null if none could be had */

    explicit CExtrait(TParametres**);
    ~CExtrait();
    /* Address of the byte at Position, after a refill when the window does not
     * hold the Nombre bytes from there; null when no buffer can be had. The
     * bytes stay valid until the next read that misses. */
    unsigned char* Donne(long Position, long Nombre);
    /* The byte at Position; 0 when no buffer can be had. */
    unsigned char DonneCar(long Position);

    CExtrait(const CExtrait&) = delete;
    CExtrait& operator=(const CExtrait&) = delete;
};

#endif /* __cplusplus */

#ifdef __cplusplus
extern "C" {
#endif

/* Text construction requests; the five that answer return slot 0, the others
 * the callback's own result. 16-bit arguments travel in the low half of
 * their slot. */
long PASSERELLE_CDECL AjouteElementTexte_x(struct TParametres**, short, long, long);                 /* 1004 */
long PASSERELLE_CDECL AjouteElementIndestructible_x(struct TParametres**, short, short, long, long); /* 1005 */
long PASSERELLE_CDECL AjouteIdentificateurStory_x(struct TParametres**, short, short, long);         /* 1006 */
long PASSERELLE_CDECL AjouteModificateurCaractere_x(struct TParametres**, char, short, long, long);  /* 1007 */
long PASSERELLE_CDECL DonneDebutProchainBloc_x(struct TParametres**, long, short, long);             /* 1008 */
long PASSERELLE_CDECL RemplaceCaratere_x(struct TParametres**, long, short, short, short);           /* 1011 */
long PASSERELLE_CDECL AjouteAbsorbantInvisible_x(struct TParametres**);                  /* 1012, no block */
long PASSERELLE_CDECL AjouteCesureInvisible_x(struct TParametres**, long, long);         /* 1013 */
long PASSERELLE_CDECL AjouteMarqueurSequence_x(struct TParametres**, long, long, short); /* 1015, slot 4 = -1 */
/* 1015 with the insertion point (third argument) in slot 4 and the short in slot 3. */
long PASSERELLE_CDECL InsereMarqueurSequence_x(struct TParametres**, long, long, long Insertion, short);
long PASSERELLE_CDECL ChangeCaractere_x(struct TParametres**, long, long, short); /* 1025 */

/* Attachment requests. */
long PASSERELLE_CDECL DonneNbAttaches_x(struct TParametres**); /* 1027 */
/* 1028: the low 16 bits of slot 0; slot 1 as the host left it goes to *retour. */
short PASSERELLE_CDECL DonneAttache_x(struct TParametres**, long valeur, long* retour);
long PASSERELLE_CDECL DonneAttache2_x(struct TParametres**, long); /* 1029 */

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
 * memory cannot be had. */
char* NewPtr_x(long);
/* Releases a pointer block; null is accepted and does nothing. */
void DisposPtr_x(char*);
/* A handle to n zero bytes; null when n < 0 or the memory cannot be had. */
char** NewHandle_x(long);
/* Releases a handle; null is accepted and does nothing. */
void DisposHandle_x(char**);
/* Resizes the data (growth is zero-filled); the same handle, or null when the
 * size is refused, the handle then being as it was. */
char** SetHandleSize_x(char**, long);
/* The logical size. */
long GetHandleSize_x(char**);
/* No effect: a handle's data stays locked for its whole life. */
void HLock_x(char**);
void HUnlock_x(char**);
/* Releases the handle held in the variable at the address given (if any) and
 * leaves null there. */
void _TestDisposeHandle_(void*);
/* Writes n zero bytes from the address. */
void EffaceMem(void*, long);

/* Overlap-safe move of Nombre bytes from Source to Destination. */
void BlockMove(void* Source, void* Destination, long Nombre);
/* Appends n bytes to the handle's data: 0, or 1 when it cannot grow. */
int PtrAndHand(char*, char**, long);
/* Appends the data of the first handle to the second: 0, or 1 when it cannot grow. */
int HandAndHand(char**, char**);
/* Replaces, from depart, the first run equal to the search bytes (or, with no
 * search address, the lg_cherche bytes at depart; a negative length meaning
 * the rest) by the replacement bytes. The offset past the replacement, or -1 with
 * the handle unchanged. With no replacement address nothing changes. */
long Munger(char**, long depart, char* cherche, long lg_cherche, char* remplace, long lg_remplace);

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
 * convention, every compiler's default: the type is left without an explicit
 * __cdecl, which GCC would carry into the decorated names. */
typedef short (*TComparaison)(void*, void*);

/* A list of elements of the given size with room for the given number; null
 * when the memory cannot be had. Released with DisposHandle_x. */
void* ListeICreer(short, long);
void ListeIAjusteIncrement(void*, short);
/* Inserts a copy of the element at the index; nothing when the list cannot grow. */
void ListeIAjouteElementNo(void*, void*, long);
void ListeIAjouteElement(void*, void*);
void ListeIRetireElement(void*, long);
/* Gives back all the spare room. */
void ListeIAjuste(void*);

/* Sorts n elements of the given size in place: -1 when the size is below 1. */
short TriRapide(void*, long, long, TComparaison);
void ListeITrier(void*, TComparaison);
/* Bisection: 1 when an equal element was found; its index, or the index where
 * the key belongs, goes to *Index when the address is not null. */
unsigned short ListeITrouveOrdonne(void*, void* Cle, TComparaison, long* Index);
/* Inserts the element at its place unless an equal one is present; the index. */
long ListeIAjouteOrdonne(void*, void*, TComparaison);

/* ---------------------------------------------------------------------------
 * File access (files are open Win32 file handles passed as int)
 * ------------------------------------------------------------------------- */

/* The outcome of the last file operation, low 16 bits: 0, 2 for an
 * incomplete transfer, or the system's error code. The argument is ignored. */
short DonneErreur_x(int);
void ChangeErreur_x(int);
long Lire_x(int, void*, long);
long Ecrire_x(int, void*, long);
long DonnePosition_x(int);        /* 0 on failure */
void ChangePosition_x(int, long); /* from the start of the file */
long DonneLongueur_x(int);        /* -1 on failure */
/* Sets the end of the file, keeping the file pointer where it was. */
void ChangeLongueur_x(int, long);
/* Copies Nombre bytes from Depart in the source to the destination's file
 * pointer, in 256-byte passes. */
void CopieEntreFichier_x(int Destination, long Depart, long Nombre, int Source);
/* As CopieEntreFichier_x for two bytes or more; otherwise writes the low byte
 * of the second argument. */
void CopierOuTransferer(int destination, long depart_ou_caractere, long nombre, int source);
/* Cuts trailing whitespace from the name, lowers its extension in place, and
 * gives 1 when that extension equals the given one (lower case, no dot). */
unsigned short VerifieExtension(char* Nom, char* Extension);

/* ---------------------------------------------------------------------------
 * Utilities
 * ------------------------------------------------------------------------- */

/* Decimal text, an optional sign first, modulo 2^32. */
long ChaineVersNombre(char*);
/* Writes the value (at most 12 bytes); the address of the closing NUL. */
char* NombreVersChaine(long, char*);
/* Shows the system's wait cursor. */
void PointeurMontre();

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
};

typedef void(PASSERELLE_CDECL* TRapportVerification)(void* Contexte, const struct TViolation*);

/* Registers the function that receives every report from now on, with its
 * context value (null: none). Reports also go to standard error and, on
 * Windows, to the debugger. */
void PASSERELLE_CDECL ChangeRapportVerification_x(TRapportVerification, void* Contexte);

#ifdef __cplusplus
}
#endif
#endif /* PASSERELLE_VERIFICATION */

#endif /* PASSERELLE_H */
