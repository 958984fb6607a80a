# Fuzzes FUZZ_TARGET for up to 60 s from an empty cache and no stored inputs, and
# checks what the engine reports and keeps; then that the kept input fails
# the buggy program when run as a test, and passes the mended one.
#   FUZZ_TARGET  FuzzPlanted (a wrong result; the default) or FuzzPlantedFault (the
#           same word reads past a heap block: the sanitizer's report)
#   MODE    driver (the stand-in executable; -replay runs the stored inputs)
#           or package (a package executable; -test.run runs them)
#   BUGGY, MENDED   the two programs
#   INPUTS  the folder of stored inputs both read; WORK  scratch space
function(fail what)
  message(FATAL_ERROR "${what}\n--- standard output:\n${out}\n--- standard error:\n${err}")
endfunction()

if(NOT FUZZ_TARGET)
  set(FUZZ_TARGET FuzzPlanted)
endif()
file(REMOVE_RECURSE ${WORK} ${INPUTS}/${FUZZ_TARGET})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${BUGGY} -test.fuzz=^${FUZZ_TARGET}$ -test.fuzzcachedir=${WORK}/cache
                        -test.fuzztime=60s
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1)
  fail("fuzzing the planted bug: expected status 1, got ${status}")
endif()

file(GLOB stored ${INPUTS}/${FUZZ_TARGET}/*)
list(LENGTH stored count)
if(NOT count EQUAL 1)
  fail("expected one stored input in ${INPUTS}/${FUZZ_TARGET}, found ${count}: ${stored}")
endif()
get_filename_component(name ${stored} NAME)
# Minimised to the four bytes that matter: "FUZZ", or "ZZUF", whose swap is it.
file(READ ${stored} bytes HEX)
if(NOT bytes MATCHES "^(46555a5a|5a5a5546)$")
  fail("the stored input ${stored} holds ${bytes}, not the four bytes of the bug")
endif()

set(masked "${out}")
string(REPLACE "${BUGGY}" "PROGRAM" masked "${masked}")
string(REPLACE "${INPUTS}" "INPUTS" masked "${masked}")
string(REPLACE "${name}" "NAME" masked "${masked}")
string(REGEX REPLACE "\\([0-9.]+s\\)" "(T)" masked "${masked}")
string(REGEX REPLACE "[a-z_]+\\.cc:[0-9]+:" "FILE:LINE:" masked "${masked}")
string(REGEX REPLACE "0x(46555a5a|5a5a5546)" "MAGIC" masked "${masked}")
if(FUZZ_TARGET STREQUAL "FuzzPlantedFault")
  # The sanitizer's report, from its first line to its summary.
  string(REGEX REPLACE "\n    ==[0-9]+==ERROR: AddressSanitizer: heap-buffer-overflow .*\n    SUMMARY: AddressSanitizer: heap-buffer-overflow [^\n]*\n"
                       "\n    REPORT\n" masked "${masked}")
  set(message "REPORT")
else()
  set(message "FILE:LINE: SwapBytes twice turned MAGIC into 0x00000000")
endif()
set(expected "--- FAIL: ${FUZZ_TARGET} (T)
    ${message}
    the input is stored in INPUTS/${FUZZ_TARGET}/NAME
    run it alone: PROGRAM -test.run=^${FUZZ_TARGET}$/^NAME$
FAIL
")
if(NOT masked STREQUAL expected)
  fail("the report, masked, differs:\n${masked}\nexpected:\n${expected}")
endif()

if(MODE STREQUAL "driver")
  set(replay -test.fuzz=^${FUZZ_TARGET}$ -replay)
else()
  set(replay -test.run=${FUZZ_TARGET})
endif()
execute_process(COMMAND ${BUGGY} ${replay} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(FUZZ_TARGET STREQUAL "FuzzPlantedFault")
  set(failed_line "ERROR: AddressSanitizer: heap-buffer-overflow")  # the sanitizer ends it
  set(stream "${err}")
else()
  set(failed_line "--- FAIL: ${FUZZ_TARGET}/${name}")
  set(stream "${out}")
endif()
if(NOT status EQUAL 1 OR NOT stream MATCHES "${failed_line}")
  fail("running the stored input: expected ${FUZZ_TARGET}/${name} to fail, status 1 (got ${status})")
endif()
execute_process(COMMAND ${MENDED} ${replay} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("the mended program on the stored input: expected status 0, got ${status}")
endif()
