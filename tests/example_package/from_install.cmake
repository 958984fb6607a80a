# The example package built as an outside user builds it: against the runner
# installed to a prefix, on its own, in a clean folder. Three steps, one ctest
# entry each (the builds share the install):
#
#   STEP=install      installs the runner from the build tree RUNNER_BUILD into
#                     WORK/prefix, and checks what an install holds.
#   STEP=link_choice  configures link_choice/ against that prefix: how each
#                     place a sanitizer's flags may be set decides the link.
#   STEP=build        builds EXAMPLE_SOURCE in WORK/VARIANT against that prefix
#                     alone and checks the executable's report (check_report.cmake),
#                     that a failing test still reports, and that ctest lists one
#                     entry per test and benchmark.
#
#   cmake -DSTEP=install -DRUNNER_BUILD=... -DWORK=... -P from_install.cmake
#   cmake -DSTEP=build -DVARIANT=name -DEXAMPLE_SOURCE=... -DWORK=... -DGENERATOR=...
#         -DCOMPILER=... -DBUILD_TYPE=... -DEXPECTED=... [-DFLAGS=...] [-DLAUNCHER=...]
#         [-DOPTIONS=...] [-DRUN_ENTRIES=ON] -P from_install.cmake
#
# COMPILER empty: the compiler the variant needs is not installed, and the
# variant says it is skipped (ctest shows it as skipped, not passed). FLAGS
# (CMAKE_CXX_FLAGS, a sanitizer's) and OPTIONS (more -D settings, separated by
# "|") configure the package as its user would; RUN_ENTRIES runs the ctest
# entries too.
set(prefix ${WORK}/prefix)

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${RUNNER_BUILD} --prefix ${prefix}
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  # Of the runner's headers, the front door alone is installed.
  file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
  list(SORT headers)
  set(front_door runner/deadline.h runner/exit_status.h runner/format.h runner/fuzz.h
                 runner/handles.h runner/registry.h runner/run.h)
  if(NOT headers STREQUAL front_door)
    message(FATAL_ERROR "installed headers: ${headers}; expected: ${front_door}")
  endif()
  # The report tools beside it, and they start.
  foreach(tool bench_diff report_export)
    execute_process(COMMAND ${prefix}/bin/${tool} -h RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status MATCHES "^[0-9]+$" OR status GREATER 2)
      message(FATAL_ERROR "${prefix}/bin/${tool} -h: ${status}")
    endif()
  endforeach()
  return()
elseif(STEP STREQUAL "link_choice")
  # How each place a sanitizer's flags may come from decides the link
  # (link_choice/ checks each case as it is configured; nothing is built).
  file(REMOVE_RECURSE ${WORK}/link_choice)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/link_choice -B ${WORK}/link_choice
                          -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
                          -DROMAN=${EXAMPLE_SOURCE} -DCMAKE_PREFIX_PATH=${prefix}
                          -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "link choices: ${status}\n${output}")
  endif()
  return()
elseif(NOT STEP STREQUAL "build")
  message(FATAL_ERROR "STEP: expected install, link_choice or build, got '${STEP}'")
endif()

if(NOT COMPILER)
  message("example package (${VARIANT}): skipped: ${SKIP_REASON}")
  return()
endif()
if(NOT EXISTS ${prefix}/lib/cmake/runner/runnerConfig.cmake)
  message(FATAL_ERROR "no runner installed in ${prefix} (the install step did not run or failed)")
endif()

set(build ${WORK}/${VARIANT})
file(REMOVE_RECURSE ${build})
string(REPLACE "|" ";" options "${OPTIONS}")
set(launcher "")
if(LAUNCHER)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${EXAMPLE_SOURCE} -B ${build} -G ${GENERATOR}
                        -DCMAKE_CXX_COMPILER=${COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
                        "-DCMAKE_CXX_FLAGS=${FLAGS}" ${launcher} ${options}
                        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "configuring the package (${VARIANT}): ${status}\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "building the package (${VARIANT}): ${status}\n${output}")
endif()

set(EXE ${build}/roman_test)
set(WITHOUT_EXAMPLES OFF)
if(VARIANT STREQUAL "generated_entry")
  set(WITHOUT_EXAMPLES ON)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/check_report.cmake)

# A failing test still reports, and nothing else is said (a sanitizer's
# runtime that complained would write to standard error): the temporary
# directory cannot be made.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${build}/missing ${EXE} -test.run=NumeralFile
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status STREQUAL "1" OR NOT output MATCHES "^--- FAIL: TestNumeralFile \\([0-9.]+s\\)\n.*\nFAIL\n$"
   OR NOT errors STREQUAL "")
  message(FATAL_ERROR "a failing test (${VARIANT}): status ${status}\n--- report:\n${output}"
                      "--- standard error:\n${errors}")
endif()

# One ctest entry per routine that the executable lists, and at least the
# tests and the benchmark that every entry of roman has.
execute_process(COMMAND ${EXE} -test.list=. RESULT_VARIABLE status OUTPUT_VARIABLE listed)
string(REGEX MATCHALL "[^\n]+" listed "${listed}")
set(expected ${listed})
list(TRANSFORM expected PREPEND roman_test.)
list(SORT expected)
set(benchmarks ${listed})
list(FILTER benchmarks INCLUDE REGEX "^Benchmark")
list(LENGTH benchmarks benchmark_count)
list(LENGTH listed listed_count)
math(EXPR test_count "${listed_count} - ${benchmark_count}")
foreach(name TestToRoman TestFromRoman TestRoundTrip TestNumeralFile TestOverline TestSleep
             BenchmarkRoundTrip)
  list(FIND listed ${name} found)
  if(found EQUAL -1)
    message(FATAL_ERROR "roman_test -test.list=. (${VARIANT}) lacks ${name}: ${listed}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N WORKING_DIRECTORY ${build}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" entries "${output}")
list(TRANSFORM entries REPLACE "^Test +#[0-9]+: " "")
list(SORT entries)
if(NOT status STREQUAL "0" OR NOT entries STREQUAL expected)
  message(FATAL_ERROR "ctest -N (${VARIANT}): ${entries}; expected ${expected}\n${output}")
endif()
if(RUN_ENTRIES)
  # Every entry passes but TestOverline, which skips; one label each (examples
  # and fuzz targets run as tests).
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --output-on-failure WORKING_DIRECTORY ${build}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status STREQUAL "0" OR NOT output MATCHES "roman_test.TestOverline \\(Skipped\\)"
     OR NOT output MATCHES "benchmark += [^\n]+\\(${benchmark_count} tests?\\)\ntest += [^\n]+\\(${test_count} tests\\)")
    message(FATAL_ERROR "ctest (${VARIANT}): status ${status}\n${output}")
  endif()
endif()
