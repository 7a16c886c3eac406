// The session files of passerelle's recording build (format versions 1 and
// 2) and
// the simulator's own JSON traces, read for --replay and --diff. A file that
// is malformed is refused with "FILE:LINE: why"; nothing in it can make the
// reader read past its bytes or nest without bound.
#ifndef PASSERELLE_HOTE_SESSION_H
#define PASSERELLE_HOTE_SESSION_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace passerelle_hote {

// One JSON value. Strings hold one byte per character (\u0000 to \u00ff);
// numbers are integers.
struct ValeurJson {
    enum Genre { kNul, kBooleen, kNombre, kChaine, kObjet, kTableau };
    Genre genre = kNul;
    bool booleen = false;
    long long nombre = 0;
    std::string chaine;
    // An object's members in their order; an array's elements (keys empty).
    std::vector<std::pair<std::string, ValeurJson>> membres;
    // The member of that key, or null.
    const ValeurJson* cherche(const char* cle) const;
};

// One line as a JSON object; false with the reason.
bool lit_objet_json(const std::string& ligne, ValeurJson* valeur, std::string* pourquoi);

// A recorded request.
struct RequeteSession {
    long ligne = 0;  // in the file, from 1
    long seq = 0;
    long long fil = 0;
    long selecteur = 0;
    std::string nom_export;  // empty for null
    bool avec_bloc = false;
    long emplacements[5] = {};  // slots 1 to 4 as sent (0 unused); addresses as numbers
    long resultat = 0;
    long reponse = 0, emplacement1 = 0;  // slots 0 and 1 after the call
    bool avec_texte = false, texte_nul = false;
    std::string texte;  // 1002, 1009
    bool avec_octets = false;
    std::string octets;  // 1026: what the host delivered
    // The system's last error after the call: known from version 2 on, given
    // where the host's call changed it.
    int version = 1;
    bool avec_erreur = false;
    unsigned long erreur = 0;
};

// One module's session: its requests in the order they were sent (seq).
struct SessionModule {
    long ligne = 0;      // its session line
    long numero = 0;     // in its recording
    std::string module;  // empty for null
    std::vector<RequeteSession> requetes;
};

struct Session {
    std::vector<SessionModule> modules;  // in the file's order, every recording's
};

// The longest line and the largest file that the readers take: a device or
// a pipe that never ends (/dev/zero) is refused, not read until memory runs out.
constexpr std::size_t kLigneMaximale = 64u << 20;
constexpr std::size_t kFichierMaximal = 512u << 20;
// The whole of a file of lines, within those bounds; false with "cannot read
// FILE", "FILE:LINE: a line longer than N bytes" or "FILE: larger than N bytes".
bool lit_lignes(const std::string& chemin, std::string* contenu, std::string* erreur,
                std::size_t ligne_maximale = kLigneMaximale);

// Reads a session file's contents; fichier names it in the reasons.
bool lit_session(const std::string& contenu, const std::string& fichier, Session* session, std::string* erreur);
// The same from the file at chemin, named nom in the reasons (chemin when empty).
bool lit_fichier_session(const std::string& chemin, Session* session, std::string* erreur,
                         const std::string& nom = std::string());

}  // namespace passerelle_hote

#endif
