# SPDX-License-Identifier: Apache-2.0
# The host-symbol dynamic list: generated from ipmi_redis_host.h when the
# header changes, installed beside the headers' data, and named by the CMake
# package (ipmi_redis_HOST_DYNAMIC_LIST) and by pkg-config (variable
# host_dynamic_list).
#
# A host that links libipmi_redis exports the symbols the library needs
# without help: the linker sees the library's undefined references. A host
# that loads the library with dlopen must export them itself, with
# -rdynamic (everything) or -Wl,--dynamic-list=<this file> (exactly these).

set(IPMI_REDIS_HOST_DYNLIST_FILE ${PROJECT_BINARY_DIR}/host-symbols.dynlist)
# Relative to the install prefix; the package turns it into an absolute path.
set(IPMI_REDIS_HOST_DYNAMIC_LIST ${CMAKE_INSTALL_DATADIR}/ipmi_redis/host-symbols.dynlist)

add_custom_command(
  OUTPUT ${IPMI_REDIS_HOST_DYNLIST_FILE}
  COMMAND ${CMAKE_COMMAND} -DHEADER=${PROJECT_SOURCE_DIR}/include/ipmi_redis_host.h
          -DOUTPUT=${IPMI_REDIS_HOST_DYNLIST_FILE}
          -P ${PROJECT_SOURCE_DIR}/cmake/host_dynlist_generate.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/include/ipmi_redis_host.h
          ${PROJECT_SOURCE_DIR}/cmake/host_dynlist_generate.cmake
  COMMENT "Generating the host-symbol dynamic list"
  VERBATIM)
add_custom_target(ipmi_redis_host_dynlist ALL DEPENDS ${IPMI_REDIS_HOST_DYNLIST_FILE})

install(FILES ${IPMI_REDIS_HOST_DYNLIST_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/ipmi_redis)
