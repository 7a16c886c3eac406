# The library's sources and the portable layer's, relative to the source
# root: the top-level project, the checking build and the fuzzers all build
# from these lists.
set(PASSERELLE_SOURCES
  requests/appel_hote.cpp
  requests/texte.cpp
  requests/attaches_reglages_alerte.cpp
  requests/extrait.cpp
  memory/blocs.cpp
  memory/deplacement.cpp
  memory/edition.cpp
  lists/liste.cpp
  lists/tri.cpp
  lists/ordonne.cpp
  files/fichiers.cpp
  files/copie.cpp
  files/extension.cpp
  common/conversions.cpp
  common/curseur.cpp
  common/entree.cpp
  common/constructeur_msvc.cpp)

set(PASSERELLE_PLATEFORME_SOURCES
  platform/posix/derniere_erreur.cpp
  platform/posix/memoire_globale.cpp
  platform/posix/fichiers.cpp
  platform/posix/curseurs.cpp
  platform/posix/controles.cpp
  platform/posix/journal.cpp)
