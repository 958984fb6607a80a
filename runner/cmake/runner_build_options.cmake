# How the runner is built, for the runner's own build only (not installed):
#
#   RUNNER_SANITIZE   address (AddressSanitizer and UndefinedBehaviorSanitizer),
#                     thread (ThreadSanitizer) or empty. A sanitized runner
#                     needs its callers sanitized too, so the flags go to the
#                     directory that includes this file and everything below
#                     it (the project's root includes it first). A sanitized
#                     runner links no static executable and is not installed.
#   RUNNER_LINK_MAP   a link map beside each static executable, which
#                     scripts/order_startup_text.py reads.
#
# Variables read by runner_add_test_executable are documented there
# (RUNNER_PACKAGE_LTO).
include_guard(GLOBAL)

set(RUNNER_SANITIZE "" CACHE STRING
    "address (AddressSanitizer and UndefinedBehaviorSanitizer), thread (ThreadSanitizer), or empty")
set_property(CACHE RUNNER_SANITIZE PROPERTY STRINGS "" address thread)
option(RUNNER_LINK_MAP "Write a link map beside each static executable" OFF)

if(RUNNER_SANITIZE STREQUAL "address" OR RUNNER_SANITIZE STREQUAL "ON")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(RUNNER_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(RUNNER_SANITIZE)
  message(FATAL_ERROR "RUNNER_SANITIZE: expected address, thread or nothing, got ${RUNNER_SANITIZE}")
endif()

# Every function in a section of its own, so that the link can lay out the code
# a run starts with together (runner/cmake/startup_text_order.ld, and a
# package's own part).
if(NOT WIN32 AND NOT RUNNER_SANITIZE)
  add_compile_options(-ffunction-sections)
endif()

# RUNNER_FUZZ_ENGINE: libfuzzer compiles the coverage-guided engine into the
# runner (runner/fuzz/engine_libfuzzer.cc in place of engine_none.cc), with
# coverage instrumentation on everything below the including directory. It
# needs clang and RUNNER_SANITIZE=address; the CMake preset `libfuzzer` sets
# all of it. libFuzzer comes as its library without a main of its own: the
# runner's entry stays the process's main and starts the engine itself.
set(RUNNER_FUZZ_ENGINE "" CACHE STRING "libfuzzer (the coverage-guided engine), or empty")
set_property(CACHE RUNNER_FUZZ_ENGINE PROPERTY STRINGS "" libfuzzer)
if(RUNNER_FUZZ_ENGINE STREQUAL "libfuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT RUNNER_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "RUNNER_FUZZ_ENGINE=libfuzzer needs clang and RUNNER_SANITIZE=address "
                        "(cmake --preset libfuzzer)")
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.fuzzer_no_main-x86_64.a
                  OUTPUT_VARIABLE RUNNER_FUZZ_ENGINE_LIBRARY OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${RUNNER_FUZZ_ENGINE_LIBRARY}" OR NOT EXISTS "${RUNNER_FUZZ_ENGINE_LIBRARY}")
    message(FATAL_ERROR "libFuzzer's library without main was not found beside ${CMAKE_CXX_COMPILER} "
                        "(install libclang-rt-16-dev)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
elseif(RUNNER_FUZZ_ENGINE)
  message(FATAL_ERROR "RUNNER_FUZZ_ENGINE: expected libfuzzer or nothing, got ${RUNNER_FUZZ_ENGINE}")
endif()
