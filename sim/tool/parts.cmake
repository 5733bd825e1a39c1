# SPDX-License-Identifier: Apache-2.0
# One part of ipmi-redis-sim: a static library of the .cpp files of one
# folder below sim/tool/, whose headers the parts that link it include by
# part and name ("views/event_log.h"), so that an include says which part
# it reaches. The fuzz build makes its own instrumented copies of some parts with
# the same function (fuzz/CMakeLists.txt).
function(ipmi_redis_simtool_part target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${IPMI_REDIS_SIMTOOL_DIR}/${folder}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${IPMI_REDIS_SIMTOOL_DIR})
endfunction()
set(IPMI_REDIS_SIMTOOL_DIR ${CMAKE_CURRENT_LIST_DIR})
