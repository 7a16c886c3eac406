// --replay: each running thread takes the first recorded thread not yet
// taken whose first request is the one it sends (else the first not taken,
// threads ranked by their first request), and each of its requests is held
// against that thread's next recorded one: the selector, every slot but the
// addresses, the text, and the export that the module called. The answer is
// the session's: slot 0, slot 1 where the host changed it, the bytes of a
// 1026, the callback's result, and the last error that the host left.
#include "rejeu.h"

#include <cstdint>
#include <cstdio>

#include "diagnostic.h"

namespace passerelle_hote {

namespace {

constexpr std::size_t kTexteMontre = 80;

std::string montre_texte(const std::string& t) {
    return chaine_lisible(t.substr(0, kTexteMontre)) + (t.size() > kTexteMontre ? "..." : "");
}

std::string hex(long v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08lx", static_cast<unsigned long>(v));
    return t;
}

std::string decrit_emplacements(long selecteur, const char* nom, const long e[5], bool avec_bloc) {
    std::string l = std::to_string(selecteur) + " " + (nom && *nom ? nom : "(unknown)");
    if (!avec_bloc) return l + " (no block)";
    for (int k = 1; k <= 4; ++k)
        l += " " + std::to_string(k) + "=" + (emplacement_adresse(selecteur, k) ? hex(e[k]) : std::to_string(e[k]));
    return l;
}

// The text of a sound request in full: the record keeps 1024 bytes only.
std::string texte_entier(const Requete& r) {
    const Selecteur* s = cherche_selecteur(r.selecteur);
    if (!r.texte_coupe || !s || s->contenu != Contenu::TexteCompte) return r.texte;
    std::string t(static_cast<std::size_t>(r.emplacements[s->emplacement_longueur]), '\0');
    const void* source = reinterpret_cast<const void*>(
        static_cast<uintptr_t>(static_cast<unsigned long>(r.emplacements[s->emplacement_texte])));
    return copie_sure(&t[0], source, t.size()) ? t : r.texte;
}

// The export that the module called. The selector names it, and slot 4
// for 1015, but for 1026, which CExtrait::Donne and CExtrait::DonneCar send
// alike: that one is read from the stack, where every call of the module's
// into the library is found, the current one among them. It is known when
// those that lead to either name one of the two only (empty: not known,
// nothing to hold against).
std::string export_appele(const Requete& r) {
    const std::string table = r.nom_export ? r.nom_export : "";
    if (r.selecteur != PASSERELLE_SELECTEUR_DONNE_TEXTE) return table;
    std::string trouve;
    for (std::uintptr_t c : cibles_courantes()) {
        char nom[320];
        nom_export(c, nom, sizeof nom);
        const std::string n = nom;
        if (n != "CExtrait::Donne" && n != "CExtrait::DonneCar") continue;
        if (!trouve.empty() && trouve != n) return std::string();
        trouve = n;
    }
    return trouve;
}

std::string decrit_envoyee(const Requete& r, const std::string& nom) {
    long e[5] = {0, r.emplacements[1], r.emplacements[2], r.emplacements[3], r.emplacements[4]};
    const Selecteur* s = cherche_selecteur(r.selecteur);
    const char* montre = !nom.empty() ? nom.c_str() : r.nom_export;
    std::string l = decrit_emplacements(r.selecteur, montre, e, s ? s->avec_bloc : r.bloc != 0);
    if (r.avec_texte) l += " text=" + montre_texte(texte_entier(r));
    return l;
}

// What differs between the request sent (its export nom) and the recorded
// one, or empty.
std::string difference(const Requete& r, const std::string& nom, const RequeteSession& q) {
    if (r.selecteur != q.selecteur)
        return "selector " + std::to_string(r.selecteur) + ", the session's " + std::to_string(q.selecteur);
    std::string d;
    if (!nom.empty() && !q.nom_export.empty() && nom != q.nom_export)
        d = "the export is " + nom + ", the session's " + q.nom_export;
    if (q.avec_bloc)
        for (int k = 1; k <= 4; ++k)
            if (!emplacement_adresse(q.selecteur, k) && r.emplacements[k] != q.emplacements[k])
                d += (d.empty() ? "" : ", ") +
                     ("slot " + std::to_string(k) + " is " + std::to_string(r.emplacements[k]) + ", the session's " +
                      std::to_string(q.emplacements[k]));
    const Selecteur* s = cherche_selecteur(q.selecteur);
    if (q.avec_texte && s) {
        const bool termine = s->contenu == Contenu::TexteTermine;
        const bool nul = termine && r.emplacements[s->emplacement_texte] == 0;
        // A 1002's record keeps its first bytes only: those are compared.
        const std::string envoye = texte_entier(r);
        const bool pareil = r.texte_coupe && termine
                                ? q.texte.size() > envoye.size() && q.texte.compare(0, envoye.size(), envoye) == 0
                                : envoye == q.texte;
        if (nul != q.texte_nul || (!nul && !pareil)) d += std::string(d.empty() ? "" : ", ") + "the text differs";
    }
    return d;
}

// The recorded answer of a request sent as recorded (bloc: it is answered
// in its block).
void donne_reponse(const Requete& r, const RequeteSession& q, bool bloc, std::string& texte, Reponse& reponse) {
    // From version 2 the session knows the last error after each call: the
    // recorded one where the host changed it, else the one from before.
    if (q.version >= 2) {
        reponse.erreur_apres = q.avec_erreur ? ErreurApres::Donnee : ErreurApres::Gardee;
        reponse.erreur = q.erreur;
    }
    // The callback's own result, which the requests that read nothing back
    // return to the module.
    reponse.avec_resultat = true;
    reponse.resultat = q.resultat;
    if (!bloc) return;
    reponse.valeur = q.reponse;
    if (q.emplacement1 != q.emplacements[1] && !emplacement_adresse(q.selecteur, 1)) {
        reponse.avec_emplacement1 = true;
        reponse.emplacement1 = q.emplacement1;
    }
    if (!q.avec_octets) return;
    // The bytes the host delivered, in the buffer and in the host's text at
    // their place, so that the text at the end is the one read.
    const long capacite = r.emplacements[3];
    const std::size_t n = q.octets.size() < static_cast<std::size_t>(capacite > 0 ? capacite : 0)
                              ? q.octets.size()
                              : static_cast<std::size_t>(capacite > 0 ? capacite : 0);
    void* tampon = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<unsigned long>(r.emplacements[2])));
    if (n > 0) copie_sure(tampon, q.octets.data(), n);
    const long position = r.emplacements[1];
    // Only where it continues what is known: a position far out makes no room.
    if (position >= 0 && static_cast<unsigned long>(position) <= texte.size() && !q.octets.empty()) {
        const std::size_t debut = static_cast<std::size_t>(position);
        if (texte.size() < debut + q.octets.size()) texte.resize(debut + q.octets.size(), ' ');
        texte.replace(debut, q.octets.size(), q.octets);
    }
}

}  // namespace

std::string decrit(const RequeteSession& q) {
    std::string l = decrit_emplacements(q.selecteur, q.nom_export.c_str(), q.emplacements, q.avec_bloc);
    if (q.avec_texte) l += " text=" + (q.texte_nul ? std::string("null") : montre_texte(q.texte));
    return l;
}

bool lit_session_rejeu(const std::string& chemin, long numero, Session* session, std::string* erreur,
                       const std::string& nom) {
    if (!lit_fichier_session(chemin, session, erreur, nom)) return false;
    if (numero < 1 || static_cast<std::size_t>(numero) > session->modules.size()) {
        *erreur = (nom.empty() ? chemin : nom) + ": no module session " + std::to_string(numero) + " (the file holds " +
                  std::to_string(session->modules.size()) + ")";
        return false;
    }
    return true;
}

Rejeu::Rejeu(Session session, std::size_t numero, std::function<void(const std::string&)> signale)
    : session_(std::move(session)), signale_(std::move(signale)) {
    std::map<long long, std::size_t> rangs;
    for (const RequeteSession& q : session_.modules[numero - 1].requetes) {
        auto it = rangs.find(q.fil);
        if (it == rangs.end()) {
            it = rangs.emplace(q.fil, fils_.size()).first;
            fils_.emplace_back();
        }
        fils_[it->second].push_back(&q);
    }
    suivantes_.assign(fils_.size(), 0);
    pris_.assign(fils_.size(), false);
}

void Rejeu::signale(const std::string& quoi) {
    if (ecart_) return;
    ecart_ = true;
    signale_(quoi);
}

void Rejeu::repond(Requete& r, TParametres* bloc, std::string& texte, Reponse& reponse) {
    const std::size_t fil = fil_de(r);
    const std::string numero = "request #" + std::to_string(r.numero);
    const std::string nom = export_appele(r);
    if (fil >= fils_.size()) {
        signale(numero + " is past the session's end: it comes from thread " + std::to_string(fil + 1) +
                ", and the session's requests come from " + std::to_string(fils_.size()) + ": sent " +
                decrit_envoyee(r, nom));
        return;
    }
    std::size_t& suivante = suivantes_[fil];
    if (suivante >= fils_[fil].size()) {
        signale(numero + " is past the session's end (its thread " + std::to_string(fil + 1) + " sent " +
                std::to_string(fils_[fil].size()) + " requests there): sent " + decrit_envoyee(r, nom));
        return;
    }
    const RequeteSession& q = *fils_[fil][suivante++];
    const std::string d = difference(r, nom, q);
    if (!d.empty())
        signale(numero + " differs from the session (line " + std::to_string(q.ligne) + ", its request #" +
                std::to_string(q.seq) + "): " + d + "; sent " + decrit_envoyee(r, nom) + "; recorded " + decrit(q));
    // Past a change of selector the session says nothing of this request.
    if (r.selecteur == q.selecteur) donne_reponse(r, q, bloc != nullptr, texte, reponse);
}

std::size_t Rejeu::fil_de(const Requete& r) {
    const std::thread::id ici = std::this_thread::get_id();
    auto it = correspondance_.find(ici);
    if (it == correspondance_.end()) it = correspondance_.emplace(ici, apparie(r)).first;
    // A thread's number is given again once the thread ended: a thread past
    // the requests of the one it took, while others are left, is a new one.
    if (it->second < fils_.size() && suivantes_[it->second] >= fils_[it->second].size() && reste_un_fil())
        it->second = apparie(r);
    return it->second;
}

bool Rejeu::reste_un_fil() const {
    for (bool p : pris_)
        if (!p) return true;
    return false;
}

std::size_t Rejeu::apparie(const Requete& r) {
    // The first recorded thread not yet taken whose first request is this
    // one; else the first not taken, in the order of their first requests.
    std::size_t libre = fils_.size();
    const std::string nom = export_appele(r);
    for (std::size_t f = 0; f < fils_.size(); ++f) {
        if (pris_[f]) continue;
        if (libre == fils_.size()) libre = f;
        if (difference(r, nom, *fils_[f].front()).empty()) {
            libre = f;
            break;
        }
    }
    if (libre < fils_.size()) pris_[libre] = true;
    // Past the recorded threads, all taken: a number of its own.
    return libre < fils_.size() ? libre : correspondance_.size();
}

void Rejeu::recommence() {
    pris_.assign(fils_.size(), false);
    correspondance_.clear();
    suivantes_.assign(fils_.size(), 0);
    ecart_ = false;
}

void Rejeu::termine(long derniere) {
    for (std::size_t f = 0; f < fils_.size(); ++f) {
        const std::size_t restantes = fils_[f].size() - suivantes_[f];
        if (restantes == 0) continue;
        const RequeteSession& q = *fils_[f][suivantes_[f]];
        signale("the module stopped before the session's end, after request #" + std::to_string(derniere) + ": " +
                std::to_string(restantes) + " recorded request" + (restantes == 1 ? "" : "s") + " of thread " +
                std::to_string(f + 1) + " left, the next (line " + std::to_string(q.ligne) + ", its request #" +
                std::to_string(q.seq) + "): " + decrit(q));
        return;
    }
}

}  // namespace passerelle_hote
