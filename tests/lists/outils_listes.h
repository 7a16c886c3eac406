// What the list tests share: a list that releases itself, and readers of its
// header, elements and spare room as client modules reach them.
#ifndef PASSERELLE_TEST_OUTILS_LISTES_H
#define PASSERELLE_TEST_OUTILS_LISTES_H

#include "passerelle.h"
#include "soutien.h"

#include <cstring>
#include <string>
#include <vector>

namespace test {

class ListeTest {
public:
    ListeTest(short taille_element, long capacite) : liste_(ListeICreer(taille_element, capacite)) {}
    ~ListeTest() { DisposHandle_x(Poignee()); }
    ListeTest(const ListeTest&) = delete;
    ListeTest& operator=(const ListeTest&) = delete;

    void* Liste() const { return liste_; }
    char** Poignee() const { return static_cast<char**>(liste_); }
    const EnteteListeI& Entete() const { return *reinterpret_cast<const EnteteListeI*>(*Poignee()); }
    long Nombre() const { return Entete().NbElements; }
    long Taille() const { return GetHandleSize_x(Poignee()); }
    char* Element(long k) const { return *Poignee() + 8 + k * Entete().TailleElement; }

    // The bytes of element k, or of slot k of the spare room.
    std::string Octets(long k) const { return std::string(Element(k), static_cast<size_t>(Entete().TailleElement)); }

    std::vector<std::string> Elements() const {
        std::vector<std::string> v;
        for (long k = 0; k < Nombre(); ++k) v.push_back(Octets(k));
        return v;
    }

    // Every byte from the end of the elements to the end of the handle.
    std::string Reserve() const {
        return std::string(Element(Nombre()), static_cast<size_t>(Taille() - (8 + Nombre() * Entete().TailleElement)));
    }

    void Ajoute(const std::string& octets) { ListeIAjouteElement(liste_, const_cast<char*>(octets.data())); }

    void AjouteLong(long v) { ListeIAjouteElement(liste_, &v); }
    long Long(long k) const {
        long v;
        std::memcpy(&v, Element(k), sizeof v);
        return v;
    }
    std::vector<long> Longs() const {
        std::vector<long> v;
        for (long k = 0; k < Nombre(); ++k) v.push_back(Long(k));
        return v;
    }

private:
    void* liste_;
};

using test::ElementDeLettre;

}  // namespace test

#endif
