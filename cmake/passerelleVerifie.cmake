# Runs `passerelle-hote --check` for passerelle_check_module, in script mode:
#   cmake -P passerelleVerifie.cmake -- [LAUNCHER...] SIMULATOR --check MODULE
# Prints one line when every import resolves; otherwise the simulator's whole
# listing, and fails.
set(commande)
set(apres_tirets FALSE)
math(EXPR dernier "${CMAKE_ARGC} - 1")
foreach(i RANGE ${dernier})
  if(apres_tirets)
    list(APPEND commande "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(apres_tirets TRUE)
  endif()
endforeach()
list(GET commande -1 module)
get_filename_component(nom ${module} NAME)
execute_process(COMMAND ${commande} OUTPUT_VARIABLE sortie ERROR_VARIABLE sortie RESULT_VARIABLE statut)
# Under Wine the lines may end in CR LF.
string(REPLACE "\r" "" sortie "${sortie}")
if(NOT statut STREQUAL "0")
  message(FATAL_ERROR "passerelle_check_module: ${nom} does not load as it is (status ${statut}):\n${sortie}")
endif()
message(STATUS "passerelle_check_module: ${nom}: everything resolves")
