# The fuzzers' build: clang, 32-bit, as the library is everywhere. The
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer runtimes for
# i386 come with Debian's libclang-rt-14-dev.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
