# Reports that name places by function and line: a module of the tests'
# own built with debug information at -O2 (DWARF 4 under mingw-w64, which
# the debug help library reads), whose faults lie a few calls deep.
add_library(mauvais_symboles MODULE modules/symboles.cpp)
set_target_properties(mauvais_symboles PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
target_include_directories(mauvais_symboles PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(mauvais_symboles PRIVATE passerelle)
target_compile_options(mauvais_symboles PRIVATE -O2 -g)
if(WIN32)
  target_compile_options(mauvais_symboles PRIVATE -gdwarf-4)
  target_link_options(mauvais_symboles PRIVATE -static)
endif()
if(PASSERELLE_SANITIZE)
  target_compile_options(mauvais_symboles PRIVATE -fno-sanitize=all)
  target_link_options(mauvais_symboles PRIVATE -fno-sanitize=all)
endif()

# The line of the source that ends with "// @TAG", into ligne_TAG.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/modules/symboles.cpp lignes_symboles)
set(numero 0)
foreach(l IN LISTS lignes_symboles)
  math(EXPR numero "${numero} + 1")
  if(l MATCHES "// @([a-z]+)$")
    set(ligne_${CMAKE_MATCH_1} ${numero})
  endif()
endforeach()

set(symboles $<TARGET_FILE:mauvais_symboles>)
set(m "mauvais_symboles${suffixe}\\+0x[0-9a-f]{8}")
set(f "symboles\\.cpp")
cas_hote(symboles_plantage STATUS 3 ARGS ${symboles}
  MATCHES "the module crashed: [^\n]*, at ${m} \\(ecrit_resultat, ${f}:${ligne_ecrit}\\), called from ${m} \\(calcule, ${f}:${ligne_calcule}\\), called from ${m} \\(traite, ${f}:${ligne_traite}\\), called from ${m} \\(ModuleMain, ${f}:[0-9]+\\), after request #1$")
cas_hote(symboles_plantage_json STATUS 3 ARGS --json ${symboles}
  MATCHES "\"crash\": {\"what\": [^\n]*, \"where\": \"${m}\", \"function\": \"ecrit_resultat\", \"file\": \"[^\"]*${f}\", \"line\": ${ligne_ecrit}, \"frames\": \\x5b{\"at\": \"${m}\", \"function\": \"calcule\", \"file\": \"[^\"]*${f}\", \"line\": ${ligne_calcule}}, {\"at\": \"${m}\", \"function\": \"traite\", \"file\": \"[^\"]*${f}\", \"line\": ${ligne_traite}}, {\"at\": \"${m}\", \"function\": \"ModuleMain\", ")
cas_hote(symboles_fuite STATUS 1 ARGS --entry Fuite ${symboles}
  MATCHES "^  handle of 10 bytes, made by NewHandle_x, called from ${m} \\(garde_un_handle, ${f}:${ligne_garde}\\), after request #0$"
    "^      called from ${m} \\(prepare_tampon, ${f}:${ligne_prepare}\\)$" "^      called from ${m} \\(Fuite, ${f}:${ligne_fuite}\\)$")
cas_hote(symboles_fuite_json STATUS 1 ARGS --json --entry Fuite ${symboles}
  MATCHES "\"export\": \"NewHandle_x\", \"caller\": \"${m}\", \"function\": \"garde_un_handle\", \"file\": \"[^\"]*${f}\", \"line\": ${ligne_garde}, \"frames\": \\x5b{\"at\": \"${m}\", \"function\": \"prepare_tampon\", \"file\": \"[^\"]*${f}\", \"line\": ${ligne_prepare}}, {\"at\": \"${m}\", \"function\": \"Fuite\", \"file\": \"[^\"]*${f}\", \"line\": ${ligne_fuite}}\\x5d, \"after\": 0}")
cas_hote(symboles_double_liberation STATUS 1 ARGS --verify --entry DoubleLiberation ${symboles}
  MATCHES "^!! after #0: DisposHandle_x, argument 1 \\(the handle\\): [^\n]*already released[^\n]* \\(called from ${m} \\(libere, ${f}:${ligne_libere}\\)\\)$"
    "^     called from ${m} \\(DoubleLiberation, ${f}:${ligne_double}\\)$")
if(NOT PASSERELLE_SANITIZE)
  cas_hote(symboles_plantage_bibliotheque STATUS 3 ARGS --entry CopieMorte ${symboles}
    MATCHES "the module crashed: [^\n]*, in BlockMove, called from ${m} \\(CopieMorte, ${f}:${ligne_copie}\\), after request #0 \\(--verify tests the arguments given to BlockMove\\)$")
endif()
cas_hote(symboles_delai STATUS 4 ARGS --timeout 1 --max-requests 0 --entry BoucleRequetes ${symboles}
  MATCHES "the module did not finish within 1 second \\(--timeout\\), at ${m} \\((envoie, ${f}:${ligne_envoie}\\), called from ${m} \\(BoucleRequetes, ${f}:${ligne_boucle}|BoucleRequetes, ${f}:[0-9]+)\\)")

# --sarif: the report holds the format's required members, and places each
# result on its source line; a module without debug information gets
# results without a line.
set(sarif Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/sarif.py)
add_test(NAME hote.sarif_plantage COMMAND ${sarif} --work ${travail}/sarif_plantage --status 3 --rule crash
  --file tests/hote/modules/symboles.cpp --line ${ligne_ecrit} -- ${simulateur} ${symboles})
add_test(NAME hote.sarif_fuite COMMAND ${sarif} --work ${travail}/sarif_fuite --status 1 --rule memory-leak
  --file tests/hote/modules/symboles.cpp --line ${ligne_garde} -- ${simulateur} --entry Fuite ${symboles})
add_test(NAME hote.sarif_limite COMMAND ${sarif} --work ${travail}/sarif_limite --status 1 --rule library-limit
  --file tests/hote/modules/symboles.cpp --line ${ligne_libere} -- ${simulateur} --verify --entry DoubleLiberation
  ${symboles})
add_test(NAME hote.sarif_sans_symboles COMMAND ${sarif} --work ${travail}/sarif_sans_symboles --status 1
  --rule memory-leak --no-location -- ${simulateur} $<TARGET_FILE:mauvais_fuite>)
