# Cross build for i686-linux-gnu with Debian's g++-i686-linux-gnu, against the
# target's libraries installed through multiarch, which calls the
# architecture i386 (/usr/lib/i386-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# The test binaries carry the compiler's own runtime, which multiarch does not
# install for the target.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
# A 64-bit x86 kernel with 32-bit support runs the programs directly; on one
# without, scripts/cross sets CMAKE_CROSSCOMPILING_EMULATOR to qemu-user.
