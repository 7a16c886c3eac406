// --coverage: the module's imports from passerelle, each through a counting
// stub, and what the run used of them and of the requests.
#ifndef PASSERELLE_HOTE_COUVERTURE_H
#define PASSERELLE_HOTE_COUVERTURE_H

#include <map>
#include <string>
#include <vector>

namespace passerelle_hote {

struct ImportCompte {
    std::string nom;
    long appels;
};

// Points the import slots that the module holding `adresse` (its entry) has
// for passerelle at counting stubs, once it is loaded and before its entry
// runs; false with the reason when they cannot be (then nothing changed).
bool arme_couverture(const void* adresse, std::string* erreur);
// Each import so pointed and its calls since, in the module's order.
std::vector<ImportCompte> comptes_imports();

// The record of what the run used: the imports' calls and the requests'
// counts, keyed by their export name, against the selector table. One JSON
// object, or readable lines.
std::string ligne_couverture(const std::vector<ImportCompte>& imports,
                             const std::map<std::pair<long, std::string>, long>& requetes, bool json);

// The x86 stub: "lock inc dword [compteur]; jmp dword [cible]" (13 bytes,
// 16 with padding), so that every register and the stack are left as the
// module's call made them.
constexpr unsigned kTailleBout = 16;
void ecrit_bout(unsigned char* bout, const long* compteur, const void* const* cible);

}  // namespace passerelle_hote

#endif
