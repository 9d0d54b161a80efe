# Cross build of the module for 64-bit RISC-V Linux with Debian's cross compiler
# (g++-riscv64-linux-gnu):
#   cmake -S . -B build-riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux-gnu.cmake \
#         -DVODODO_TESTS=OFF -DVODODO_ELF_TRIM=build/elf_trim
#   cmake --build build-riscv64 --target vododo
set(CROSS_PROCESSOR riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
