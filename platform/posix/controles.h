// Fault controls of the portable layer, for tests on the host build only:
// the real platform cannot be made to fail on demand. Outside the library's
// include path: only the layer and the tests see it.
#ifndef PASSERELLE_CONTROLES_H
#define PASSERELLE_CONTROLES_H

#include "plateforme.h"

#if defined(_WIN32)
#error "the fault controls exist only in the portable layer"
#endif
#if !PASSERELLE_AVEC_CONTROLES
#error "the fault controls are for the layer and its tests, never for the library"
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Makes `nombre` consecutive global allocations or reallocations fail with
// ERROR_NOT_ENOUGH_MEMORY, starting with the `rang`-th one after this call
// (1 is the next one). GlobalAlloc and GlobalReAlloc share one count, and
// every call counts, refused or not (a reallocation of a handle that is not
// live fails with ERROR_INVALID_HANDLE instead). A rang or nombre of 0 disarms.
// The count is process-wide: calls from every thread advance it.
PLATEFORME_API void PlateformeTest_EchecMemoire(long rang, long nombre);

// The number of global memory objects allocated and not yet freed.
PLATEFORME_API long PlateformeTest_ObjetsVivants(void);

// The number of GlobalAlloc and GlobalReAlloc calls since the process began.
PLATEFORME_API long PlateformeTest_AppelsMemoire(void);

enum PlateformeAppelFichier {
    PLATEFORME_READFILE = 0,
    PLATEFORME_WRITEFILE,
    PLATEFORME_SETFILEPOINTER,
    PLATEFORME_SETENDOFFILE,
    PLATEFORME_GETFILESIZE,
    PLATEFORME_NB_APPELS_FICHIER
};

// Makes the `rang`-th call of `appel` after this call (1 is the next one)
// fail with `code`, as a failing system call does: nothing is moved, a count
// argument is set to 0 and the call reports failure. Every call counts,
// whatever its handle; the armed one fails with `code` before the handle is
// looked at. One call fails per arming. A rang of 0 disarms.
PLATEFORME_API void PlateformeTest_EchecFichier(enum PlateformeAppelFichier appel, long rang, DWORD code);

// The number of calls of `appel` since the process began.
PLATEFORME_API long PlateformeTest_AppelsFichier(enum PlateformeAppelFichier appel);

// The library's own calls of the C runtime's malloc (the heap temporary of
// a large shrink in Munger): the host build links the library with malloc
// wrapped, so that they come to the layer (tas.cpp), which can refuse them.
// Not a platform call: nothing journaled, no error code. Makes `nombre`
// consecutive calls give null, starting with the `rang`-th one after this
// call (1 is the next one); a rang or nombre of 0 disarms. Process-wide.
PLATEFORME_API void PlateformeTest_EchecTas(long rang, long nombre);

// The number of the library's malloc calls since the process began.
PLATEFORME_API long PlateformeTest_AppelsTas(void);

// With a non-zero `oui`, every GlobalReAlloc that succeeds moves the
// object's bytes to a new address, as Windows may do, so that a caller that
// keeps an address across a resize is caught; with 0 (the default) a resize
// stays in place where the allocator can. Results, error codes and fills are
// the same either way.
PLATEFORME_API void PlateformeTest_ReallocationDeplace(int oui);

// The cursor last made current with SetCursor (null before any).
PLATEFORME_API HCURSOR PlateformeTest_DernierCurseur(void);

// Disarms every fault (the moving of resizes, a mode, stays as it is).
PLATEFORME_API void PlateformeTest_Desarme(void);

// The journal of platform calls: what the calling thread asked of the layer,
// in order, with what it got back. Journaled: GlobalAlloc, GlobalLock,
// GlobalUnlock, GlobalReAlloc, GlobalFree, GlobalSize, ReadFile, WriteFile,
// SetFilePointer, GetFileSize, SetEndOfFile, LoadCursorA and SetCursor; not
// GetLastError, SetLastError, nor the opening and closing calls.
typedef struct PlateformeAppel {
    const char* fonction;    // the call's name, as above; null for no entry
    uintptr_t arguments[4];  // the arguments in order as passed (ReadFile's and WriteFile's fifth,
                             // the overlapped block, is left out); unused ones 0
    uintptr_t resultat;      // the return value
} PlateformeAppel;

// The journal holds this many entries; later calls are dropped and counted.
#define PLATEFORME_JOURNAL_CAPACITE 4096

// Empties the journal and records the calling thread's later calls, and
// those alone: other threads' calls never appear, and a thread that was
// recording stops.
PLATEFORME_API void PlateformeTest_JournalDemarre(void);
// Stops recording; the entries stay readable.
PLATEFORME_API void PlateformeTest_JournalArrete(void);
// The number of entries held (at most PLATEFORME_JOURNAL_CAPACITE).
PLATEFORME_API long PlateformeTest_JournalTaille(void);
// Entry i, from 0; an entry with a null name when i is out of range.
PLATEFORME_API PlateformeAppel PlateformeTest_JournalAppel(long i);
// The number of calls dropped since the journal was last started, the
// journal being full.
PLATEFORME_API long PlateformeTest_JournalPerdus(void);

#ifdef __cplusplus
}
#endif

#endif  // PASSERELLE_CONTROLES_H
