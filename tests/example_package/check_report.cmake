# Runs roman's test executable EXE twice and compares the status of each run
# and the two reports, one after the other, with EXPECTED, where durations, the
# processor's name, the time per iteration and every figure per second (the
# throughput column, MB/s, and any of a routine's own, such as items/s) are
# masked. The memory columns are not: they show that the allocation hooks
# were linked in.
#
# The first run is the serial tests in verbose mode: a line per test and per
# child, the log and the skip, then the examples. The second runs every test,
# the parallel ones included, in normal mode, then a one-iteration benchmark
# pass. Passing tests print nothing there, so the order in which parallel
# tests end, which varies from run to run, cannot show in a report compared
# byte for byte.
#   cmake -DEXE=... -DEXPECTED=... [-DWITHOUT_EXAMPLES=ON] -P check_report.cmake
set(report "")
function(run_and_append)
  execute_process(COMMAND ${EXE} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status STREQUAL "0" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${EXE} ${ARGN}: status ${status}\n--- report:\n${output}"
                        "--- standard error:\n${errors}")
  endif()
  set(report "${report}${output}" PARENT_SCOPE)
endfunction()
run_and_append(-test.v "-test.run=ToRoman|FromRoman|NumeralFile|Overline")
run_and_append(-test.bench=. -test.benchtime=1x -test.cpu=1 -test.benchmem)

string(REGEX REPLACE "\\([0-9.]+s\\)" "(T)" report "${report}")
string(REGEX REPLACE "\ncpu: [^\n]*" "\ncpu: CPU" report "${report}")
string(REGEX REPLACE "[ \t]+[0-9.]+ ns/op" " T ns/op" report "${report}")
string(REGEX REPLACE "[ \t]+[0-9.e+-]+ ([^ \t\n]+/s)" " R \\1" report "${report}")
file(READ ${EXPECTED} expected)
# A generated entry lists no examples (they need their expected output stated
# in an entry), so their lines are not in its report.
if(WITHOUT_EXAMPLES)
  string(REGEX REPLACE "(=== RUN   |--- [A-Z]+: )Example[^\n]*\n" "" expected "${expected}")
endif()
if(NOT report STREQUAL expected)
  message(FATAL_ERROR "${EXE}: the reports (masked):\n${report}--- expected:\n${expected}")
endif()
