# The module author's CMake functions, which find_package(passerelle) gives:
#
#   passerelle_check_module(TARGET)
#     after each build of the module TARGET, runs `passerelle-hote --check` on
#     it: one line when every import resolves, the whole listing and a failed
#     build when one does not.
#
#   passerelle_add_module_test(NAME name MODULE target [TEXT file] [ANSWERS file]
#                              [REPLAY session] [VERIFY] [SARIF] [TIMEOUT seconds] [ENTRY name]
#                              [WINDOWS bytes])
#     a test that runs the module under passerelle-hote (through
#     CMAKE_CROSSCOMPILING_EMULATOR when cross-compiling) in the current build
#     folder, and fails on any exit status but 0; the simulator's JUnit report
#     goes to junit/NAME.xml in the top build folder, its suite named NAME.
#     WINDOWS serves the host's text in windows of at most that many bytes
#     (--windows), as a host may: a module that takes a short window for the
#     end of the text is noted in the test's output. TEXT and ANSWERS are
#     read from the source folder when relative; VERIFY runs the module
#     against the checking build; TIMEOUT is the simulator's --timeout (its
#     own default without it; 0 for none). REPLAY (read from the source
#     folder when relative) answers as a session recorded in the host says,
#     and fails at the first request that differs from it (--replay); a
#     session recorded by `passerelle-hote --record FILE` serves as well. SARIF
#     also writes the simulator's SARIF 2.1.0 report, junit/NAME.sarif beside
#     the JUnit report, for code-review tools to show each fault on its
#     source line (a module built with debug information).
#
# PASSERELLE_HOTE names the simulator: the installed one, or in passerelle's
# own build the target's file.


# What a Windows program of this build is run with here: nothing on Windows,
# the emulator when cross-compiling (Wine when none is set). NOTFOUND when
# there is none.
function(_passerelle_lanceur variable)
  set(lanceur "")
  if(WIN32 AND NOT CMAKE_HOST_WIN32)
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      set(lanceur ${CMAKE_CROSSCOMPILING_EMULATOR})
    else()
      find_program(PASSERELLE_WINE wine)
      set(lanceur ${PASSERELLE_WINE})
      if(NOT PASSERELLE_WINE)
        set(lanceur NOTFOUND)
      endif()
    endif()
  endif()
  set(${variable} "${lanceur}" PARENT_SCOPE)
endfunction()

# The module finds passerelle.dll beside itself, as the check and the
# simulator look for it; in passerelle's own build the simulator is built
# first.
function(_passerelle_prepare cible)
  if(WIN32)
    add_custom_command(TARGET ${cible} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:passerelle::passerelle> $<TARGET_FILE_DIR:${cible}>)
  endif()
  if(TARGET passerelle-hote)
    add_dependencies(${cible} passerelle-hote)
  endif()
endfunction()

function(passerelle_check_module cible)
  _passerelle_lanceur(lanceur)
  if(lanceur STREQUAL "NOTFOUND")
    message(WARNING "passerelle_check_module(${cible}): no Wine to run the check with")
    return()
  endif()
  _passerelle_prepare(${cible})
  add_custom_command(TARGET ${cible} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/passerelleVerifie.cmake --
            ${lanceur} ${PASSERELLE_HOTE} --check $<TARGET_FILE:${cible}>
    VERBATIM)
endfunction()

function(passerelle_add_module_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "VERIFY;SARIF" "NAME;MODULE;TEXT;ANSWERS;REPLAY;TIMEOUT;ENTRY;WINDOWS" "")
  if(NOT arg_NAME OR NOT arg_MODULE)
    message(FATAL_ERROR "passerelle_add_module_test: NAME and MODULE are required")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "passerelle_add_module_test(${arg_NAME}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(DEFINED arg_TIMEOUT AND NOT arg_TIMEOUT MATCHES "^[0-9]+$")
    message(FATAL_ERROR "passerelle_add_module_test(${arg_NAME}): TIMEOUT ${arg_TIMEOUT} is not a number of seconds")
  endif()
  if(DEFINED arg_WINDOWS AND NOT arg_WINDOWS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "passerelle_add_module_test(${arg_NAME}): WINDOWS ${arg_WINDOWS} is not a number of bytes")
  endif()
  _passerelle_lanceur(lanceur)
  if(lanceur STREQUAL "NOTFOUND")
    message(WARNING "passerelle_add_module_test(${arg_NAME}): no Wine to run the test with")
    return()
  endif()
  _passerelle_prepare(${arg_MODULE})

  set(options)
  if(arg_ENTRY)
    list(APPEND options --entry ${arg_ENTRY})
  endif()
  foreach(option TEXT ANSWERS REPLAY)
    if(arg_${option})
      get_filename_component(fichier ${arg_${option}} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      string(TOLOWER ${option} nom)
      list(APPEND options --${nom} ${fichier})
    endif()
  endforeach()
  if(arg_VERIFY)
    list(APPEND options --verify)
  endif()
  if(DEFINED arg_WINDOWS)
    list(APPEND options --windows ${arg_WINDOWS})
  endif()
  # The simulator's report of each check, where a CI collects the reports.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/junit)
  list(APPEND options --junit ${CMAKE_BINARY_DIR}/junit/${arg_NAME}.xml --name ${arg_NAME})
  if(arg_SARIF)
    list(APPEND options --sarif ${CMAKE_BINARY_DIR}/junit/${arg_NAME}.sarif)
  endif()
  if(DEFINED arg_TIMEOUT)
    list(APPEND options --timeout ${arg_TIMEOUT})
  endif()
  add_test(NAME ${arg_NAME}
    COMMAND ${lanceur} ${PASSERELLE_HOTE} ${options} $<TARGET_FILE:${arg_MODULE}>
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(DEFINED arg_TIMEOUT AND arg_TIMEOUT GREATER 0)
    # The simulator's own bound comes first, so that its report says what the
    # module was doing; ctest's is the backstop.
    math(EXPR delai "${arg_TIMEOUT} + 30")
    set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${delai})
  endif()
endfunction()
