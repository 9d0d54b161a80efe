# Installs the build into a fresh prefix, then packs a file with the installed
# zof alone (it finds the installed module by itself) and runs the result.
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
file(MAKE_DIRECTORY ${WORK}/in ${WORK}/out)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${out}${err}")
endif()
foreach(installed bin/zof lib/vododo/vododo share/man/man1/zof.1)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
file(GLOB_RECURSE everything RELATIVE ${prefix} ${prefix}/*)
list(SORT everything)
if(NOT everything STREQUAL "bin/zof;lib/vododo/vododo;share/man/man1/zof.1")
  message(FATAL_ERROR "installed more than the three files: ${everything}")
endif()

set(text "packed by the installed zof\n")
file(WRITE ${WORK}/in/hello.txt "${text}")
execute_process(COMMAND ${prefix}/bin/zof -C ${WORK}/in ${WORK}/hello.run hello.txt
    INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed zof failed (${rc}): ${out}${err}")
endif()
execute_process(COMMAND ${WORK}/hello.run -x -y WORKING_DIRECTORY ${WORK}/out
    INPUT_FILE /dev/null RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Extracting hello.txt\n")
  message(FATAL_ERROR "the packed file did not run (${rc}): ${out}${err}")
endif()
file(READ ${WORK}/out/hello.txt extracted)
if(NOT extracted STREQUAL text)
  message(FATAL_ERROR "extracted '${extracted}', packed '${text}'")
endif()
file(REMOVE_RECURSE ${WORK})
