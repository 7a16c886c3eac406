// --coverage: the stub's bytes and the record, the same on both systems.
#include "couverture.h"

#include <cstdint>
#include <cstring>

#include "module.h"
#include "passerelle_hote.h"

namespace passerelle_hote {

namespace {

void adresse_32(unsigned char* o, const void* p) {
    const uint32_t v = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    std::memcpy(o, &v, sizeof v);
}

// Every request the library can send, as (selector, export), from the
// selector table: a selector that two exports send (1015) twice.
std::vector<std::pair<long, std::string>> toutes_requetes() {
    std::vector<std::pair<long, std::string>> t;
    for (const Selecteur* s = debut_selecteurs(); s != fin_selecteurs(); ++s) {
        t.emplace_back(s->numero, s->nom_export);
        if (s->autre_export) t.emplace_back(s->numero, s->autre_export);
    }
    return t;
}

std::string fois(long n, const char* un, const char* plusieurs) {
    return std::to_string(n) + " " + (n == 1 ? un : plusieurs);
}

std::string declaration_json(const std::string& nom) {
    const char* d = declaration_de(nom);
    return d ? chaine_json(d) : std::string("null");
}

}  // namespace

void ecrit_bout(unsigned char* bout, const long* compteur, const void* const* cible) {
    std::memset(bout, 0xCC, kTailleBout);
    bout[0] = 0xF0;  // lock
    bout[1] = 0xFF;  // inc dword [compteur]
    bout[2] = 0x05;
    adresse_32(bout + 3, compteur);
    bout[7] = 0xFF;  // jmp dword [cible]
    bout[8] = 0x25;
    adresse_32(bout + 9, cible);
}

std::string ligne_couverture(const std::vector<ImportCompte>& imports,
                             const std::map<std::pair<long, std::string>, long>& requetes, bool json) {
    const std::vector<std::pair<long, std::string>> toutes = toutes_requetes();
    long imports_pris = 0, requetes_prises = 0;
    for (const ImportCompte& i : imports) imports_pris += i.appels > 0 ? 1 : 0;
    for (const auto& r : toutes) requetes_prises += requetes.count(r) ? 1 : 0;
    if (json) {
        std::string pris, jamais;
        for (const ImportCompte& i : imports) {
            if (i.appels > 0)
                pris += std::string(pris.empty() ? "" : ", ") + "{\"name\": " + chaine_json(i.nom) +
                        ", \"declaration\": " + declaration_json(i.nom) + ", \"calls\": " + std::to_string(i.appels) +
                        "}";
            else
                jamais += std::string(jamais.empty() ? "" : ", ") + "{\"name\": " + chaine_json(i.nom) +
                          ", \"declaration\": " + declaration_json(i.nom) + "}";
        }
        std::string l = "{\"coverage\": {\"imports\": {\"used\": [" + pris + "], \"unused\": [" + jamais + "]}";
        pris.clear();
        jamais.clear();
        for (const auto& r : toutes) {
            auto it = requetes.find(r);
            const std::string cle =
                "{\"selector\": " + std::to_string(r.first) + ", \"export\": " + chaine_json(r.second);
            if (it != requetes.end())
                pris +=
                    std::string(pris.empty() ? "" : ", ") + cle + ", \"count\": " + std::to_string(it->second) + "}";
            else
                jamais += std::string(jamais.empty() ? "" : ", ") + cle + "}";
        }
        return l + ", \"requests\": {\"used\": [" + pris + "], \"unused\": [" + jamais + "]}}}";
    }
    std::string l = "coverage: " + std::to_string(imports_pris) + " of " +
                    fois(static_cast<long>(imports.size()), "import", "imports") + " of passerelle called, " +
                    std::to_string(requetes_prises) + " of " +
                    fois(static_cast<long>(toutes.size()), "request", "requests") + " sent";
    for (const ImportCompte& i : imports)
        l += "\n  import  " + std::string(i.appels > 0 ? "used   " : "UNUSED ") + i.nom +
             (declaration_de(i.nom) ? std::string("  ") + declaration_de(i.nom) : std::string()) +
             (i.appels > 0 ? " (" + fois(i.appels, "call", "calls") + ")" : "");
    for (const auto& r : toutes) {
        auto it = requetes.find(r);
        l += "\n  request " + std::string(it != requetes.end() ? "used   " : "UNUSED ") + std::to_string(r.first) +
             " " + r.second + (it != requetes.end() ? " (" + fois(it->second, "time", "times") + ")" : "");
    }
    return l;
}

}  // namespace passerelle_hote
