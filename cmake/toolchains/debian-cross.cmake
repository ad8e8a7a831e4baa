# What the Debian cross toolchains share; each toolchain file names its
# triplet, its CMAKE_SYSTEM_PROCESSOR and its qemu-user program, then
# includes this. The compilers come from g++-<triplet with dashes>, the
# target's C library from the same packages under /usr/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${zanfo_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${zanfo_cross_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${zanfo_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# ctest, test discovery and the tests themselves run the target's programs
# through qemu-user, by its full path: the tests start programs with execve.
find_program(zanfo_cross_qemu_path ${zanfo_cross_qemu} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${zanfo_cross_qemu_path} -L /usr/${zanfo_cross_triplet})
