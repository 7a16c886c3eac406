// The report of a broken limit: one line that names the export, the argument,
// the limit and the caller's module, to standard error, to the debugger and to
// the host's report function. The same export, argument, limit and call site
// is reported once and counted after that; the counts come when the report
// function changes and when the process ends.
#include "verification/garde.h"
#include "verification/registre.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

static_assert(sizeof(TViolation) == 32, "a report is eight 32-bit fields");

namespace passerelle::verification {

namespace {

std::atomic<long> rapports{0};
std::atomic<TRapportVerification> fonction_rapport{nullptr};
std::atomic<void*> contexte_rapport{nullptr};

// A report made once, and how many times it was found.
struct Repete {
    long fois = 0;
    long rang = 0;
    std::string nom, argument, limite, module, lieu;
    unsigned long decalage = 0;
};

struct Repetitions {
    std::mutex verrou;
    std::unordered_map<uint64_t, Repete> vus;
};

// Never destroyed: reports may come from exit-time code.
Repetitions& Rep() {
    static Repetitions* r = new Repetitions;
    return *r;
}

// The identity of a report: the limit's words before their values.
uint64_t Empreinte(const char* nom, const char* argument, const char* limite, const void* appelant) {
    uint64_t h = 14695981039346656037ull;
    auto mele = [&h](const char* s) {
        for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
        h = (h ^ 0xff) * 1099511628211ull;
    };
    mele(nom);
    mele(argument);
    mele(limite);
    return h ^ (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(appelant)) * 0x9e3779b97f4a7c15ull);
}

void Remet(const TViolation& v, bool au_rappel) {
    EcritLigne(v.Ligne);
    if (!au_rappel) return;
    if (TRapportVerification f = fonction_rapport.load()) f(contexte_rapport.load(), &v);
}

void EcritRepetitions(bool au_rappel) {
    std::vector<Repete> repetes;
    {
        Repetitions& r = Rep();
        std::lock_guard<std::mutex> verrou(r.verrou);
        for (auto& v : r.vus)
            if (v.second.fois > 1) repetes.push_back(std::move(v.second));
        r.vus.clear();
    }
    std::sort(repetes.begin(), repetes.end(), [](const Repete& a, const Repete& b) { return a.rang < b.rang; });
    for (const Repete& v : repetes) {
        char ligne[700];
        std::snprintf(ligne, sizeof ligne, "passerelle: %s, %s: %s; called from %s; %ld times in all, reported once",
                      v.nom.c_str(), v.argument.c_str(), v.limite.c_str(), v.lieu.c_str(), v.fois);
        const TViolation violation{
            v.nom.c_str(), v.argument.c_str(), v.limite.c_str(), v.module.c_str(), v.decalage, rapports.load(), ligne,
            v.fois};
        Remet(violation, au_rappel);
    }
}

// At the end of the process the counts go to standard error only: the
// report function's module may be gone.
struct Fin {
    ~Fin() { EcritRepetitions(false); }
} fin;

}  // namespace

void EcritRepetitions() { EcritRepetitions(true); }

PASSERELLE_PAR_FIL const Appel* appel_en_cours = nullptr;

const Appel* AppelEnCours() { return appel_en_cours; }

void Appel::Signale(const char* argument, const char* limite, ...) {
    viole_ = true;
    const uint64_t empreinte = Empreinte(nom_, argument, limite, appelant_);
    {
        Repetitions& r = Rep();
        std::lock_guard<std::mutex> verrou(r.verrou);
        Repete& v = r.vus[empreinte];
        if (++v.fois > 1) return;
    }
    char texte[256];
    va_list args;
    va_start(args, limite);
    std::vsnprintf(texte, sizeof texte, limite, args);
    va_end(args);

    Origine origine;
    const bool trouvee = TrouveOrigine(appelant_, origine);
    char lieu[300];
    DecritOrigine(origine, trouvee, lieu, sizeof lieu);
    // What the interface gives for a caller in no module.
    if (!trouvee) std::snprintf(origine.module, sizeof origine.module, "?");
    const long precedentes = rapports.fetch_add(1);
    {
        Repetitions& r = Rep();
        std::lock_guard<std::mutex> verrou(r.verrou);
        auto it = r.vus.find(empreinte);
        if (it != r.vus.end()) {
            Repete& v = it->second;
            v.rang = precedentes;
            v.nom = nom_;
            v.argument = argument;
            v.limite = texte;
            v.module = origine.module;
            v.lieu = lieu;
            v.decalage = origine.decalage;
        }
    }
    char ligne[640];
    std::snprintf(ligne, sizeof ligne, "passerelle: %s, %s: %s; called from %s; %ld earlier report%s", nom_, argument,
                  texte, lieu, precedentes, precedentes == 1 ? "" : "s");
    const TViolation violation{nom_, argument, texte, origine.module, origine.decalage, precedentes, ligne, 1};
    Remet(violation, true);
}

}  // namespace passerelle::verification

// The export that the thread is running and the module's return address
// into it (null when none runs): the simulator names with it the export and
// the call that made each block, where the stack alone may hold an earlier
// call's stale return address.
extern "C" const char* PASSERELLE_CDECL AppelEnCoursVerification_x(void** appelant) {
    const passerelle::verification::Appel* a = passerelle::verification::AppelEnCours();
    if (appelant) *appelant = a ? a->Appelant() : nullptr;
    return a ? a->Nom() : nullptr;
}

// What a faulting access at an address meant, for the simulator's fault
// handler: the sentence into texte (taille bytes, NUL included) and 1, or 0
// when the address is near no block of the library's.
extern "C" int PASSERELLE_CDECL DecritAccesVerification_x(const void* adresse, int ecriture, char* texte,
                                                          unsigned long taille) {
    if (!texte || taille == 0) return 0;
    return passerelle::verification::DecritAcces(adresse, ecriture != 0, texte, taille) ? 1 : 0;
}

extern "C" void ChangeRapportVerification_x(TRapportVerification fonction, void* contexte) {
    // What the function registered until now has not been told yet, and the
    // blocks held back, before a fresh start.
    passerelle::verification::EcritRepetitions();
    passerelle::verification::VideQuarantaine();
    passerelle::verification::contexte_rapport.store(contexte);
    passerelle::verification::fonction_rapport.store(fonction);
}
