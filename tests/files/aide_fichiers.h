// What the file tests share: the file pointer and size read straight from the
// system, never through the library under test.
#ifndef PASSERELLE_TEST_AIDE_FICHIERS_H
#define PASSERELLE_TEST_AIDE_FICHIERS_H

#include "fichier_temporaire.h"
#include "passerelle.h"
#include "plateforme.h"
#include "soutien.h"

#include <gtest/gtest.h>

#include <string>

namespace test {

// The file pointer as the system gives it.
inline long PositionSysteme(int fichier) {
    return static_cast<long>(SetFilePointer(EnPoignee(fichier), 0, nullptr, FILE_CURRENT));
}

inline void PlaceSysteme(int fichier, long position) {
    ASSERT_EQ(static_cast<DWORD>(position), SetFilePointer(EnPoignee(fichier), position, nullptr, FILE_BEGIN));
}

inline long TailleSysteme(int fichier) { return static_cast<long>(GetFileSize(EnPoignee(fichier), nullptr)); }

}  // namespace test

#endif
