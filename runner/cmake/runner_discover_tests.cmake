# Read by ctest as it starts (a TEST_INCLUDE_FILES script that
# runner_add_test_executable(... DISCOVER_TESTS) sets up): lists the test
# executable and adds one entry per routine. Set by the including file:
#
#   RUNNER_DISCOVER_EXECUTABLE         the test executable
#   RUNNER_DISCOVER_EMULATOR           what runs it (a cross build), or empty
#   RUNNER_DISCOVER_PREFIX             the entries' names start with it
#   RUNNER_DISCOVER_BENCHTIME          -test.benchtime of the benchmarks' entries
#   RUNNER_DISCOVER_WORKING_DIRECTORY  where the listing and the entries run
#   RUNNER_DISCOVER_LIST               the entries, kept until the executable changes
#   RUNNER_DISCOVER_CMAKE              cmake, for the entry that reports a failed listing
#   RUNNER_DISCOVER_SETTINGS           the including file (a newer one redoes the list)
#
# Names come from the executable and are written into a script: each is
# quoted as a bracket argument that it cannot close, and escaped where it
# becomes a pattern, so no name can change what an entry runs.

# text as a bracket argument with enough "=" that text cannot end it.
function(_runner_discover_quote out_var text)
  set(equals "")
  while(text MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out_var} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

# The quoted words of an add_test command line: the emulator, the executable
# and the arguments after out_var. (Taken one by one, not as a list: a "[" in a
# name would keep a list from being cut at ";".)
function(_runner_discover_command out_var)
  set(words "")
  foreach(word IN LISTS RUNNER_DISCOVER_EMULATOR ITEMS "${RUNNER_DISCOVER_EXECUTABLE}")
    _runner_discover_quote(word "${word}")
    string(APPEND words " ${word}")
  endforeach()
  set(i 1)
  while(i LESS ARGC)
    _runner_discover_quote(word "${ARGV${i}}")
    string(APPEND words " ${word}")
    math(EXPR i "${i} + 1")
  endwhile()
  set(${out_var} "${words}" PARENT_SCOPE)
endfunction()

function(_runner_discover)
  if(NOT EXISTS "${RUNNER_DISCOVER_EXECUTABLE}")
    # Not built yet: an entry that fails and names what is missing.
    _runner_discover_quote(name "${RUNNER_DISCOVER_PREFIX}NOT_BUILT")
    _runner_discover_command(command)
    file(WRITE "${RUNNER_DISCOVER_LIST}.tmp" "add_test(${name}${command})\n")
    include("${RUNNER_DISCOVER_LIST}.tmp")
    file(REMOVE "${RUNNER_DISCOVER_LIST}.tmp")
    return()
  endif()
  if(EXISTS "${RUNNER_DISCOVER_LIST}" AND NOT "${RUNNER_DISCOVER_EXECUTABLE}" IS_NEWER_THAN "${RUNNER_DISCOVER_LIST}"
     AND NOT "${RUNNER_DISCOVER_SETTINGS}" IS_NEWER_THAN "${RUNNER_DISCOVER_LIST}")
    include("${RUNNER_DISCOVER_LIST}")
    return()
  endif()

  execute_process(COMMAND ${RUNNER_DISCOVER_EMULATOR} "${RUNNER_DISCOVER_EXECUTABLE}" -test.list=.
                  WORKING_DIRECTORY "${RUNNER_DISCOVER_WORKING_DIRECTORY}" TIMEOUT 120
                  RESULT_VARIABLE status OUTPUT_VARIABLE names ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0")
    # Not kept: a listing that timed out on a busy machine is tried again next
    # time. The entry fails and says why, so the failure is not lost.
    _runner_discover_quote(name "${RUNNER_DISCOVER_PREFIX}LISTING_FAILED")
    _runner_discover_quote(cmake "${RUNNER_DISCOVER_CMAKE}")
    _runner_discover_quote(why "${RUNNER_DISCOVER_EXECUTABLE} -test.list=.: status ${status}\n${errors}")
    file(WRITE "${RUNNER_DISCOVER_LIST}.tmp" "add_test(${name} ${cmake} -E echo ${why})\n"
                                             "set_tests_properties(${name} PROPERTIES WILL_FAIL TRUE)\n")
    include("${RUNNER_DISCOVER_LIST}.tmp")
    file(REMOVE "${RUNNER_DISCOVER_LIST}.tmp")
    return()
  endif()

  _runner_discover_quote(directory "${RUNNER_DISCOVER_WORKING_DIRECTORY}")
  set(script "")
  string(REPLACE "\r" "" names "${names}")
  # Line by line, not as a list: a name may hold ";" or brackets.
  while(NOT names STREQUAL "")
    string(FIND "${names}" "\n" end)
    if(end EQUAL -1)
      set(routine "${names}")
      set(names "")
    else()
      string(SUBSTRING "${names}" 0 ${end} routine)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${names}" ${end} -1 names)
    endif()
    if(routine STREQUAL "")
      continue()
    endif()
    # The name as an anchored pattern of the runner (RE2; a "/" would cut
    # the pattern into levels unless escaped).
    string(REGEX REPLACE "([][\\\\.*+?^$(){}|/])" "\\\\\\1" pattern "${routine}")
    _runner_discover_quote(name "${RUNNER_DISCOVER_PREFIX}${routine}")
    if(routine MATCHES "^Benchmark")
      _runner_discover_command(command "-test.run=^$" "-test.bench=^${pattern}$"
                               "-test.benchtime=${RUNNER_DISCOVER_BENCHTIME}")
      set(label benchmark)
      set(skip "")
    else()
      _runner_discover_command(command "-test.run=^${pattern}$" -test.v)
      set(label test)
      # The verbose report's own line for the test (its children's are indented).
      string(REGEX REPLACE "([][\\\\^$.|()*+?])" "\\\\\\1" own "${routine}")
      # (The newline in a class: a bracket argument drops a leading one.)
      _runner_discover_quote(skip "[\n]--- SKIP: ${own} \\(")
      set(skip " SKIP_REGULAR_EXPRESSION ${skip}")
    endif()
    string(APPEND script "add_test(${name}${command})\n"
                         "set_tests_properties(${name} PROPERTIES LABELS ${label} WORKING_DIRECTORY ${directory}${skip})\n")
  endwhile()
  file(WRITE "${RUNNER_DISCOVER_LIST}" "${script}")
  include("${RUNNER_DISCOVER_LIST}")
endfunction()

_runner_discover()
