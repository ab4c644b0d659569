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
# Programs built here run under qemu's user-mode emulator; -L lets it find
# the target's dynamic loader and libraries (the test binary is not static).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -L /usr/s390x-linux-gnu)
