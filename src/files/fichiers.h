// What the file operations share with the copies.
#ifndef PASSERELLE_FICHIERS_H
#define PASSERELLE_FICHIERS_H

namespace passerelle {

// Lire_x, which also gives the read's own outcome in `refus`: the system's
// code when the system refused the read, 0 when it carried it out, whole or
// short. The register may hold another thread's outcome by the time the caller
// looks, so a caller that acts on its own read's outcome takes it here.
long LitFichier(int fichier, void* tampon, long nombre, long& refus);

}  // namespace passerelle

#endif
