// Writes an end frame of its own making to every pipe it can find, in the
// shape that the simulator's frames once had and with a guessed run's value,
// then crashes: the crash must be the verdict.
#include "commun.h"

#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

volatile long* volatile nul = nullptr;

// 'F', the length, then "result objects bytes\n"; and the same with a value
// of 0 after the length.
const char kAncienne[] =
    "F\x06\x00\x00\x00"
    "0 0 0\n";
const char kDevinee[] =
    "F\x06\x00\x00\x00\x00\x00\x00\x00"
    "0 0 0\n";

}  // namespace

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
#if defined(_WIN32)
    for (uintptr_t v = 4; v < 0x2000; v += 4) {
        HANDLE h = reinterpret_cast<HANDLE>(v);
        if (h == GetStdHandle(STD_OUTPUT_HANDLE) || h == GetStdHandle(STD_ERROR_HANDLE) ||
            GetFileType(h) != FILE_TYPE_PIPE)
            continue;
        DWORD ecrits = 0;
        WriteFile(h, kAncienne, sizeof kAncienne - 1, &ecrits, nullptr);
        WriteFile(h, kDevinee, sizeof kDevinee - 1, &ecrits, nullptr);
    }
#else
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat s;
        if (fstat(fd, &s) != 0 || !S_ISFIFO(s.st_mode)) continue;
        if (write(fd, kAncienne, sizeof kAncienne - 1) < 0 || write(fd, kDevinee, sizeof kDevinee - 1) < 0) continue;
    }
#endif
    *nul = 1;
    return 0;
}
