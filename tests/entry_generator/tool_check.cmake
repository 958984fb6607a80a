# The generator as the build runs it: the entry written, left alone when
# unchanged, rewritten when a routine is added, and refusals with their status,
# their place and no entry written.
#   cmake -DTOOL=runner_entry_generator -DWORK=dir -P tool_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(entry ${WORK}/entry.cc)

function(generate want_status)
  execute_process(COMMAND ${TOOL} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status STREQUAL want_status)
    message(FATAL_ERROR "${TOOL} ${ARGN}: status ${status}, want ${want_status}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_contains text part)
  string(FIND "${text}" "${part}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected '${part}' in:\n${text}")
  endif()
endfunction()

file(WRITE ${WORK}/a.cc "namespace p {\nvoid TestA(runner::TestHandle& t) {}\n}\n")
generate(0 --output ${entry} ${WORK}/a.cc)
file(READ ${entry} text)
expect_contains("${text}" "{\"TestA\", p::TestA},")

# Unchanged contents: the file keeps its old time, so nothing is rebuilt.
execute_process(COMMAND touch -d @1000000000 ${entry} COMMAND_ERROR_IS_FATAL ANY)
generate(0 --output ${entry} ${WORK}/a.cc)
file(TIMESTAMP ${entry} time "%Y" UTC)
if(NOT time STREQUAL "2001")
  message(FATAL_ERROR "an unchanged entry was written again")
endif()

file(APPEND ${WORK}/a.cc "void BenchmarkB(runner::BenchmarkHandle& b) {}\n")
generate(0 --output ${entry} ${WORK}/a.cc)
file(READ ${entry} text)
expect_contains("${text}" "{\"BenchmarkB\", ::BenchmarkB},")
generate(0 --list ${WORK}/a.cc)
if(NOT out STREQUAL "TestA\nBenchmarkB\n")
  message(FATAL_ERROR "--list printed:\n${out}")
endif()

# A routine another file cannot call: its place and why, status 1, and the old
# entry stays as it was.
file(WRITE ${WORK}/b.cc "\nstatic void TestC(runner::TestHandle& t) {}\n")
generate(1 --output ${entry} ${WORK}/a.cc ${WORK}/b.cc)
expect_contains("${err}" "${WORK}/b.cc:2: TestC is static: another file cannot call it")
file(READ ${entry} after)
if(NOT after STREQUAL text)
  message(FATAL_ERROR "a refused run changed the entry")
endif()

generate(1 --list ${WORK}/missing.cc)
expect_contains("${err}" "open ${WORK}/missing.cc: No such file or directory")
generate(2 ${WORK}/a.cc)
generate(2 --list)
generate(2 --bogus --list ${WORK}/a.cc)
