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
add_dependencies(ipmi_redis ipmi_redis_host_dynlist)

# Written at configure time as well, so that the file exists when a project
# that builds this one as a subdirectory names it in its hosts' link options,
# before anything is built; the build above keeps it current when the header
# changes.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DHEADER=${PROJECT_SOURCE_DIR}/include/ipmi_redis_host.h
          -DOUTPUT=${IPMI_REDIS_HOST_DYNLIST_FILE}
          -P ${PROJECT_SOURCE_DIR}/cmake/host_dynlist_generate.cmake
  RESULT_VARIABLE IPMI_REDIS_HOST_DYNLIST_RESULT)
if(NOT IPMI_REDIS_HOST_DYNLIST_RESULT EQUAL 0)
  message(FATAL_ERROR "The host-symbol dynamic list could not be generated from ipmi_redis_host.h")
endif()

# The list's path under the installed package's name, for a project that
# builds this one with add_subdirectory: its hosts link with
# LINKER:--dynamic-list=${ipmi_redis_HOST_DYNAMIC_LIST} either way. The
# library target carries it too, for a parent deeper than one level.
set_target_properties(ipmi_redis PROPERTIES IPMI_REDIS_HOST_DYNAMIC_LIST ${IPMI_REDIS_HOST_DYNLIST_FILE})
set(ipmi_redis_HOST_DYNAMIC_LIST ${IPMI_REDIS_HOST_DYNLIST_FILE})
if(NOT IPMI_REDIS_TOP_LEVEL)
  set(ipmi_redis_HOST_DYNAMIC_LIST ${IPMI_REDIS_HOST_DYNLIST_FILE} PARENT_SCOPE)
endif()

if(IPMI_REDIS_INSTALL)
  install(FILES ${IPMI_REDIS_HOST_DYNLIST_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/ipmi_redis)
endif()
