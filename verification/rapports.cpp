// The report of a broken limit: one line that names the export, the argument,
// the limit and the caller's module, to standard error, to the debugger and to
// the host's report function.
#include "verification/registre.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

static_assert(sizeof(TViolation) == 28, "a report is seven 32-bit fields");

namespace passerelle::verification {

namespace {

std::atomic<long> rapports{0};
std::atomic<TRapportVerification> fonction_rapport{nullptr};
std::atomic<void*> contexte_rapport{nullptr};

}  // namespace

void Appel::Signale(const char* argument, const char* limite, ...) {
    viole_ = true;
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
    char ligne[640];
    std::snprintf(ligne, sizeof ligne, "passerelle: %s, %s: %s; called from %s; %ld earlier report%s", nom_, argument,
                  texte, lieu, precedentes, precedentes == 1 ? "" : "s");
    EcritLigne(ligne);
    if (TRapportVerification f = fonction_rapport.load()) {
        const TViolation violation{nom_, argument, texte, origine.module, origine.decalage, precedentes, ligne};
        f(contexte_rapport.load(), &violation);
    }
}

}  // namespace passerelle::verification

extern "C" void ChangeRapportVerification_x(TRapportVerification fonction, void* contexte) {
    passerelle::verification::contexte_rapport.store(contexte);
    passerelle::verification::fonction_rapport.store(fonction);
}
