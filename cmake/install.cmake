# SPDX-License-Identifier: Apache-2.0
# Install rules, pkg-config file and CMake package for firmware builds.
include(CMakePackageConfigHelpers)

install(TARGETS ipmi_redis EXPORT ipmi_redisTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/ipmi_redis.h include/ipmi_redis_host.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT ipmi_redisTargets NAMESPACE ipmi_redis::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ipmi_redis)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ipmi_redisConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ipmi_redisConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ipmi_redis
  PATH_VARS IPMI_REDIS_HOST_DYNAMIC_LIST)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ipmi_redisConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ipmi_redisConfig.cmake
  ${PROJECT_BINARY_DIR}/ipmi_redisConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ipmi_redis)

# The pkg-config file names the prefix the library is really installed to,
# also with `cmake --install --prefix`: it is filled in twice, once now with
# everything but the prefix, and once at install time with the prefix.
foreach(kind LIBDIR INCLUDEDIR DATADIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(IPMI_REDIS_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(IPMI_REDIS_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(IPMI_REDIS_PC_PREFIX "@IPMI_REDIS_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/ipmi_redis.pc.in ${PROJECT_BINARY_DIR}/ipmi_redis.pc.in @ONLY)
install(CODE "
  set(IPMI_REDIS_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/ipmi_redis.pc.in\"
    \"${PROJECT_BINARY_DIR}/pkgconfig/ipmi_redis.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/ipmi_redis.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
