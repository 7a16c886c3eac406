// Which module holds an address, for the host simulator and the checking
// build alike, and the one way both write a place: "module+0x0000abcd", or
// "0x0000abcd (in no module)".
#ifndef PASSERELLE_ORIGINE_H
#define PASSERELLE_ORIGINE_H

#include <cstddef>

namespace passerelle {

// The file name of the module that holds an address, without its folder, and
// the address's offset in it.
struct Origine {
    char module[260];
    unsigned long decalage;
};

// False when no module holds the address: module is empty and decalage is the
// address itself. Takes no lock of the C runtime's and allocates nothing, so
// a fault handler may call it.
bool TrouveOrigine(const void* adresse, Origine& origine);

// The place as text, bounded by taille (NUL included).
void DecritOrigine(const Origine& origine, bool trouvee, char* texte, std::size_t taille);
void DecritAdresse(const void* adresse, char* texte, std::size_t taille);

}  // namespace passerelle

#endif
