# Runs one of the library's test executables on the recording build, with a
# session file: the suite passes as on the normal build, and when it sends
# requests the file holds them (proof that the recording library was the one
# loaded).
#   cmake -DPROGRAMME=... -DSESSION=... -DSESSION_HOTE=... [-DEMULATEUR=...] [-DREQUETES=1]
#         [-DBIBLIOTHEQUES=dir] -P suite.cmake
# SESSION_HOTE is the file's name as the program sees it (Wine's Z: drive).
file(REMOVE ${SESSION})
set(ENV{PASSERELLE_ENREGISTREMENT} ${SESSION_HOTE})
if(BIBLIOTHEQUES)
  set(ENV{LD_LIBRARY_PATH} ${BIBLIOTHEQUES})
endif()
execute_process(COMMAND ${EMULATEUR} ${PROGRAMME} --gtest_brief=1 RESULT_VARIABLE resultat)
if(NOT resultat EQUAL 0)
  message(FATAL_ERROR "${PROGRAMME} failed on the recording build: ${resultat}")
endif()
if(REQUETES)
  if(NOT EXISTS ${SESSION})
    message(FATAL_ERROR "no session file: the recording build was not the one loaded")
  endif()
  file(STRINGS ${SESSION} premiere LIMIT_COUNT 1)
  file(STRINGS ${SESSION} requetes REGEX "^\\{\"seq\": [0-9]+, \"session\": [1-9]")
  if(NOT premiere MATCHES "^\\{\"format\": \"passerelle-session\", \"version\": 2," OR NOT requetes)
    message(FATAL_ERROR "the session file holds no request: ${premiere}")
  endif()
endif()
