// The shared part of the simulator's diagnosis: which call of the module led
// to a fault or made a block, and what process state a run changed.
#include "diagnostic.h"

#include "module.h"
#include "origine.h"
#include "passerelle_hote.h"

#include <clocale>
#include <cstdio>
#include <cstring>

namespace passerelle_hote {

namespace {

// Set once before the entry runs, read by every thread afterwards.
Etendue code_module, code_passerelle;
bool connus = false;

// True when the bytes before r, in that code, end with a call instruction:
// a stale word of the stack that happens to point into the code rarely does.
bool suit_un_appel(std::uintptr_t r, const Etendue& code) {
    const auto* b = reinterpret_cast<const unsigned char*>(r);
    const auto avant = [&](std::uintptr_t n) { return r - code.debut >= n; };
    // call rel32
    if (avant(5) && b[-5] == 0xE8) return true;
    // call [disp32] and call [reg+disp32]
    if (avant(6) && b[-6] == 0xFF && (b[-5] == 0x15 || ((b[-5] & 0xF8) == 0x90 && (b[-5] & 7) != 4))) return true;
    // call [reg+index*scale+disp32]
    if (avant(7) && b[-7] == 0xFF && b[-6] == 0x94) return true;
    // call reg, and call [reg]
    if (avant(2) && b[-2] == 0xFF &&
        ((b[-1] & 0xF8) == 0xD0 || ((b[-1] & 0xF8) == 0x10 && (b[-1] & 7) != 4 && (b[-1] & 7) != 5)))
        return true;
    // call [reg+disp8]
    if (avant(3) && b[-3] == 0xFF && (b[-2] & 0xF8) == 0x50 && (b[-2] & 7) != 4) return true;
    // call [reg+index*scale+disp8]
    if (avant(4) && b[-4] == 0xFF && b[-3] == 0x54) return true;
    return false;
}

std::uintptr_t table_module = 0;

std::uintptr_t mot(std::uintptr_t a) {
    std::uintptr_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(a), sizeof v);
    return v;
}

// What the call that returns to r calls, through the module's own jump to
// an import: 0 when it cannot be known without the registers.
std::uintptr_t cible(std::uintptr_t r) {
    const auto* b = reinterpret_cast<const unsigned char*>(r);
    std::uintptr_t t = 0;
    if (r - code_module.debut >= 5 && b[-5] == 0xE8)
        t = r + mot(r - 4);
    else if (r - code_module.debut >= 6 && b[-6] == 0xFF && b[-5] == 0x15)
        return mot(mot(r - 4));
    // call *name@GOT(%ebx), which position-independent code without the
    // procedure linkage table makes.
    else if (r - code_module.debut >= 6 && b[-6] == 0xFF && b[-5] == 0x93 && table_module)
        return mot(table_module + mot(r - 4));
    if (!code_module.contient(t) || t + 6 > code_module.fin) return t;
    const auto* saut = reinterpret_cast<const unsigned char*>(t);
    if (saut[0] == 0xFF && saut[1] == 0x25) return mot(mot(t + 2));
    if (saut[0] == 0xFF && saut[1] == 0xA3 && table_module) return mot(table_module + mot(t + 2));
    return 0;
}

// Where a counting stub of --coverage leads ("lock inc dword [n]; jmp dword
// [cible]"), or t itself when it is none.
std::uintptr_t par_le_bout(std::uintptr_t t) {
    static const unsigned char kDebut[] = {0xF0, 0xFF, 0x05};
    unsigned char b[13];
    if (!t || !copie_sure(b, reinterpret_cast<const void*>(t), sizeof b)) return t;
    if (std::memcmp(b, kDebut, sizeof kDebut) != 0 || b[7] != 0xFF || b[8] != 0x25) return t;
    std::uintptr_t cible_bout = 0;
    std::memcpy(&cible_bout, b + 9, sizeof cible_bout);
    std::uintptr_t destination = 0;
    return copie_sure(&destination, reinterpret_cast<const void*>(cible_bout), sizeof destination) ? destination : t;
}

// The scan, word after word; the last return address into the library
// before the module's is inside the export that the module called.
class Recherche {
public:
    // With `par_passerelle` the scan starts in the simulator's own frames,
    // called by the library: a word of the module's before the library's is
    // stale.
    // With `cibles`, the targets of the module's calls into the library are
    // gathered instead, the whole stack through.
    Recherche(std::uintptr_t pc, bool par_passerelle, std::vector<std::uintptr_t>* cibles = nullptr)
        : par_passerelle_(par_passerelle), cibles_(cibles) {
        if (code_passerelle.contient(pc)) site_.dans_passerelle = pc;
    }
    // True once the module's return address is found.
    bool lit(const std::uintptr_t* mots, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uintptr_t w = mots[i];
            if (code_module.contient(w) && suit_un_appel(w, code_module) && accepte(w)) return true;
            if (code_passerelle.contient(w) && suit_un_appel(w, code_passerelle)) site_.dans_passerelle = w;
        }
        return false;
    }
    // A stale word that found nothing better than itself is kept.
    Site site() const { return site_.retour_module ? site_ : repli_; }

private:
    // A return address of a call to the library is the module's call when
    // the export it calls holds the library's last return address: a call
    // made earlier leaves its return address in the stack's unwritten
    // words, and calls another export.
    bool accepte(std::uintptr_t w) {
        if (par_passerelle_ && !site_.dans_passerelle) return false;
        const std::uintptr_t t = cibles_ ? par_le_bout(cible(w)) : cible(w);
        if (cibles_) {
            // Every call into the library, up to the stack's top: the
            // current call is among them, and stale words of earlier ones.
            if (t && code_passerelle.contient(t)) cibles_->push_back(t);
            return false;
        }
        if (t && !code_passerelle.contient(t)) return false;
        std::uintptr_t debut = 0;
        // A call through a register cannot be checked: the first one is
        // kept in case no call further up can be.
        if (!t || (site_.dans_passerelle && symbole_exporte(site_.dans_passerelle, &debut) && debut != t)) {
            // An export that jumps to a function of the library's leaves no
            // frame of its own: what the call leads to names it best.
            if (!repli_.retour_module) repli_ = Site{w, t ? t : site_.dans_passerelle};
            return false;
        }
        site_.retour_module = w;
        site_.dans_passerelle = t;
        return true;
    }
    bool par_passerelle_;
    std::vector<std::uintptr_t>* cibles_;
    Site site_, repli_;
};

// Bounds the scan: a call from the module is not deeper than this.
constexpr std::size_t kMorceau = 512;
constexpr std::size_t kMorceaux = 128;

std::uintptr_t pile_du_plantage[kMorceau * kMorceaux];

}  // namespace

void note_codes(const void* dans_le_module) {
    Etendue m, p;
    if (!code_du_module(dans_le_module, &m) || !code_de_bibliotheque(kBibliothequePasserelle, &p)) return;
    code_module = m;
    code_passerelle = p;
    table_module = table_du_module(dans_le_module);
    connus = true;
}

void oublie_codes() {
    connus = false;
    code_module = code_passerelle = Etendue();
}

bool codes_connus() { return connus; }

bool dans_le_module(std::uintptr_t adresse) { return connus && code_module.contient(adresse); }

bool dans_passerelle(std::uintptr_t adresse) { return connus && code_passerelle.contient(adresse); }

Site cherche_site(const std::uintptr_t* mots, std::size_t n, std::uintptr_t pc) {
    if (!connus) return Site();
    Recherche r(pc, false);
    r.lit(mots, n);
    return r.site();
}

// The scan of this thread's stack from the caller's frame.
Site parcourt_pile(std::vector<std::uintptr_t>* cibles) {
    std::uintptr_t mots[kMorceau];
    auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    Recherche r(0, true, cibles);
    for (std::size_t i = 0; i < kMorceaux; ++i) {
        const std::size_t n = copie_pile(sp, mots, kMorceau);
        if (r.lit(mots, n) || n < kMorceau) break;
        sp += n * sizeof(std::uintptr_t);
    }
    return r.site();
}

Site site_courant() {
    if (!connus) return Site();
    return parcourt_pile(nullptr);
}

std::vector<std::uintptr_t> cibles_courantes() {
    std::vector<std::uintptr_t> cibles;
    if (connus) parcourt_pile(&cibles);
    return cibles;
}

Site site_de_pile(std::uintptr_t pc, std::uintptr_t sp) {
    if (!connus) return Site();
    const std::size_t n = copie_pile(sp, pile_du_plantage, sizeof pile_du_plantage / sizeof pile_du_plantage[0]);
    return site_de_copie(pc, pile_du_plantage, n);
}

Site site_de_copie(std::uintptr_t pc, const std::uintptr_t* mots, std::size_t n) {
    if (!connus) return Site();
    // A crash in another library (the C runtime) is placed only when the
    // library's frames lead to it: the runtime's own frames hold stale words
    // of the module's earlier calls.
    passerelle::Origine origine;
    const bool ailleurs =
        !code_passerelle.contient(pc) && passerelle::TrouveOrigine(reinterpret_cast<const void*>(pc), origine);
    Recherche r(pc, ailleurs);
    r.lit(mots, n);
    return r.site();
}

void nom_export(std::uintptr_t adresse, char* t, std::size_t taille) {
    if (taille == 0) return;
    t[0] = '\0';
    const char* brut = adresse ? symbole_exporte(adresse) : nullptr;
    if (!brut || !*brut) return;
    const char* d = declaration_de(brut);
    if (!d) {
        std::snprintf(t, taille, "%s", brut);
        return;
    }
    // "char** NewHandle_x(long)": the name is the word before the '('.
    const char* parenthese = std::strchr(d, '(');
    if (!parenthese) parenthese = d + std::strlen(d);
    const char* debut = parenthese;
    while (debut > d && debut[-1] != ' ' && debut[-1] != '*' && debut[-1] != '&') --debut;
    std::snprintf(t, taille, "%.*s", static_cast<int>(parenthese - debut), debut);
}

void decrit(std::uintptr_t adresse, char* t, std::size_t taille) {
    passerelle::DecritAdresse(reinterpret_cast<const void*>(adresse), t, taille);
}

namespace {

std::string hexa(unsigned long v, int chiffres) {
    char t[32];
    std::snprintf(t, sizeof t, "0x%0*lx", chiffres, v);
    return t;
}

}  // namespace

Etat lit_etat() {
    Etat e;
#if defined(__i386__) || defined(__x86_64__)
    unsigned short cw = 0;
    unsigned int mxcsr = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    e.valeurs.emplace_back("x87 control word", hexa(cw, 4));
    // The exception flags (bits 0 to 5) are the arithmetic's own record, not
    // a setting: only the controls are compared.
    e.valeurs.emplace_back("MXCSR", hexa(mxcsr & ~0x3Fu, 4));
#endif
    const char* locale = std::setlocale(LC_ALL, nullptr);
    e.valeurs.emplace_back("C locale", locale ? locale : "(none)");
    etat_systeme(&e);
    return e;
}

std::vector<Changement> compare_etats(const Etat& avant, const Etat& apres) {
    std::vector<Changement> c;
    for (const auto& a : avant.valeurs)
        for (const auto& b : apres.valeurs)
            if (a.first == b.first && a.second != b.second) c.push_back({a.first, a.second, b.second});
    return c;
}

}  // namespace passerelle_hote
