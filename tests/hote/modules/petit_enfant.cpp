// Starts a process that inherits its handles and outlives the entry (a
// minute's sleep), sends one request and returns 7: the verdict must come
// when the simulator's child ends, the process left running named.
#include "commun.h"

#if defined(_WIN32)
#include <windows.h>

#include <string>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
// rundll32's entry in the process left running.
MODULE_EXPORT void Dort(void*, void*, char*, int) {
    Sleep(60000);
    ExitProcess(0);
}
#endif

MODULE_EXPORT long PASSERELLE_CDECL ModuleMain(TParametres** hote) {
#if defined(_WIN32)
    HMODULE moi = nullptr;
    char chemin[MAX_PATH];
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&Dort), &moi) ||
        !GetModuleFileNameA(moi, chemin, sizeof chemin))
        return -1;
    std::string ligne = std::string("rundll32.exe \"") + chemin + "\",Dort";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &ligne[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) return -2;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
#else
    // The pipe closes at the exec: the process is "sleep" before the entry
    // returns.
    int tube[2];
    if (pipe2(tube, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(tube[1]);
    char c;
    while (read(tube[0], &c, 1) > 0) {}
    close(tube[0]);
#endif
    TParametres bloc{};
    bloc.Emplacement[1] = 1;
    appelle_hote(hote, PASSERELLE_SELECTEUR_AJOUTE_ELEMENT_TEXTE, &bloc);
    return 7;
}
