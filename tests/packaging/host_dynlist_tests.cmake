# SPDX-License-Identifier: Apache-2.0
# Tests of the host-symbol dynamic list (included from tests/CMakeLists.txt,
# so they share its directory and can lock against the other install test).
set(packaging_dir ${CMAKE_CURRENT_SOURCE_DIR}/packaging)

# The generator lists a header's objects and functions and nothing else.
add_test(NAME packaging.host_dynlist_generator
  COMMAND ${packaging_dir}/host_dynlist_generator.sh ${CMAKE_COMMAND}
          ${PROJECT_SOURCE_DIR}/cmake/host_dynlist_generate.cmake)

# Exactly the host symbols the built library leaves undefined.
add_test(NAME packaging.host_symbols
  COMMAND ${packaging_dir}/host_symbols.sh $<TARGET_FILE:ipmi_redis>
          ${IPMI_REDIS_HOST_DYNLIST_FILE} ${CMAKE_NM} ${CMAKE_READELF} ${CMAKE_C_COMPILER}
          ${HIREDIS_LIBRARY_DIRS} ${LIBCRYPTO_LIBRARY_DIRS})

# Installed, named by pkg-config and the CMake package, and usable by a
# firmware build's dlopen host.
add_test(NAME packaging.host_dynamic_list_installed
  COMMAND ${packaging_dir}/host_dynlist_install.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
          ${CMAKE_C_COMPILER} "${IPMI_REDIS_SANITIZE}" "${CMAKE_TOOLCHAIN_FILE}")
# Every install of the build tree rewrites the build's pkg-config file with
# its own prefix, so two installs must not overlap.
set_tests_properties(packaging.host_dynamic_list_installed packaging.install_and_consume
  PROPERTIES RESOURCE_LOCK build_tree_install)
set_tests_properties(packaging.host_dynamic_list_installed PROPERTIES TIMEOUT 300)
