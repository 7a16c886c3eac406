# The library's sources and the portable layer's, relative to the source
# root: the top-level project, the checking build and the fuzzers all build
# from these lists.
set(PASSERELLE_SOURCES
  src/requests/appel_hote.cpp
  src/requests/texte.cpp
  src/requests/attaches_reglages_alerte.cpp
  src/requests/extrait.cpp
  src/memory/blocs.cpp
  src/memory/deplacement.cpp
  src/memory/edition.cpp
  src/lists/liste.cpp
  src/lists/tri.cpp
  src/lists/ordonne.cpp
  src/files/fichiers.cpp
  src/files/copie.cpp
  src/files/extension.cpp
  src/common/conversions.cpp
  src/common/curseur.cpp
  src/common/entree.cpp
  src/common/constructeur_msvc.cpp)

set(PASSERELLE_PLATEFORME_SOURCES
  platform/posix/derniere_erreur.cpp
  platform/posix/memoire_globale.cpp
  platform/posix/fichiers.cpp
  platform/posix/curseurs.cpp
  platform/posix/controles.cpp
  platform/posix/tas.cpp
  platform/posix/journal.cpp)
