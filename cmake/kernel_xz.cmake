# The LZMA2 decoder of the solid mode is the Linux kernel's lib/xz (public
# domain, small, no allocation while it decodes), taken out of the source
# tarball of the linux-source-6.1 package into the build tree once, as
# nolibc is: never copied into the project. Every build needs it, the test
# and fuzzing builds as well as the product.
set(LINUX_SOURCE_TARBALL /usr/src/linux-source-6.1.tar.xz CACHE FILEPATH
    "Kernel source tarball that holds tools/include/nolibc and lib/xz")
set(KERNEL_XZ_DIR ${CMAKE_BINARY_DIR}/kernel_xz)
if(NOT EXISTS ${KERNEL_XZ_DIR}/lib/xz/xz_dec_lzma2.c OR NOT EXISTS ${KERNEL_XZ_DIR}/include/linux/xz.h)
  if(NOT EXISTS ${LINUX_SOURCE_TARBALL})
    message(FATAL_ERROR "${LINUX_SOURCE_TARBALL} missing: install linux-source-6.1 (scripts/setup.sh)")
  endif()
  file(MAKE_DIRECTORY ${KERNEL_XZ_DIR})
  execute_process(COMMAND tar -xJf ${LINUX_SOURCE_TARBALL} -C ${KERNEL_XZ_DIR}
      --strip-components=1 linux-source-6.1/lib/xz linux-source-6.1/include/linux/xz.h
      RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${KERNEL_XZ_DIR}/lib/xz/xz_dec_lzma2.c)
    message(FATAL_ERROR "could not take lib/xz out of ${LINUX_SOURCE_TARBALL}")
  endif()
endif()
# The decoder's own files, then the module's configuration of them
# (src/decode/lzma2/xz_config.h) and the public header beside it.
set(KERNEL_XZ_INCLUDES ${KERNEL_XZ_DIR}/lib/xz ${CMAKE_SOURCE_DIR}/src/decode/lzma2
    ${KERNEL_XZ_DIR}/include/linux)
