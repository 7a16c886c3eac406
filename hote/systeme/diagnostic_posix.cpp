// The diagnosis's system calls on Linux: the loader's list of objects for
// the code's extent, the kernel's copy between address ranges to read a
// stack without faulting, the dynamic symbols for an export's name.
#include "diagnostic.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace passerelle_hote {

namespace {

struct Cherche {
    std::uintptr_t adresse = 0;  // an address inside the object, or
    const char* nom = nullptr;   // its file name
    Etendue code;
    bool trouve = false;
};

const char* nom_court(const char* chemin) {
    const char* barre = std::strrchr(chemin, '/');
    return barre ? barre + 1 : chemin;
}

int examine(dl_phdr_info* info, std::size_t, void* donnees) {
    auto* c = static_cast<Cherche*>(donnees);
    bool celui_ci = c->nom && info->dlpi_name && std::strcmp(nom_court(info->dlpi_name), c->nom) == 0;
    Etendue code;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        if (p.p_type != PT_LOAD) continue;
        const std::uintptr_t debut = info->dlpi_addr + p.p_vaddr, fin = debut + p.p_memsz;
        if (!c->nom && c->adresse >= debut && c->adresse < fin) celui_ci = true;
        if (!(p.p_flags & PF_X)) continue;
        if (!code.debut || debut < code.debut) code.debut = debut;
        if (fin > code.fin) code.fin = fin;
    }
    if (!celui_ci || !code.debut) return 0;
    c->code = code;
    c->trouve = true;
    return 1;
}

}  // namespace

bool code_du_module(const void* adresse, Etendue* code) {
    Cherche c;
    c.adresse = reinterpret_cast<std::uintptr_t>(adresse);
    dl_iterate_phdr(examine, &c);
    if (c.trouve) *code = c.code;
    return c.trouve;
}

bool code_de_bibliotheque(const char* nom, Etendue* code) {
    Cherche c;
    c.nom = nom;
    dl_iterate_phdr(examine, &c);
    if (c.trouve) *code = c.code;
    return c.trouve;
}

std::size_t copie_pile(std::uintptr_t sp, std::uintptr_t* copie, std::size_t n) {
    // One piece per page: the kernel stops at the first piece it cannot read.
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::size_t kPieces = 80;
    iovec ici{copie, n * sizeof(std::uintptr_t)};
    iovec la[kPieces];
    std::size_t pieces = 0;
    std::uintptr_t a = sp, reste = ici.iov_len;
    while (reste > 0 && pieces < kPieces) {
        const std::uintptr_t jusqu_a_la_page = kPage - (a % kPage);
        const std::uintptr_t t = jusqu_a_la_page < reste ? jusqu_a_la_page : reste;
        la[pieces++] = iovec{reinterpret_cast<void*>(a), t};
        a += t;
        reste -= t;
    }
    const ssize_t lus = process_vm_readv(getpid(), &ici, 1, la, pieces, 0);
    return lus > 0 ? static_cast<std::size_t>(lus) / sizeof(std::uintptr_t) : 0;
}

const char* symbole_exporte(std::uintptr_t adresse, std::uintptr_t* debut) {
    Dl_info info;
    if (!dladdr(reinterpret_cast<const void*>(adresse), &info)) return nullptr;
    if (debut) *debut = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    return info.dli_sname;
}

namespace {

struct Table {
    std::uintptr_t adresse = 0;
    std::uintptr_t got = 0;
};

int cherche_table(dl_phdr_info* info, std::size_t, void* donnees) {
    auto* t = static_cast<Table*>(donnees);
    bool celui_ci = false;
    const ElfW(Dyn)* dynamique = nullptr;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& p = info->dlpi_phdr[i];
        const std::uintptr_t debut = info->dlpi_addr + p.p_vaddr;
        if (p.p_type == PT_LOAD && t->adresse >= debut && t->adresse < debut + p.p_memsz) celui_ci = true;
        if (p.p_type == PT_DYNAMIC) dynamique = reinterpret_cast<const ElfW(Dyn)*>(debut);
    }
    if (!celui_ci) return 0;
    for (const ElfW(Dyn)* d = dynamique; d && d->d_tag != DT_NULL; ++d)
        if (d->d_tag == DT_PLTGOT) {
            // The loader relocates the entry in place, or leaves it relative.
            t->got = d->d_un.d_ptr < info->dlpi_addr ? info->dlpi_addr + d->d_un.d_ptr : d->d_un.d_ptr;
            break;
        }
    return 1;
}

}  // namespace

std::uintptr_t table_du_module(const void* dans_le_module) {
    Table t;
    t.adresse = reinterpret_cast<std::uintptr_t>(dans_le_module);
    dl_iterate_phdr(cherche_table, &t);
    return t.got;
}

void etat_systeme(Etat* e) {
    char dossier[4096];
    e->valeurs.emplace_back("current directory", getcwd(dossier, sizeof dossier) ? dossier : "(unreadable)");
    // Read by setting it: put back at once.
    const mode_t masque = umask(022);
    umask(masque);
    char t[16];
    std::snprintf(t, sizeof t, "0%03o", static_cast<unsigned>(masque));
    e->valeurs.emplace_back("umask", t);
}

}  // namespace passerelle_hote
