# Cross build for 64-bit Windows with Debian's MinGW-w64 (the posix-threads
# compilers of g++-mingw-w64-x86-64-posix), against libyaml and GoogleTest
# built for it and nlohmann-json's headers linked in by scripts/windows
# (VARSMITH_WINDOWS_PREFIX names where).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 $ENV{VARSMITH_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program stands alone: no MinGW runtime DLL to ship or to find.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Programs built here run under Wine's 64-bit loader.
find_program(VARSMITH_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VARSMITH_WINE})
