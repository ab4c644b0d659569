# Cross build for s390x-linux-gnu with Debian's g++-s390x-linux-gnu, against the
# target's libraries installed through multiarch (/usr/lib/s390x-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
# The test binaries carry the compiler's own runtime, which multiarch does not
# install for the target.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
# Programs built here run under qemu's user-mode emulator. The test binary is
# not static: it finds the target's loader and C library where multiarch put
# them (the cross compiler's own copies in /usr/s390x-linux-gnu, through qemu's
# -L, need not match them and crash s390x programs at start).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static)
