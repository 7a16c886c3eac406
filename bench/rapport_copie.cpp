// File copy: CopieEntreFichier_x over 1 MB against the same passes with the
// system's own calls, on tmpfs where there is one.
#include "harnais.h"
#include "passerelle.h"
#include "plateforme.h"

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

using rapport::Cas;
using rapport::Horloge;
using rapport::kMo;
using rapport::Secondes;

namespace {

// The result ends with a separator on each path, because the caller appends the file name directly
// to it.
std::string Dossier() {
#if defined(_WIN32)
    // Under Wine, Z: is the host's root and /dev/shm a tmpfs.
    if (GetFileAttributesA("Z:\\dev\\shm") != INVALID_FILE_ATTRIBUTES) return "Z:\\dev\\shm\\";
    char t[MAX_PATH];
    GetTempPathA(MAX_PATH, t);
    return t;
#else
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
#endif
}

struct Fichiers {
    std::string source, destination;
    HANDLE s, d;
    Fichiers() {
        const std::string dossier = Dossier();
        // A random suffix from 0 to 999999 makes it unlikely that two runs at the same time share
        // their files.
        const std::string suffixe = std::to_string(static_cast<long>(std::random_device{}() % 1000000));
        source = dossier + "passerelle_bench_source_" + suffixe;
        destination = dossier + "passerelle_bench_destination_" + suffixe;
        s = CreateFileA(source.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        d = CreateFileA(destination.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        // The source is filled once, here, with the full 1 MB that each copy reads; the
        // destination stays empty until the first copy.
        std::vector<char> octets(static_cast<size_t>(kMo), 'f');
        DWORD ecrits = 0;
        WriteFile(s, octets.data(), static_cast<DWORD>(kMo), &ecrits, nullptr);
    }
    // The handles are closed first: Windows refuses to delete a file that is still open without
    // delete sharing.
    ~Fichiers() {
        CloseHandle(s);
        CloseHandle(d);
        DeleteFileA(source.c_str());
        DeleteFileA(destination.c_str());
    }
    // The copy routine is called with int file references, so the handle goes through intptr_t
    // before it is narrowed. Windows handles carry only 32 significant bits, so nothing is lost
    // there.
    int Source() const { return static_cast<int>(reinterpret_cast<intptr_t>(s)); }
    int Destination() const { return static_cast<int>(reinterpret_cast<intptr_t>(d)); }
};

double Copie(const Fichiers& f) {
    // Rewound before the clock starts, so that each run overwrites the same megabyte instead of
    // extending the file.
    SetFilePointer(f.d, 0, nullptr, FILE_BEGIN);
    const auto debut = Horloge::now();
    CopieEntreFichier_x(f.Destination(), 0, kMo, f.Source());
    return Secondes(debut);
}

#if defined(_WIN32)
// The same passes with the system's own calls.
double CopieSysteme(const Fichiers& f) {
    SetFilePointer(f.d, 0, nullptr, FILE_BEGIN);
    char tampon[256];
    const auto debut = Horloge::now();
    SetFilePointer(f.s, 0, nullptr, FILE_BEGIN);
    // 1 MB is a multiple of 256, so this makes exactly 4096 passes and needs no shorter last
    // block.
    for (long reste = kMo; reste > 0; reste -= 256) {
        DWORD n = 0;
        ReadFile(f.s, tampon, 256, &n, nullptr);
        WriteFile(f.d, tampon, 256, &n, nullptr);
    }
    return Secondes(debut);
}
#else
// A bare loop of read and write on descriptors of the same files.
double CopieSysteme(const Fichiers& f) {
    // Both files are opened by name outside the timed part. Without O_TRUNC the destination keeps
    // its contents, so later runs overwrite it as the library's side does.
    const int s = open(f.source.c_str(), O_RDONLY);
    const int d = open(f.destination.c_str(), O_WRONLY);
    char tampon[256];
    const auto debut = Horloge::now();
    // A new descriptor already stands at 0; the call puts one seek of the source inside the timed
    // part, as in the Windows variant.
    lseek(s, 0, SEEK_SET);
    for (long reste = kMo; reste > 0; reste -= 256) {
        if (read(s, tampon, 256) < 0) break;
        if (write(d, tampon, 256) < 0) break;
    }
    const double t = Secondes(debut);
    close(s);
    close(d);
    return t;
}
#endif

}  // namespace

namespace rapport {

void CasCopie(std::vector<Cas>& cas) {
    // Both closures hold the pair of files, which is closed and deleted when the last of them
    // goes.
    auto f = std::make_shared<Fichiers>();
    cas.push_back({"copie", [f] { return Copie(*f); }, [f] { return CopieSysteme(*f); }, 0});
}

}  // namespace rapport
