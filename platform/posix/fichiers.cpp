// Files on POSIX descriptors: a handle is a descriptor carried in the handle's
// value. The calls read, write, position and cut as a synchronous Win32 call
// does on a disk file, with Windows' error codes.
#include "interne.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using posix::Echoue;

int Descripteur(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

// The access mode of each descriptor that CreateFileA opened, plus one (0:
// not opened by the layer, or closed since), so that a call on one of them
// needs no system call to learn it. A descriptor that the layer did not open
// is asked with fcntl. A descriptor opened by CreateFileA is closed through
// CloseHandle.
constexpr int kModesConnus = 4096;
std::atomic<unsigned char> modes_connus[kModesConnus];

void RetientMode(int fd, int mode) {
    if (fd > 0 && fd < kModesConnus)
        modes_connus[fd].store(static_cast<unsigned char>(mode + 1), std::memory_order_relaxed);
}

void OublieMode(int fd) {
    if (fd > 0 && fd < kModesConnus) modes_connus[fd].store(0, std::memory_order_relaxed);
}

// The descriptor's access mode, or -1 (with ERROR_INVALID_HANDLE) when the
// handle is not an open file. Descriptor 0 is refused: Windows never hands
// out a null file handle.
int ModeAcces(HANDLE h) {
    int fd = Descripteur(h);
    if (fd > 0 && fd < kModesConnus) {
        const unsigned char connu = modes_connus[fd].load(std::memory_order_relaxed);
        if (connu) return connu - 1;
    }
    int drapeaux = fd > 0 ? fcntl(fd, F_GETFL) : -1;
    if (drapeaux < 0) {
        Echoue(ERROR_INVALID_HANDLE);
        return -1;
    }
    return drapeaux & O_ACCMODE;
}

// The handle is an open file whose access mode is not `mode_interdit`; false
// with ERROR_INVALID_HANDLE or ERROR_ACCESS_DENIED otherwise.
bool AccesPermis(HANDLE h, int mode_interdit) {
    int mode = ModeAcces(h);
    if (mode < 0) return false;
    if (mode == mode_interdit) {
        Echoue(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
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
    if (posix::FauteFichier(appel)) return FALSE;
    if (!AccesPermis(h, mode_interdit)) return FALSE;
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

BOOL Lit(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead) {
    auto* octets = static_cast<unsigned char*>(lpBuffer);
    return Transfere(hFile, nNumberOfBytesToRead, lpNumberOfBytesRead, O_WRONLY, PLATEFORME_READFILE,
                     [octets](int fd, DWORD deja, DWORD reste) { return ::read(fd, octets + deja, reste); });
}

BOOL Ecrit(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten) {
    auto* octets = static_cast<const unsigned char*>(lpBuffer);
    return Transfere(hFile, nNumberOfBytesToWrite, lpNumberOfBytesWritten, O_RDONLY, PLATEFORME_WRITEFILE,
                     [octets](int fd, DWORD deja, DWORD reste) { return ::write(fd, octets + deja, reste); });
}

DWORD Positionne(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    if (posix::FauteFichier(PLATEFORME_SETFILEPOINTER)) return INVALID_SET_FILE_POINTER;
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
    if (static_cast<DWORD>(cible) == INVALID_SET_FILE_POINTER) posix::derniere_erreur = NO_ERROR;
    return static_cast<DWORD>(cible);
}

DWORD TailleFichier(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    if (posix::FauteFichier(PLATEFORME_GETFILESIZE)) return INVALID_FILE_SIZE;
    if (ModeAcces(hFile) < 0) return INVALID_FILE_SIZE;
    struct stat64 etat;
    if (fstat64(Descripteur(hFile), &etat) != 0) {
        Echoue(CodeErrno(errno));
        return INVALID_FILE_SIZE;
    }
    if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(etat.st_size) >> 32);
    return static_cast<DWORD>(etat.st_size);
}

BOOL Coupe(HANDLE hFile) {
    if (posix::FauteFichier(PLATEFORME_SETENDOFFILE)) return FALSE;
    if (!AccesPermis(hFile, O_RDONLY)) return FALSE;
    int fd = Descripteur(hFile);
    off64_t position = lseek64(fd, 0, SEEK_CUR);
    if (position < 0 || ftruncate64(fd, position) != 0) {
        Echoue(CodeErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// Opens as the disposition says: the descriptor, or -1 with errno set;
// `existait` tells whether the file was there before. `connue` is cleared
// for a disposition that Windows does not have.
int Ouvre(const char* chemin, int acces, DWORD disposition, bool& existait, bool& connue) {
    switch (disposition) {
        case CREATE_NEW: return ::open(chemin, acces | O_CREAT | O_EXCL, 0644);
        case OPEN_EXISTING: return ::open(chemin, acces);
        case TRUNCATE_EXISTING: return ::open(chemin, acces | O_TRUNC);
        case CREATE_ALWAYS:
        case OPEN_ALWAYS: {
            // Windows tells whether the file was there: create it exclusively
            // first, open what is there when that fails, and start over when
            // the file vanished in between.
            const int garde = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
            for (;;) {
                int fd = ::open(chemin, acces | O_CREAT | O_EXCL, 0644);
                if (fd >= 0 || errno != EEXIST) return fd;
                fd = ::open(chemin, acces | garde);
                if (fd >= 0) {
                    existait = true;
                    return fd;
                }
                if (errno != ENOENT) return fd;
            }
        }
        default: connue = false; return -1;
    }
}

}  // namespace

extern "C" {

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead, LPOVERLAPPED) {
    return posix::Journal("ReadFile", Lit(hFile, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead), hFile, lpBuffer,
                          nNumberOfBytesToRead, lpNumberOfBytesRead);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED) {
    return posix::Journal("WriteFile", Ecrit(hFile, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten), hFile,
                          lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten);
}

DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
    return posix::Journal("SetFilePointer", Positionne(hFile, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod),
                          hFile, lDistanceToMove, lpDistanceToMoveHigh, dwMoveMethod);
}

DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
    return posix::Journal("GetFileSize", TailleFichier(hFile, lpFileSizeHigh), hFile, lpFileSizeHigh);
}

BOOL SetEndOfFile(HANDLE hFile) { return posix::Journal("SetEndOfFile", Coupe(hFile), hFile); }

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
    bool existait = false;
    bool disposition_connue = true;
    int fd = Ouvre(lpFileName, acces, dwCreationDisposition, existait, disposition_connue);
    if (!disposition_connue) {
        Echoue(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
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
    RetientMode(fd, acces & O_ACCMODE);
    // Opening sets the code even when it succeeds.
    posix::derniere_erreur = existait ? ERROR_ALREADY_EXISTS : NO_ERROR;
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

BOOL CloseHandle(HANDLE hObject) {
    if (ModeAcces(hObject) < 0) return FALSE;
    // Forgotten before the close: once closed, another opening may reuse the
    // number and record its own mode.
    OublieMode(Descripteur(hObject));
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

}  // extern "C"
