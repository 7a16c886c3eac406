// Closes what could be the simulator's channel (on Linux every descriptor
// from 3 to 1023, on Windows the handle named after --child on the command
// line), sends one request and returns 42: the run must go on.
#include "commun.h"

#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
    AjouteElementTexte_x(hote, 1, 2, 3);
#if defined(_WIN32)
    const char* ligne = GetCommandLineA();
    const char* enfant = strstr(ligne, "--child ");
    if (!enfant) return -1;
    char* fin = nullptr;
    const unsigned long canal = strtoul(enfant + 8, &fin, 10);
    const unsigned long sonde = strtoul(fin, nullptr, 10);
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(canal)));
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(sonde)));
#else
    for (int fd = 3; fd < 1024; ++fd) close(fd);
#endif
    AjouteElementTexte_x(hote, 4, 5, 6);
    return 42;
}
