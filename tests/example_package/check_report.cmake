# Runs roman's test executable EXE with the tests and a one-iteration benchmark
# pass, and compares its status and report with EXPECTED, where durations, the
# processor's name and the time per iteration are masked. The memory columns
# are not: they show that the allocation hooks were linked in.
#   cmake -DEXE=... -DEXPECTED=... -P check_report.cmake
execute_process(COMMAND ${EXE} -test.v -test.bench=. -test.benchtime=1x -test.cpu=1
                        -test.benchmem
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
string(REGEX REPLACE "\\([0-9.]+s\\)" "(T)" report "${report}")
string(REGEX REPLACE "\ncpu: [^\n]*" "\ncpu: CPU" report "${report}")
string(REGEX REPLACE "[ \t]+[0-9.]+ ns/op" " T ns/op" report "${report}")
file(READ ${EXPECTED} expected)
if(NOT status STREQUAL "0" OR NOT report STREQUAL expected OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${EXE}: status ${status}\n--- report (masked):\n${report}"
                      "--- expected:\n${expected}--- standard error:\n${errors}")
endif()
