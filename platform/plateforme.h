// The platform calls that the library makes. On Windows this is <windows.h>;
// elsewhere the portable layer declares the same names and implements them on
// the C library and POSIX, behaving as Windows does wherever the library or
// its tests can tell.
#ifndef PASSERELLE_PLATEFORME_H
#define PASSERELLE_PLATEFORME_H

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else

#include <stddef.h>
#include <stdint.h>

#define WINAPI
#define PLATEFORME_API __attribute__((visibility("default")))

typedef int BOOL;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef LONG* PLONG;
typedef DWORD* LPDWORD;
typedef uintptr_t SIZE_T;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HINSTANCE;
typedef HANDLE HMODULE;
typedef HANDLE HCURSOR;
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;
typedef struct _SECURITY_ATTRIBUTES SECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

#define TRUE 1
#define FALSE 0

#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define FILE_SHARE_WRITE 0x2u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x80u

#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)((WORD)(i)))
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)

#define NO_ERROR 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_DISCARDED 157u
#define ERROR_NOT_LOCKED 158u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_NOACCESS 998u
#define ERROR_INVALID_CURSOR_HANDLE 1402u
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u

#ifdef __cplusplus
extern "C" {
#endif

// Global memory.
PLATEFORME_API HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
PLATEFORME_API LPVOID GlobalLock(HGLOBAL hMem);
PLATEFORME_API BOOL GlobalUnlock(HGLOBAL hMem);
PLATEFORME_API HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
PLATEFORME_API HGLOBAL GlobalFree(HGLOBAL hMem);
PLATEFORME_API SIZE_T GlobalSize(HGLOBAL hMem);

// Files: a handle is a POSIX file descriptor carried in the handle's value.
// 0 is never a file handle, as on Windows.
PLATEFORME_API BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                             LPOVERLAPPED lpOverlapped);
PLATEFORME_API BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                              LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
PLATEFORME_API DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod);
PLATEFORME_API DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
PLATEFORME_API BOOL SetEndOfFile(HANDLE hFile);
PLATEFORME_API DWORD GetLastError(void);
PLATEFORME_API void SetLastError(DWORD dwErrCode);

// Opening and closing files: the library never does either, its tests do.
PLATEFORME_API HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                  LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                  DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
PLATEFORME_API BOOL CloseHandle(HANDLE hObject);
PLATEFORME_API BOOL DeleteFileA(LPCSTR lpFileName);
PLATEFORME_API DWORD GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);

// Cursors.
PLATEFORME_API HCURSOR LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
PLATEFORME_API HCURSOR SetCursor(HCURSOR hCursor);
PLATEFORME_API HCURSOR GetCursor(void);

#ifdef __cplusplus
}
#endif

#endif  // _WIN32

#endif  // PASSERELLE_PLATEFORME_H
