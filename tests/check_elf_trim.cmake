# The packed module's layout, and elf_trim's refusals: a file it cannot pack
# fails the step and is removed, so that no build goes on with it.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND readelf -lW ${MODULE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
# One file-backed segment, read and execute (the stub and the compressed
# image), and a stack that is not executable.
string(REGEX MATCHALL "\n *LOAD[^\n]*" loads "${headers}")
list(LENGTH loads count)
if(NOT count EQUAL 1 OR NOT loads MATCHES " R E ")
  message(FATAL_ERROR "the packed module is not one R+X segment:\n${headers}")
endif()
if(NOT headers MATCHES "GNU_STACK[^\n]* RW ")
  message(FATAL_ERROR "the packed module's stack is not RW only:\n${headers}")
endif()

# Each is refused with a reason, and the file is gone after it.
file(COPY_FILE ${MODULE} ${WORK}/packed)
file(WRITE ${WORK}/text "not an executable\n")
foreach(case packed text)
  execute_process(COMMAND ${ELF_TRIM} ${WORK}/${case} ${STUB}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "elf_trim packed the ${case} file: ${out}")
  endif()
  if(NOT err MATCHES "elf_trim: ${WORK}/${case}: ")
    message(FATAL_ERROR "elf_trim gave no reason for the ${case} file: ${err}")
  endif()
  if(EXISTS ${WORK}/${case})
    message(FATAL_ERROR "elf_trim left the ${case} file it could not pack")
  endif()
endforeach()
