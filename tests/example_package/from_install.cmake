# Installs the runner from the build tree RUNNER_BUILD into WORK/prefix, builds
# the example package EXAMPLE_SOURCE on its own in a clean WORK/build against
# that prefix alone, and checks its report (check_report.cmake).
#   cmake -DRUNNER_BUILD=... -DEXAMPLE_SOURCE=... -DWORK=... -DGENERATOR=...
#         -DCOMPILER=... -DBUILD_TYPE=... -DEXPECTED=... -P from_install.cmake
file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${RUNNER_BUILD} --prefix ${prefix}
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

# Of the runner's headers, the front door alone is installed.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
list(SORT headers)
set(front_door runner/deadline.h runner/exit_status.h runner/format.h runner/fuzz.h runner/handles.h
               runner/registry.h runner/run.h)
if(NOT headers STREQUAL front_door)
  message(FATAL_ERROR "installed headers: ${headers}; expected: ${front_door}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${EXAMPLE_SOURCE} -B ${WORK}/build -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
                        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
set(EXE ${WORK}/build/roman_test)
include(${CMAKE_CURRENT_LIST_DIR}/check_report.cmake)
