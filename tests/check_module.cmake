# Fails when the stripped module exceeds its budget, asks for a program
# interpreter or a shared library (it must run on any Linux of its
# processor, with nothing but the kernel), is built for another processor
# than MACHINE (x86_64, aarch64 or riscv64), or has lost its marker.
file(SIZE ${MODULE} size)
message(STATUS "module: ${size} bytes (budget ${BUDGET})")
if(size GREATER BUDGET)
  message(FATAL_ERROR "module is ${size} bytes, over its budget of ${BUDGET}")
endif()
execute_process(COMMAND readelf -lW ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
if(NOT headers MATCHES "LOAD")
  message(FATAL_ERROR "no program headers read from ${MODULE}")
endif()
if(headers MATCHES "INTERP|DYNAMIC")
  message(FATAL_ERROR "module asks for a program interpreter or dynamic linking:\n${headers}")
endif()
execute_process(COMMAND readelf -hW ${MODULE} OUTPUT_VARIABLE elf_header)
set(machine_of_x86_64 "Advanced Micro Devices X86-64")
set(machine_of_aarch64 "AArch64")
set(machine_of_riscv64 "RISC-V")
if(NOT elf_header MATCHES "Machine: +${machine_of_${MACHINE}}\n")
  message(FATAL_ERROR "module is not built for ${MACHINE}:\n${elf_header}")
endif()
# Each loaded segment must map on the largest page its processor's kernels
# use (64 KiB on aarch64, where 16 and 64 KiB pages are common; 4 KiB on
# x86-64 and on riscv64, whose kernels have no other): aligned to it, file
# offset and address equal modulo it. An emulator on 4 KiB host pages would
# run a module that such a kernel refuses.
set(page_of_x86_64 4096)
set(page_of_aarch64 65536)
set(page_of_riscv64 4096)
string(REGEX MATCHALL "LOAD +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +0x[0-9a-f]+ +[RWE ]+ +0x[0-9a-f]+"
    loads "${headers}")
foreach(load IN LISTS loads)
  string(REGEX REPLACE " +" ";" fields "${load}")
  list(GET fields 1 offset)
  list(GET fields 2 address)
  list(GET fields -1 align)
  math(EXPR skew "(${address} - ${offset}) % ${page_of_${MACHINE}}")
  math(EXPR align "${align}")
  if(align LESS page_of_${MACHINE} OR NOT skew EQUAL 0)
    message(FATAL_ERROR "segment does not map on ${page_of_${MACHINE}}-byte pages: ${load}")
  endif()
endforeach()
if(NOT loads)
  message(FATAL_ERROR "no loaded segment read from ${MODULE}:\n${headers}")
endif()
execute_process(COMMAND readelf -dW ${MODULE} OUTPUT_VARIABLE dynamic)
if(dynamic MATCHES "NEEDED")
  message(FATAL_ERROR "module needs a shared library:\n${dynamic}")
endif()
file(READ ${MODULE} content HEX)
# "xxxvODodO?" and its zero byte.
if(NOT content MATCHES "787878764f446f644f3f00")
  message(FATAL_ERROR "module lacks its marker")
endif()
