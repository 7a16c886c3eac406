// Included first by the test build of src/memory/deplacement.cpp: every piece of
// a BlockMove goes through EnregistrePiece, which records it and moves it.
#ifndef PASSERELLE_TEST_ENREGISTREUR_PIECES_H
#define PASSERELLE_TEST_ENREGISTREUR_PIECES_H

#include <cstddef>

void EnregistrePiece(void* destination, const void* source, std::size_t nombre);
#define PASSERELLE_DEPLACE_PIECE(destination, source, nombre) EnregistrePiece(destination, source, nombre)

#endif
