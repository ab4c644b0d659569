# Cross build for macOS with zig's clang, libc++ and Mach-O linker, for the
# architecture VARSMITH_MACOS_ARCH (aarch64 or x86_64) names. scripts/macos
# writes the compiler and archiver wrappers (zig with the target, macOS 11 at
# the lowest) and builds libyaml into VARSMITH_MACOS_PREFIX, with the header
# of nlohmann-json beside it.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR $ENV{VARSMITH_MACOS_ARCH})
set(CMAKE_SYSTEM_VERSION 20.0)  # Darwin 20 is macOS 11
set(prefix $ENV{VARSMITH_MACOS_PREFIX})
set(CMAKE_C_COMPILER ${prefix}/bin/cc)
set(CMAKE_CXX_COMPILER ${prefix}/bin/c++)
set(CMAKE_AR ${prefix}/bin/ar)
set(CMAKE_RANLIB ${prefix}/bin/ranlib)
# No SDK to look for: zig brings macOS's headers and libSystem's stubs.
set(CMAKE_OSX_SYSROOT "")
set(CMAKE_FIND_ROOT_PATH ${prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
