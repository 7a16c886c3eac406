# Cross-compiles the product, passerelle.dll, for 32-bit Windows with mingw-w64.
# The posix-threaded compiler gives the tests std::thread; everything is linked
# statically, so neither the DLL nor a test needs a runtime DLL of its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Packages may also come from a prefix outside the sysroot (CMAKE_PREFIX_PATH).
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Debug information in DWARF 4, not g++'s default 5: Wine's debugger and
# debug help library read 4 only (no lines, no locals, no unwinding
# otherwise). CMake's own -g comes after and keeps the version.
foreach(langage C CXX)
  set(CMAKE_${langage}_FLAGS_DEBUG_INIT "-gdwarf-4")
  set(CMAKE_${langage}_FLAGS_RELWITHDEBINFO_INIT "-gdwarf-4")
endforeach()

# A project's tests run under Wine, through lance-wine beside this file, so
# that ctest runs them with nothing else set. An emulator given on the
# command line is kept.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR AND NOT CMAKE_HOST_WIN32)
  find_program(PASSERELLE_WINE wine)
  if(PASSERELLE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/lance-wine)
  endif()
endif()
