# Fuzzes a target that holds (FUZZ_TARGET, default FuzzRoundTrip) of PROGRAM for
# TIME (default 20s) from a fresh cache in WORK: it must find nothing.
if(NOT FUZZ_TARGET)
  set(FUZZ_TARGET FuzzRoundTrip)
endif()
if(NOT TIME)
  set(TIME 20s)
endif()
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${PROGRAM} -test.fuzz=^${FUZZ_TARGET}$ -test.fuzzcachedir=${WORK}/cache
                        -test.fuzztime=${TIME}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "^--- PASS: ${FUZZ_TARGET} \\([0-9.]+s\\)\nPASS\n$")
  message(FATAL_ERROR "fuzzing ${FUZZ_TARGET} for ${TIME}: expected a pass, got status ${status}\n"
                      "--- standard output:\n${out}\n--- standard error:\n${err}")
endif()
