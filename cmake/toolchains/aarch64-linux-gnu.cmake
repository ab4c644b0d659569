# Cross build for aarch64-linux-gnu with Debian's g++-aarch64-linux-gnu, against the
# target's libraries installed through multiarch (/usr/lib/aarch64-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# The test binaries carry the compiler's own runtime, which multiarch does not
# install for the target.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
# Programs built here run under qemu's user-mode emulator. The test binary is
# not static: it finds the target's loader and C library where multiarch put
# them (the cross compiler's own copies in /usr/aarch64-linux-gnu, through qemu's
# -L, need not match them and crash s390x programs at start).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
