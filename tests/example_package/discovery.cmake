# The ctest entries that DISCOVER_TESTS makes, from a stand-in executable (a
# shell script, run through an "emulator", /bin/sh) that lists the names in a
# file beside it: names that are patterns' metacharacters, or that would end
# a quoted argument or expand a variable, give one entry each that runs that
# routine alone; the list is redone only when the executable changes; a
# listing that fails, and an executable not built, are failing entries.
#   cmake -DDISCOVER_SCRIPT=.../runner_discover_tests.cmake -DWORK=... -P discovery.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tree)
set(exe ${WORK}/lister)
file(WRITE ${exe} [[
case "$1" in
  -test.list=.) cat "$(dirname "$0")/names"; exit "$(cat "$(dirname "$0")/status")" ;;
esac
]])
file(WRITE ${WORK}/status 0)
file(WRITE ${WORK}/tree/CTestTestfile.cmake "\
set(RUNNER_DISCOVER_EXECUTABLE [==[${exe}]==])
set(RUNNER_DISCOVER_EMULATOR /bin/sh)
set(RUNNER_DISCOVER_PREFIX p.)
set(RUNNER_DISCOVER_BENCHTIME 1x)
set(RUNNER_DISCOVER_WORKING_DIRECTORY [==[${WORK}]==])
set(RUNNER_DISCOVER_LIST [==[${WORK}/list.cmake]==])
set(RUNNER_DISCOVER_CMAKE [==[${CMAKE_COMMAND}]==])
set(RUNNER_DISCOVER_SETTINGS \"\${CMAKE_CURRENT_LIST_FILE}\")
include([==[${DISCOVER_SCRIPT}]==])
")

# The entries ctest sees, one line each: name, command (after the emulator and
# the executable), label.
function(read_entries out_var)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --show-only=json-v1 WORKING_DIRECTORY ${WORK}/tree
                  RESULT_VARIABLE status OUTPUT_VARIABLE json ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0")
    message(FATAL_ERROR "ctest --show-only: ${status}\n${errors}")
  endif()
  set(entries "")
  string(JSON count LENGTH "${json}" tests)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name GET "${json}" tests ${i} name)
      string(JSON words LENGTH "${json}" tests ${i} command)
      set(line "${name} ::")
      foreach(word RANGE ${words})
        if(word EQUAL words)
          break()
        endif()
        string(JSON word GET "${json}" tests ${i} command ${word})
        if(NOT word STREQUAL "/bin/sh" AND NOT word STREQUAL exe)
          string(APPEND line " ${word}")
        endif()
      endforeach()
      set(label "")
      string(JSON properties ERROR_VARIABLE none LENGTH "${json}" tests ${i} properties)
      if(properties GREATER 0)
        math(EXPR last_property "${properties} - 1")
        foreach(p RANGE ${last_property})
          string(JSON property GET "${json}" tests ${i} properties ${p} name)
          if(property STREQUAL "LABELS")
            string(JSON label GET "${json}" tests ${i} properties ${p} value 0)
          endif()
        endforeach()
      endif()
      string(APPEND line " :: ${label}\n")
      string(APPEND entries "${line}")
    endforeach()
  endif()
  set(${out_var} "${entries}" PARENT_SCOPE)
endfunction()

function(expect_entries what expected)
  read_entries(entries)
  if(NOT entries STREQUAL expected)
    message(FATAL_ERROR "${what}: the entries\n${entries}--- expected:\n${expected}")
  endif()
endfunction()

file(WRITE ${WORK}/names [=[TestPlain
Test.a+b(c)
Test]]x[=[y]==]

Test${CMAKE_COMMAND}\
BenchmarkA/b|c^
]=])
expect_entries("names with metacharacters" [=[p.TestPlain :: -test.run=^TestPlain$ -test.v :: test
p.Test.a+b(c) :: -test.run=^Test\.a\+b\(c\)$ -test.v :: test
p.Test]]x[=[y]==] :: -test.run=^Test\]\]x\[=\[y\]==\]$ -test.v :: test
p.Test${CMAKE_COMMAND}\ :: -test.run=^Test\$\{CMAKE_COMMAND\}\\$ -test.v :: test
p.BenchmarkA/b|c^ :: -test.run=^$ -test.bench=^BenchmarkA\/b\|c\^$ -test.benchtime=1x :: benchmark
]=])

# Kept while the executable is unchanged, redone once it changes.
file(WRITE ${WORK}/names "TestOther\n")
read_entries(entries)
if(NOT entries MATCHES "^p.TestPlain ")
  message(FATAL_ERROR "listed again although the executable did not change:\n${entries}")
endif()
file(TOUCH ${exe})
expect_entries("after the executable changed" "p.TestOther :: -test.run=^TestOther$ -test.v :: test\n")

# A listing that fails, and a missing executable: an entry that fails.
function(expect_run_fails what)
  execute_process(COMMAND ${CMAKE_CTEST_COMMAND} WORKING_DIRECTORY ${WORK}/tree
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(status STREQUAL "0")
    message(FATAL_ERROR "${what}: its entry passed\n${output}")
  endif()
endfunction()
file(WRITE ${WORK}/status 3)
file(TOUCH ${exe})
expect_entries("a failing listing" "p.LISTING_FAILED :: ${CMAKE_COMMAND} -E echo ${exe} -test.list=.: status 3\n :: \n")
expect_run_fails("a failing listing")
file(REMOVE ${exe})
expect_entries("no executable" "p.NOT_BUILT :: :: \n")
expect_run_fails("no executable")
