// A client module as its users write one: it includes only passerelle.h and
// calls into every subsystem through the DLL's exports.
//
// Built twice: by clang for the MSVC ABI, with no C runtime (its entry point
// writes its result through KERNEL32 and exits with its status), linked by
// lld-link against passerelle.lib; and by mingw-w64 g++ against
// libpasserelle.dll.a. The same checks run in both.
#include "passerelle.h"

typedef unsigned long Dword;

// The few KERNEL32 calls that a client makes for itself.
extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(Dword);
__declspec(dllimport) int __stdcall WriteFile(void*, const void*, Dword, Dword*, void*);
__declspec(dllimport) void __stdcall ExitProcess(unsigned);
__declspec(dllimport) void* __stdcall CreateFileA(const char*, Dword, Dword, void*, Dword, Dword, void*);
__declspec(dllimport) int __stdcall CloseHandle(void*);
__declspec(dllimport) int __stdcall DeleteFileA(const char*);
__declspec(dllimport) Dword __stdcall GetTempPathA(Dword, char*);
__declspec(dllimport) Dword __stdcall GetCurrentProcessId();
}

#if defined(_MSC_VER)
#define CLIENT_SANS_RUNTIME 1
#define CLIENT_NOM "msvc"
// Without a C runtime, the compiler's own calls of these land here.
extern "C" void* memset(void* d, int c, unsigned n) {
    // The volatile access keeps the compiler from recognising the loop as a fill and turning it
    // back into a call of memset, which would recurse without end.
    auto* o = static_cast<volatile unsigned char*>(d);
    for (unsigned i = 0; i < n; ++i) o[i] = static_cast<unsigned char>(c);
    return d;
}
extern "C" void* memcpy(void* d, const void* s, unsigned n) {
    // Volatile for the same reason as in memset. Bytes go first to last, so overlapping ranges are
    // not supported.
    auto* o = static_cast<volatile unsigned char*>(d);
    auto* i = static_cast<const unsigned char*>(s);
    for (unsigned k = 0; k < n; ++k) o[k] = i[k];
    return d;
}
// The constructor under its MSVC name, called directly to see what it returns.
extern "C" CExtrait* __thiscall ConstruitSousNomMsvc(CExtrait*,
                                                     TParametres**) __asm__("??0CExtrait@@QAE@PAPAUTParametres@@@Z");
#else
#define CLIENT_NOM "mingw"
#endif

namespace {

const Dword kSortieStandard = static_cast<Dword>(-11);
const Dword kLecture = 0x80000000ul, kEcriture = 0x40000000ul, kCreeToujours = 2, kNormal = 0x80;

unsigned Longueur(const char* s) {
    unsigned n = 0;
    while (s[n]) ++n;
    return n;
}

// Compares exactly n bytes, zeros included, so expected strings can hold embedded zeros. Both
// ranges must have n readable bytes.
bool Egaux(const void* a, const void* b, unsigned n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (unsigned i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

void Ecrit(const char* s) {
    Dword n = 0;
    // The address of n is required, because WriteFile accepts a null count address only for
    // overlapped writes.
    WriteFile(GetStdHandle(kSortieStandard), s, Longueur(s), &n, nullptr);
}

struct Bilan {
    int reussis = 0;
    int echecs = 0;
};

// A failed check is counted and named but does not stop the run, so the checks after it still
// execute.
void Verifie(Bilan& b, bool condition, const char* quoi) {
    if (condition) {
        ++b.reussis;
    } else {
        ++b.echecs;
        Ecrit("FAILED: ");
        Ecrit(quoi);
        Ecrit("\n");
    }
}

// The client's host: answers 1004 with its third argument plus one, 1028
// with 7 and 0x12345678, and serves a text for 1026.
const char kTexte[] = "Le texte de l'hote, lu par fenetres.";

// A wrong context returns -1 with the block untouched. Selectors not listed here also leave the
// block as sent and return 0, so their callers read the cleared slot 0.
long __cdecl Rappel(long contexte, long selecteur, TParametres* bloc) {
    if (contexte != 0x600D) return -1;
    if (selecteur == 1004) bloc->Emplacement[0] = bloc->Emplacement[3] + 1;
    // A bit above the low 16 is set on purpose: a caller that failed to narrow the answer would
    // see 0x10002 instead of 2.
    if (selecteur == 1000) bloc->Emplacement[0] = 0x10002;
    if (selecteur == 1028) {
        bloc->Emplacement[0] = 7;
        bloc->Emplacement[1] = 0x12345678;
    }
    if (selecteur == 1026) {
        long position = bloc->Emplacement[1], capacite = bloc->Emplacement[3];
        long n = 0;
        auto* tampon = reinterpret_cast<char*>(static_cast<unsigned long>(bloc->Emplacement[2]));
        // The bound leaves out the terminator, giving 36 bytes of text. A position outside them
        // copies nothing and answers 0; position 3 with a capacity of 4096 answers 33.
        for (long p = position; p >= 0 && p < static_cast<long>(sizeof kTexte) - 1 && n < capacite; ++p)
            tampon[n++] = kTexte[p];
        bloc->Emplacement[0] = n;
    }
    return 0;
}

short __cdecl CompareEntiers(void* a, void* b) {
    long x = *static_cast<long*>(a), y = *static_cast<long*>(b);
    // Compared rather than subtracted, since the difference of two distant longs can overflow.
    return x < y ? -1 : (x > y ? 1 : 0);
}

void Requetes(Bilan& b, TParametres** hote) {
    Verifie(b, AjouteElementTexte_x(hote, 1, 2, 41) == 42, "AjouteElementTexte_x answers through slot 0");
    Verifie(b, ChangeAspect_x(hote, 5) == 2, "ChangeAspect_x gives the low 16 bits");
    long attache = 0;
    Verifie(b, DonneAttache_x(hote, 3, &attache) == 7 && attache == 0x12345678, "DonneAttache_x reads slots 0 and 1");
    char texte[] = "abc";
    InsereTexteDirect_x(hote, texte, 3);
    // The host has no case for this selector, so slot 0 keeps its cleared 0. The insertion just
    // before has no check of its own: it only has to return.
    Verifie(b, Alerte_xx(hote, -1, texte) == 0, "Alerte_xx of a host that does not answer");
}

void Extrait(Bilan& b, TParametres** hote) {
    {
        CExtrait lecteur(hote);
        Verifie(b, lecteur.Parametres == hote && lecteur.Capacite == 4096 && lecteur.Tampon != nullptr,
                "CExtrait constructed on the client's stack");
        const unsigned char* p = lecteur.Donne(3, 5);
        Verifie(b, p != nullptr && Egaux(p, "texte", 5), "CExtrait::Donne");
        // The window starts at 3 and holds 33 bytes, so position 12 is a hit at offset 9. Debut
        // still being 3 shows that no refill took place, as a refill would have set it to 12.
        Verifie(b, lecteur.DonneCar(12) == 'l' && lecteur.Debut == 3, "CExtrait::DonneCar from the window");
    }
#if defined(CLIENT_SANS_RUNTIME)
    // Raw storage, aligned for 32-bit fields, so that the constructor can be called by its symbol
    // and its returned address compared.
    alignas(4) unsigned char place[sizeof(CExtrait)];
    CExtrait* construit = ConstruitSousNomMsvc(reinterpret_cast<CExtrait*>(place), hote);
    Verifie(b, construit == reinterpret_cast<CExtrait*>(place), "the MSVC constructor returns the object's address");
    Verifie(b, construit->DonneCar(0) == 'L', "a reader made through the MSVC constructor reads");
    // Nothing destroys an object built in raw storage, so the destructor is called by hand to
    // release the reader's buffer.
    construit->~CExtrait();
#endif
}

// One handle goes through every step, so each expected size builds on the last: 10, 11 after the
// replacement, 20, 22, then 44.
void Memoire(Bilan& b) {
    char** h = NewHandle_x(10);
    Verifie(b, h != nullptr && GetHandleSize_x(h) == 10, "NewHandle_x");
    BlockMove(const_cast<char*>("ABCDEFGHIJ"), *h, 10);
    char cherche[] = "CD", remplace[] = "xyz";
    // "CD" is found at offset 2 and its replacement has 3 bytes, so the result is 2 + 3 = 5, the
    // offset just past the new bytes.
    Verifie(b, Munger(h, 0, cherche, 2, remplace, 3) == 5, "Munger's result");
    Verifie(b, GetHandleSize_x(h) == 11 && Egaux(*h, "ABxyzEFGHIJ", 11), "Munger's bytes");
    Verifie(b, SetHandleSize_x(h, 20) == h && Egaux(*h, "ABxyzEFGHIJ\0\0\0\0\0\0\0\0\0", 20),
            "SetHandleSize_x grows with zeros");
    char suite[] = "KL";
    Verifie(b, PtrAndHand(suite, h, 2) == 0 && GetHandleSize_x(h) == 22, "PtrAndHand");
    // Source and destination are the same handle, which works only if the address is read again
    // after the resize. The copy starts at the old size, 22.
    Verifie(b, HandAndHand(h, h) == 0 && GetHandleSize_x(h) == 44 && Egaux(*h + 22, "ABxyz", 5), "HandAndHand");
    _TestDisposeHandle_(&h);
    Verifie(b, h == nullptr, "_TestDisposeHandle_ clears the variable");
    char* p = NewPtr_x(16);
    EffaceMem(p, 16);
    Verifie(b, p != nullptr && Egaux(p, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), "NewPtr_x");
    DisposPtr_x(p);
}

void Listes(Bilan& b) {
    void* liste = ListeICreer(4, 0);
    const long valeurs[] = {30, 10, 50, 20, 40};
    for (long v : valeurs) ListeIAjouteElement(liste, const_cast<long*>(&v));
    ListeITrier(liste, CompareEntiers);
    auto* entete = reinterpret_cast<EnteteListeI*>(*static_cast<char**>(liste));
    // The elements follow the header directly in the handle's block.
    auto* elements = reinterpret_cast<long*>(entete + 1);
    Verifie(b, entete->NbElements == 5 && elements[0] == 10 && elements[4] == 50,
            "ListeITrier with the client's comparison");
    // The sorted list is 10, 20, 30, 40, 50: 25 is absent, hence the result 0, and index receives
    // 2, the place where it would go.
    long cle = 25, index = -1;
    Verifie(b, ListeITrouveOrdonne(liste, &cle, CompareEntiers, &index) == 0 && index == 2, "ListeITrouveOrdonne");
    Verifie(b, ListeIAjouteOrdonne(liste, &cle, CompareEntiers) == 2, "ListeIAjouteOrdonne");
    ListeIRetireElement(liste, 0);
    // The header address is read again, since an insertion and a removal may have moved the block.
    entete = reinterpret_cast<EnteteListeI*>(*static_cast<char**>(liste));
    Verifie(b, entete->NbElements == 5 && reinterpret_cast<long*>(entete + 1)[0] == 20, "ListeIRetireElement");
    DisposHandle_x(static_cast<char**>(liste));
    long tableau[] = {3, -1, 2};
    Verifie(b, TriRapide(tableau, 3, 4, CompareEntiers) == 0 && tableau[0] == -1 && tableau[2] == 3, "TriRapide");
}

void Fichiers(Bilan& b) {
    // Room for the longest case: a 259-character directory, at most 24 characters of name, 8
    // digits and 5 bytes of suffix with its terminator make 296.
    char chemin[300];
    Dword n = GetTempPathA(260, chemin);
    const char nom[] = "passerelle-client-" CLIENT_NOM "-";
    for (unsigned i = 0; i < sizeof nom - 1; ++i) chemin[n++] = nom[i];
    // The process's id in the name: the clients of two builds may run at
    // once in one prefix, and the file is opened without sharing.
    for (Dword id = GetCurrentProcessId(), k = 0; k < 8; ++k, id <<= 4) chemin[n++] = "0123456789abcdef"[id >> 28];
    // The path now ends with the id's eight hex digits, highest first: 0x1A2B gives 00001a2b.
    const char suffixe[] = ".tmp";
    // Unlike the loop over nom, this one copies the terminator too, which ends the path.
    for (unsigned i = 0; i < sizeof suffixe; ++i) chemin[n + i] = suffixe[i];
    void* h = CreateFileA(chemin, kLecture | kEcriture, 0, nullptr, kCreeToujours, kNormal, nullptr);
    int f = static_cast<int>(reinterpret_cast<long>(h));
    char donnees[] = "bonjour";
    Verifie(b, Ecrire_x(f, donnees, 7) == 7 && DonneErreur_x(f) == 0, "Ecrire_x");
    ChangePosition_x(f, 0);
    char lu[8] = {};
    // Eight bytes are asked of a seven-byte file, so the read is short and leaves error 2.
    Verifie(b, Lire_x(f, lu, 8) == 7 && DonneErreur_x(f) == 2 && Egaux(lu, "bonjour", 7), "Lire_x, short");
    Verifie(b, DonneLongueur_x(f) == 7 && DonnePosition_x(f) == 7, "DonneLongueur_x and DonnePosition_x");
    ChangeLongueur_x(f, 3);
    Verifie(b, DonneLongueur_x(f) == 3 && DonneErreur_x(f) == 0, "ChangeLongueur_x");
    // The file was opened without sharing, so it must be closed before it can be deleted.
    CloseHandle(h);
    DeleteFileA(chemin);
    char nom_fichier[] = "Rapport.TXT  ", extension[] = "txt";
    // Comparing 14 bytes covers the two trailing spaces, which must have become zeros, and the
    // terminator.
    Verifie(b, VerifieExtension(nom_fichier, extension) == 1 && Egaux(nom_fichier, "Rapport.txt\0\0", 14),
            "VerifieExtension");
}

void Conversions(Bilan& b) {
    char tampon[12];
    // The lowest long is written as a subtraction because 2147483648 does not fit a long literal.
    // Its 11 characters and terminator fill tampon exactly, and fin points at the terminator.
    char* fin = NombreVersChaine(-2147483647L - 1, tampon);
    Verifie(b, fin == tampon + 11 && Egaux(tampon, "-2147483648", 12), "NombreVersChaine");
    char texte[] = "-12abc";
    Verifie(b, ChaineVersNombre(texte) == -12, "ChaineVersNombre");
    PointeurMontre();
}

// The host's block and the pointer to it live in this frame, so the handle &hote stays valid for
// every group of checks. The clearing comes before the context and callback are stored, or it
// would erase them.
int Lance() {
    Bilan b;
    TParametres bloc_hote;
    EffaceBlocParametres(&bloc_hote);
    bloc_hote.Emplacement[PASSERELLE_EMPLACEMENT_CONTEXTE] = 0x600D;
    bloc_hote.Emplacement[PASSERELLE_EMPLACEMENT_RAPPEL] = static_cast<long>(reinterpret_cast<unsigned long>(&Rappel));
    TParametres* hote = &bloc_hote;
    Requetes(b, &hote);
    Extrait(b, &hote);
    Memoire(b);
    Listes(b);
    Fichiers(b);
    Conversions(b);
    char nombre[12];
    Ecrit("client " CLIENT_NOM ": ");
    NombreVersChaine(b.reussis, nombre);
    Ecrit(nombre);
    Ecrit(" checks passed, ");
    NombreVersChaine(b.echecs, nombre);
    Ecrit(nombre);
    Ecrit(" failed\n");
    // The exit status reports failure as soon as one check has failed.
    return b.echecs == 0 ? 0 : 1;
}

}  // namespace

#if defined(CLIENT_SANS_RUNTIME)
// This entry point has no C runtime to return to, so it ends the process itself with Lance's
// status.
extern "C" void __stdcall Debut() { ExitProcess(static_cast<unsigned>(Lance())); }
#else
int main() { return Lance(); }
#endif
