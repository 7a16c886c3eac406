// The portable layer: the Win32 calls that the library makes, on the C
// library and POSIX, with the results, error codes, zero fills and refusals
// that Windows gives. Every global memory object is tracked, so that a handle
// that was never allocated (or is already freed) is refused with
// ERROR_INVALID_HANDLE instead of being dereferenced.
#include "controles.h"
#include "plateforme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

namespace {

thread_local DWORD derniere_erreur_fil = 0;

void Echoue(DWORD code) { derniere_erreur_fil = code; }

// ---------------------------------------------------------------------------
// Global memory

// Windows refuses 2 GB and more outright; below that, what succeeds depends
// on the address space. The layer stops at 1 GB so that a huge request fails
// the same way under every allocator (sanitizers included).
constexpr SIZE_T kPlusGrandObjet = 0x40000000u;

// Bytes that a request without GMEM_ZEROINIT leaves undefined: never zero, so
// that a caller relying on a zero fill it did not ask for is caught.
constexpr unsigned char kOctetIndefini = 0xCD;

struct ObjetGlobal {
    UINT drapeaux;
    SIZE_T taille;
    unsigned verrous;       // movable objects only
    unsigned char* octets;  // null for a movable object of 0 bytes or discarded
};

// One lock guards the registry, every object's fields and the memory fault
// control: each global memory call holds it from its first look at the handle
// to its last change, so that threads sharing objects (or freeing one while
// another looks it up) never see an object half changed or already released.
std::mutex verrou_objets;
std::unordered_set<ObjetGlobal*>& Objets() {
    static auto* objets = new std::unordered_set<ObjetGlobal*>;  // never destroyed: used until exit
    return *objets;
}

// Under verrou_objets.
long appels_memoire = 0;
long echec_memoire_debut = 0;  // first failing call number, 0: none
long echec_memoire_fin = 0;    // first call number past the failures

bool Mobile(const ObjetGlobal* o) { return (o->drapeaux & GMEM_MOVEABLE) != 0; }

// Counts one allocation or reallocation on entry, whatever becomes of it, so
// that the Nth call is the Nth one the caller made; gives its number.
// Under verrou_objets.
long CompteAllocation() { return ++appels_memoire; }

// True when the fault control says that call number n fails. Under verrou_objets.
bool AllocationRefusee(long n) { return n >= echec_memoire_debut && n < echec_memoire_fin; }

// The object behind a handle, or null when the layer never handed it out (or
// has freed it): looked up, never dereferenced first. Under verrou_objets.
ObjetGlobal* Valide(HGLOBAL h) {
    auto* o = static_cast<ObjetGlobal*>(h);
    return Objets().count(o) != 0 ? o : nullptr;
}

// A new run of `taille` bytes (at least one, so that a fixed object of 0 bytes
// still has an address), filled as the flags ask.
unsigned char* NouveauxOctets(SIZE_T taille, SIZE_T deja, UINT drapeaux, const unsigned char* ancien) {
    auto* p = static_cast<unsigned char*>(std::malloc(taille ? taille : 1));
    if (!p) return nullptr;
    SIZE_T garde = deja < taille ? deja : taille;
    if (garde) std::memcpy(p, ancien, garde);
    if (taille > garde) std::memset(p + garde, (drapeaux & GMEM_ZEROINIT) ? 0 : kOctetIndefini, taille - garde);
    return p;
}

// ---------------------------------------------------------------------------
// Fault controls of the file calls

struct Faute {
    long appels = 0;
    long rang_echec = 0;  // the call number that fails, 0: none
    DWORD code = 0;
};
std::mutex verrou_fautes;  // guards fautes: a control and a count change together
Faute fautes[PLATEFORME_NB_APPELS_FICHIER];

// Counts one call, whatever becomes of it; true (with the error set) when the
// control says it fails. Every call is counted on entry, so that the Nth call
// is the Nth one the caller made.
bool FauteFichier(PlateformeAppelFichier appel) {
    DWORD code;
    {
        std::lock_guard<std::mutex> garde(verrou_fautes);
        Faute& f = fautes[appel];
        if (++f.appels != f.rang_echec) return false;
        code = f.code;
    }
    Echoue(code);
    return true;
}

// ---------------------------------------------------------------------------
// Files

int Descripteur(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

// The descriptor's access mode, or -1 (with ERROR_INVALID_HANDLE) when the
// handle is not an open file. Descriptor 0 is refused: Windows never hands
// out a null file handle.
int ModeAcces(HANDLE h) {
    int fd = Descripteur(h);
    int drapeaux = fd > 0 ? fcntl(fd, F_GETFL) : -1;
    if (drapeaux < 0) {
        Echoue(ERROR_INVALID_HANDLE);
        return -1;
    }
    return drapeaux & O_ACCMODE;
}

DWORD CodeErrno(int e) {
    switch (e) {
        case EBADF: return ERROR_INVALID_HANDLE;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERROR_ACCESS_DENIED;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EFBIG: return ERROR_DISK_FULL;
        case EFAULT: return ERROR_NOACCESS;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INVALID_PARAMETER;
    }
}

// The code for a failure to reach a named file: a missing file is told from
// a missing folder on the way to it, as Windows does.
DWORD CodeChemin(const char* chemin, int e) {
    if (e != ENOENT) return CodeErrno(e);
    const char* barre = std::strrchr(chemin, '/');
    if (!barre) return ERROR_FILE_NOT_FOUND;
    std::string dossier(chemin, barre == chemin ? 1 : static_cast<size_t>(barre - chemin));
    struct stat64 etat;
    bool present = stat64(dossier.c_str(), &etat) == 0 && S_ISDIR(etat.st_mode);
    return present ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Reads or writes until the whole count has moved, end of file, or an error,
// as a synchronous ReadFile or WriteFile does on a disk file.
template <typename Appel>
BOOL Transfere(HANDLE h, DWORD nombre, LPDWORD fait, int mode_interdit, PlateformeAppelFichier appel, Appel&& systeme) {
    if (fait) *fait = 0;
    if (FauteFichier(appel)) return FALSE;
    int mode = ModeAcces(h);
    if (mode < 0) return FALSE;
    if (mode == mode_interdit) {
        Echoue(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    DWORD total = 0;
    while (total < nombre) {
        ssize_t n = systeme(Descripteur(h), total, nombre - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            Echoue(CodeErrno(errno));
            if (fait) *fait = total;
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<DWORD>(n);
    }
    if (fait) *fait = total;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Cursors: the predefined ones are fixed objects of the layer.

struct Curseur {
    WORD identifiant;
};
const Curseur curseur_fleche{32512};
const Curseur curseur_attente{32514};
thread_local HCURSOR curseur_courant = nullptr;
std::atomic<HCURSOR> dernier_curseur{nullptr};

HCURSOR Hc(const Curseur& c) { return const_cast<Curseur*>(&c); }

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Global memory

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    if (AllocationRefusee(CompteAllocation()) || dwBytes > kPlusGrandObjet) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* o = new (std::nothrow) ObjetGlobal{uFlags, dwBytes, 0, nullptr};
    if (!o) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // A movable object of 0 bytes has no memory behind it until it grows.
    if (!(Mobile(o) && dwBytes == 0)) {
        o->octets = NouveauxOctets(dwBytes, 0, uFlags, nullptr);
        if (!o->octets) {
            delete o;
            Echoue(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    try {
        Objets().insert(o);
    } catch (...) {
        std::free(o->octets);
        delete o;
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return o;
}

LPVOID GlobalLock(HGLOBAL hMem) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    ObjetGlobal* o = Valide(hMem);
    if (!o) {
        Echoue(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!Mobile(o)) return o->octets;
    if (!o->octets) {
        Echoue(ERROR_DISCARDED);
        return nullptr;
    }
    ++o->verrous;
    return o->octets;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    ObjetGlobal* o = Valide(hMem);
    if (!o) {
        Echoue(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!Mobile(o)) return TRUE;
    if (o->verrous == 0) {
        Echoue(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--o->verrous != 0) return TRUE;
    // The last lock given back: the result is 0, and the code says that
    // nothing failed.
    derniere_erreur_fil = NO_ERROR;
    return FALSE;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    const long appel = CompteAllocation();
    ObjetGlobal* o = Valide(hMem);
    if (!o) {
        Echoue(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (AllocationRefusee(appel) || dwBytes > kPlusGrandObjet) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (Mobile(o) && dwBytes == 0) {
        // Only GMEM_MOVEABLE asks for a discard; a locked object cannot be
        // discarded, and Windows refuses that one without a code.
        if (!(uFlags & GMEM_MOVEABLE)) {
            Echoue(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (o->verrous != 0) return nullptr;
        std::free(o->octets);
        o->octets = nullptr;
        o->taille = 0;
        return o;
    }
    // A fixed object may only move when the caller allows it.
    if (!Mobile(o) && !(uFlags & GMEM_MOVEABLE) && dwBytes > o->taille) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Always move: a caller that keeps an address across a resize is caught.
    // The lock count stays as it was.
    unsigned char* nouveaux = NouveauxOctets(dwBytes, o->octets ? o->taille : 0, uFlags, o->octets);
    if (!nouveaux) {
        Echoue(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::free(o->octets);
    o->octets = nouveaux;
    o->taille = dwBytes;
    return o;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
    ObjetGlobal* o = static_cast<ObjetGlobal*>(hMem);
    {
        std::lock_guard<std::mutex> garde(verrou_objets);
        if (Objets().erase(o) == 0) {
            Echoue(ERROR_INVALID_HANDLE);
            return hMem;
        }
    }
    // Out of the registry: no other call can reach the object any more.
    std::free(o->octets);
    delete o;
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL hMem) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    ObjetGlobal* o = Valide(hMem);
    if (!o) {
        Echoue(ERROR_INVALID_HANDLE);
        return 0;
    }
    return o->octets ? o->taille : 0;
}

// ---------------------------------------------------------------------------
// Files

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
    auto* octets = static_cast<unsigned char*>(lpBuffer);
    return Transfere(hFile, nNumberOfBytesToRead, lpNumberOfBytesRead, O_WRONLY, PLATEFORME_READFILE,
                     [octets](int fd, DWORD deja, DWORD reste) { return ::read(fd, octets + deja, reste); });
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
    auto* octets = static_cast<const unsigned char*>(lpBuffer);
    return Transfere(hFile, nNumberOfBytesToWrite, lpNumberOfBytesWritten, O_RDONLY, PLATEFORME_WRITEFILE,
                     [octets](int fd, DWORD deja, DWORD reste) { return ::write(fd, octets + deja, reste); });
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    if (FauteFichier(PLATEFORME_SETFILEPOINTER)) return INVALID_SET_FILE_POINTER;
    if (ModeAcces(hFile) < 0) return INVALID_SET_FILE_POINTER;
    int fd = Descripteur(hFile);
    // Without a high part the distance is a signed 32-bit value.
    int64_t distance =
        lpDistanceToMoveHigh
            ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                   static_cast<uint32_t>(lDistanceToMove))
            : static_cast<int64_t>(lDistanceToMove);
    int64_t origine;
    switch (dwMoveMethod) {
        case FILE_BEGIN: origine = 0; break;
        case FILE_CURRENT: origine = lseek64(fd, 0, SEEK_CUR); break;
        case FILE_END: {
            struct stat64 etat;
            origine = fstat64(fd, &etat) == 0 ? etat.st_size : -1;
            break;
        }
        default: Echoue(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER;
    }
    if (origine < 0) {
        Echoue(CodeErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    int64_t cible = origine + distance;
    if (cible < 0) {
        Echoue(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the new position must fit in 32 bits.
    if (!lpDistanceToMoveHigh && cible > static_cast<int64_t>(INVALID_SET_FILE_POINTER)) {
        Echoue(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (lseek64(fd, cible, SEEK_SET) < 0) {
        Echoue(CodeErrno(errno));
        return INVALID_SET_FILE_POINTER;
    }
    if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(cible >> 32);
    // A low part of all bits set reads as the failure value: the code then
    // says that nothing failed.
    if (static_cast<DWORD>(cible) == INVALID_SET_FILE_POINTER) derniere_erreur_fil = NO_ERROR;
    return static_cast<DWORD>(cible);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    if (FauteFichier(PLATEFORME_GETFILESIZE)) return INVALID_FILE_SIZE;
    if (ModeAcces(hFile) < 0) return INVALID_FILE_SIZE;
    struct stat64 etat;
    if (fstat64(Descripteur(hFile), &etat) != 0) {
        Echoue(CodeErrno(errno));
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(etat.st_size) >> 32);
    return static_cast<DWORD>(etat.st_size);
}

BOOL SetEndOfFile(HANDLE hFile) {
    if (FauteFichier(PLATEFORME_SETENDOFFILE)) return FALSE;
    int mode = ModeAcces(hFile);
    if (mode < 0) return FALSE;
    if (mode == O_RDONLY) {
        Echoue(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    int fd = Descripteur(hFile);
    off64_t position = lseek64(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate64(fd, position) != 0) {
        Echoue(CodeErrno(errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetLastError(void) { return derniere_erreur_fil; }

void SetLastError(DWORD dwErrCode) { derniere_erreur_fil = dwErrCode; }

HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD dwCreationDisposition,
                   DWORD, HANDLE) {
    int acces = 0;
    bool lire = (dwDesiredAccess & GENERIC_READ) != 0, ecrire = (dwDesiredAccess & GENERIC_WRITE) != 0;
    if (lire && ecrire)
        acces = O_RDWR;
    else if (ecrire)
        acces = O_WRONLY;
    else
        acces = O_RDONLY;
    acces |= O_CLOEXEC | O_LARGEFILE;
    int fd = -1;
    bool existait = false;
    switch (dwCreationDisposition) {
        case CREATE_NEW: fd = ::open(lpFileName, acces | O_CREAT | O_EXCL, 0644); break;
        case OPEN_EXISTING: fd = ::open(lpFileName, acces); break;
        case TRUNCATE_EXISTING: fd = ::open(lpFileName, acces | O_TRUNC); break;
        case CREATE_ALWAYS:
        case OPEN_ALWAYS: {
            // Windows tells whether the file was there: create it exclusively
            // first, open what is there when that fails, and start over when
            // the file vanished in between.
            const int garde = dwCreationDisposition == CREATE_ALWAYS ? O_TRUNC : 0;
            for (;;) {
                fd = ::open(lpFileName, acces | O_CREAT | O_EXCL, 0644);
                if (fd >= 0 || errno != EEXIST) break;
                fd = ::open(lpFileName, acces | garde);
                if (fd >= 0) {
                    existait = true;
                    break;
                }
                if (errno != ENOENT) break;
            }
            break;
        }
        default: Echoue(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        Echoue(CodeChemin(lpFileName, errno));
        return INVALID_HANDLE_VALUE;
    }
    if (fd == 0) {
        // Descriptor 0 stands for the null handle: keep it occupied and hand
        // out another one.
        int autre = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (autre < 0) {
            Echoue(CodeErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
        fd = autre;
    }
    // Opening sets the code even when it succeeds.
    derniere_erreur_fil = existait ? ERROR_ALREADY_EXISTS : NO_ERROR;
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

BOOL CloseHandle(HANDLE hObject) {
    if (ModeAcces(hObject) < 0) return FALSE;
    if (::close(Descripteur(hObject)) != 0) {
        Echoue(CodeErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    if (::unlink(lpFileName) != 0) {
        Echoue(CodeChemin(lpFileName, errno));
        return FALSE;
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
    const char* dossier = std::getenv("TMPDIR");
    if (!dossier || !*dossier) dossier = "/tmp";
    size_t n = std::strlen(dossier);
    bool barre = dossier[n - 1] == '/';
    DWORD longueur = static_cast<DWORD>(n + (barre ? 0 : 1));
    if (longueur + 1 > nBufferLength) return longueur + 1;
    std::memcpy(lpBuffer, dossier, n);
    if (!barre) lpBuffer[n] = '/';
    lpBuffer[longueur] = '\0';
    return longueur;
}

// ---------------------------------------------------------------------------
// Cursors

HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    if (!hInstance) {
        if (lpCursorName == IDC_WAIT) return Hc(curseur_attente);
        if (lpCursorName == IDC_ARROW) return Hc(curseur_fleche);
    }
    Echoue(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR hCursor) {
    if (hCursor && hCursor != Hc(curseur_attente) && hCursor != Hc(curseur_fleche)) {
        Echoue(ERROR_INVALID_CURSOR_HANDLE);
        return nullptr;
    }
    HCURSOR precedent = curseur_courant;
    curseur_courant = hCursor;
    dernier_curseur = hCursor;
    return precedent;
}

HCURSOR GetCursor(void) { return curseur_courant; }

// ---------------------------------------------------------------------------
// Fault controls

void PlateformeTest_EchecMemoire(long rang, long nombre) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    if (rang <= 0 || nombre <= 0) {
        echec_memoire_debut = 0;
        echec_memoire_fin = 0;
        return;
    }
    echec_memoire_debut = appels_memoire + rang;
    echec_memoire_fin = appels_memoire + rang + nombre;
}

long PlateformeTest_ObjetsVivants(void) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    return static_cast<long>(Objets().size());
}

long PlateformeTest_AppelsMemoire(void) {
    std::lock_guard<std::mutex> garde(verrou_objets);
    return appels_memoire;
}

void PlateformeTest_EchecFichier(PlateformeAppelFichier appel, long rang, DWORD code) {
    if (appel < 0 || appel >= PLATEFORME_NB_APPELS_FICHIER) return;
    std::lock_guard<std::mutex> garde(verrou_fautes);
    Faute& f = fautes[appel];
    f.code = code;
    f.rang_echec = rang > 0 ? f.appels + rang : 0;
}

long PlateformeTest_AppelsFichier(PlateformeAppelFichier appel) {
    if (appel < 0 || appel >= PLATEFORME_NB_APPELS_FICHIER) return 0;
    std::lock_guard<std::mutex> garde(verrou_fautes);
    return fautes[appel].appels;
}

HCURSOR PlateformeTest_DernierCurseur(void) { return dernier_curseur.load(); }

void PlateformeTest_Desarme(void) {
    PlateformeTest_EchecMemoire(0, 0);
    for (int i = 0; i < PLATEFORME_NB_APPELS_FICHIER; ++i)
        PlateformeTest_EchecFichier(static_cast<PlateformeAppelFichier>(i), 0, 0);
}

}  // extern "C"
