# Cross build for 32-bit x86: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-linux-gnu.cmake
set(zanfo_cross_triplet i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(zanfo_cross_qemu qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
