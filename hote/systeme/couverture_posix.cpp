// --coverage on the host build: the module's GOT slots that hold a function
// of libpasserelle.so (its PLT's and its direct ones) pointed at the stubs.
#include "couverture.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace passerelle_hote {

namespace {

struct Bout {
    std::string nom;
    long* compteur;
};
std::vector<Bout> bouts;

struct Recherche {
    uintptr_t adresse;
    const dl_phdr_info* trouve;
    uintptr_t base;
    const Elf32_Dyn* dynamique;
};

int cherche(dl_phdr_info* info, size_t, void* donnees) {
    auto* r = static_cast<Recherche*>(donnees);
    bool dedans = false;
    const Elf32_Dyn* dynamique = nullptr;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr)& p = info->dlpi_phdr[k];
        const uintptr_t debut = info->dlpi_addr + p.p_vaddr;
        if (p.p_type == PT_LOAD && r->adresse >= debut && r->adresse - debut < p.p_memsz) dedans = true;
        if (p.p_type == PT_DYNAMIC) dynamique = reinterpret_cast<const Elf32_Dyn*>(debut);
    }
    if (!dedans || !dynamique) return 0;
    r->base = info->dlpi_addr;
    r->dynamique = dynamique;
    return 1;
}

bool de_passerelle(const void* fonction) {
    Dl_info i;
    if (!fonction || !dladdr(fonction, &i) || !i.dli_fname) return false;
    const char* nom = std::strrchr(i.dli_fname, '/');
    return std::strcmp(nom ? nom + 1 : i.dli_fname, "libpasserelle.so") == 0;
}

struct Slot {
    void** adresse;
    const char* nom;
};

// The module's GOT slots that hold a function of passerelle; false with the
// reason when its tables cannot be found.
bool slots_de_passerelle(const void* adresse, std::vector<Slot>* slots, std::string* erreur) {
    Recherche r{reinterpret_cast<uintptr_t>(adresse), nullptr, 0, nullptr};
    if (!dl_iterate_phdr(cherche, &r)) {
        *erreur = "the module's dynamic section cannot be found";
        return false;
    }
    // The loader has made most of these entries addresses; an entry still
    // below the base is an offset.
    auto absolue = [&r](Elf32_Addr v) { return v < r.base ? r.base + v : static_cast<uintptr_t>(v); };
    uintptr_t symboles = 0, chaines = 0, rel = 0, jmprel = 0;
    std::size_t taille_rel = 0, taille_jmprel = 0;
    for (const Elf32_Dyn* d = r.dynamique; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: symboles = absolue(d->d_un.d_ptr); break;
            case DT_STRTAB: chaines = absolue(d->d_un.d_ptr); break;
            case DT_REL: rel = absolue(d->d_un.d_ptr); break;
            case DT_RELSZ: taille_rel = d->d_un.d_val; break;
            case DT_JMPREL: jmprel = absolue(d->d_un.d_ptr); break;
            case DT_PLTRELSZ: taille_jmprel = d->d_un.d_val; break;
            default: break;
        }
    }
    if (!symboles || !chaines) {
        *erreur = "the module has no symbol table";
        return false;
    }
    for (auto [table, taille] : {std::pair<uintptr_t, std::size_t>{jmprel, taille_jmprel}, {rel, taille_rel}}) {
        if (!table) continue;
        auto rels = reinterpret_cast<const Elf32_Rel*>(table);
        for (std::size_t k = 0; k < taille / sizeof(Elf32_Rel); ++k) {
            const unsigned type = ELF32_R_TYPE(rels[k].r_info);
            if (type != R_386_JMP_SLOT && type != R_386_GLOB_DAT) continue;
            const Elf32_Sym& s = reinterpret_cast<const Elf32_Sym*>(symboles)[ELF32_R_SYM(rels[k].r_info)];
            if (s.st_shndx != SHN_UNDEF || ELF32_ST_TYPE(s.st_info) != STT_FUNC) continue;
            void** slot = reinterpret_cast<void**>(r.base + rels[k].r_offset);
            if (de_passerelle(*slot)) slots->push_back(Slot{slot, reinterpret_cast<const char*>(chaines + s.st_name)});
        }
    }
    return true;
}

}  // namespace

bool arme_couverture(const void* adresse, std::string* erreur) {
    std::vector<Slot> slots;
    if (!slots_de_passerelle(adresse, &slots, erreur)) return false;
    if (slots.empty()) return true;
    // The stubs, then each one's counter and target.
    const std::size_t n = slots.size();
    const std::size_t taille = n * (kTailleBout + sizeof(long) + sizeof(void*));
    void* zone = mmap(nullptr, taille, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (zone == MAP_FAILED) {
        *erreur = "no executable memory for the counting stubs";
        return false;
    }
    auto code = static_cast<unsigned char*>(zone);
    auto compteurs = reinterpret_cast<long*>(code + n * kTailleBout);
    auto cibles = reinterpret_cast<void**>(compteurs + n);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (std::size_t k = 0; k < n; ++k) {
        compteurs[k] = 0;
        cibles[k] = *slots[k].adresse;
        ecrit_bout(code + k * kTailleBout, &compteurs[k], &cibles[k]);
        // The slot may lie in the part that the loader made read-only.
        void* debut = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slots[k].adresse) & ~(page - 1));
        if (mprotect(debut, page, PROT_READ | PROT_WRITE) != 0) continue;
        *slots[k].adresse = code + k * kTailleBout;
        bouts.push_back(Bout{slots[k].nom, &compteurs[k]});
    }
    return true;
}

std::vector<ImportCompte> comptes_imports() {
    std::vector<ImportCompte> c;
    for (const Bout& b : bouts) {
        bool deja = false;
        for (ImportCompte& i : c)
            if (i.nom == b.nom) {
                i.appels += __atomic_load_n(b.compteur, __ATOMIC_RELAXED);
                deja = true;
            }
        if (!deja) c.push_back(ImportCompte{b.nom, __atomic_load_n(b.compteur, __ATOMIC_RELAXED)});
    }
    return c;
}

}  // namespace passerelle_hote
