# runner_add_test_executable(NAME name PACKAGE_PATH path SOURCES source...
#                            [GENERATE_ENTRY] [LIBRARIES library...]
#                            [STARTUP_ORDER linker-script] [LINK AUTO|STATIC|DYNAMIC]
#                            [DISCOVER_TESTS [DISCOVER_BENCHTIME benchtime]]
#                            [FUZZ_INPUTS folder])
#
# Makes a package's test executable: SOURCES are the entry (a main that hands
# the runner the package's lists) and the package's own files, PACKAGE_PATH the
# path the benchmark header names. With GENERATE_ENTRY, SOURCES hold no main:
# one is generated from the routines that SOURCES define under the naming
# convention (runner_generated_entry.cmake, beside this file).
#
# Linked with the runner and its replacement of the global allocation
# functions. LINK says how:
#   STATIC   a fully static executable (nothing opened or looked up by name at
#            start-up); only where the runner was built for it (Linux, not
#            sanitized), otherwise an error.
#   DYNAMIC  an ordinary, dynamically linked executable.
#   AUTO     (the default) STATIC where the runner offers it, unless the
#            executable is built with a sanitizer: the sanitizers' runtimes
#            need the dynamic loader, and a static sanitized executable dies as
#            it starts. The flags are looked for wherever a build sets them:
#            CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS (and their _<CONFIG>
#            forms), the directory's and the target's compile and link options,
#            and LIBRARIES (flags, and the usage requirements of targets). The
#            decision is taken when the calling directory has been read, so
#            options that the caller adds to the target afterwards count too.
#
# The package's own files are optimised whole at link time where CMake's
# CheckIPOSupported says the compiler and linker can (clang needs an LTO-capable
# linker); never in sanitized builds, and never when RUNNER_PACKAGE_LTO is OFF.
#
# A static executable's text starts with the runner's code that a short run
# executes, in the order it runs (startup_text_order.ld, beside this file).
# STARTUP_ORDER names a linker script of the same form for the package's own
# code (written by the runner's scripts/order_startup_text.py as its package
# part; a path relative to the calling directory); other builds ignore it.
#
# DISCOVER_TESTS makes one ctest entry per test and per benchmark, named
# `name.Routine` and labelled `test` or `benchmark`. They are found when ctest
# runs (the executable is listed with -test.list=.; the list is kept until the
# executable changes), so a routine added to the package needs no new
# configure. A routine whose name starts with "Benchmark" is a benchmark, run
# alone with -test.run=^$ -test.bench=^Routine$ -test.benchtime=DISCOVER_BENCHTIME
# (1x by default: the entry checks that it runs, not how fast); every other
# one is run with -test.run=^Routine$ -test.v, and one that skips shows as
# skipped. A cross build lists and runs the executable through
# CMAKE_CROSSCOMPILING_EMULATOR; without one it makes no entries.
#
# The package path is written into a source of its own, made here, which
# records it during static initialisation: the path is a fact of the build (the
# same sources are built under more than one path), and stated once, beside the
# executable's name, no entry can disagree with it or leave it out.
#
# FUZZ_INPUTS is the folder of the package's stored fuzz inputs, one folder per
# fuzz target under it (default: fuzz_inputs in the calling directory; a
# relative path is taken from there). It is recorded beside the package path.
# Beside this file, installed or in the source tree, lie the link script of the
# static executables, the generated entry's module and the discovery script.
# (A global property: the runner's own build includes this file in its folder,
# and a package calls the function from others.)
set_property(GLOBAL PROPERTY RUNNER_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(runner_add_test_executable)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "GENERATE_ENTRY;DISCOVER_TESTS"
                        "NAME;PACKAGE_PATH;STARTUP_ORDER;LINK;DISCOVER_BENCHTIME;FUZZ_INPUTS"
                        "SOURCES;LIBRARIES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "runner_add_test_executable: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "runner_add_test_executable: NAME and SOURCES are required")
  endif()
  # Written into a C++ string literal: only the characters a path is made of.
  if(NOT ARG_PACKAGE_PATH MATCHES "^[A-Za-z0-9._~+/-]+$")
    message(FATAL_ERROR "runner_add_test_executable(${ARG_NAME}): PACKAGE_PATH must be a "
                        "non-empty path of letters, digits and ._~+/-, got '${ARG_PACKAGE_PATH}'")
  endif()
  if(NOT DEFINED ARG_LINK)
    set(ARG_LINK AUTO)
  elseif(NOT ARG_LINK MATCHES "^(AUTO|STATIC|DYNAMIC)$")
    message(FATAL_ERROR "runner_add_test_executable(${ARG_NAME}): LINK must be AUTO, STATIC "
                        "or DYNAMIC, got '${ARG_LINK}'")
  endif()
  if(ARG_LINK STREQUAL "STATIC" AND NOT TARGET runner::static_executable)
    message(FATAL_ERROR "runner_add_test_executable(${ARG_NAME}): LINK STATIC, but this runner "
                        "was not built to link static executables (a sanitized or Windows build)")
  endif()
  if(DEFINED ARG_DISCOVER_BENCHTIME AND NOT ARG_DISCOVER_TESTS)
    message(FATAL_ERROR "runner_add_test_executable(${ARG_NAME}): DISCOVER_BENCHTIME needs DISCOVER_TESTS")
  endif()
  get_property(runner_cmake_dir GLOBAL PROPERTY RUNNER_CMAKE_DIR)

  if(NOT ARG_FUZZ_INPUTS)
    set(ARG_FUZZ_INPUTS fuzz_inputs)
  endif()
  get_filename_component(fuzz_inputs ${ARG_FUZZ_INPUTS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  # Written into a raw string literal: anything but its closing sequence.
  if(fuzz_inputs MATCHES "\\)runner\"")
    message(FATAL_ERROR "runner_add_test_executable(${ARG_NAME}): FUZZ_INPUTS may not hold ')runner\"'")
  endif()

  set(record ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_package_path.cc)
  file(CONFIGURE OUTPUT ${record} CONTENT [[
// Made by runner_add_test_executable: the package path of @ARG_NAME@.
#include "runner/registry.h"

namespace {
const runner::PackagePathRecord package_path("@ARG_PACKAGE_PATH@");
const runner::FuzzInputsRecord fuzz_inputs(R"runner(@fuzz_inputs@)runner");
}  // namespace
]] @ONLY)

  set(entry "")
  if(ARG_GENERATE_ENTRY)
    include(${runner_cmake_dir}/runner_generated_entry.cmake)
    runner_generate_entry(entry NAME ${ARG_NAME} SOURCES ${ARG_SOURCES})
  endif()

  add_executable(${ARG_NAME} ${ARG_SOURCES} ${entry} ${record})
  # The allocation functions must reach the final link although nothing names
  # them, so they come as objects, not from the archive.
  target_link_libraries(${ARG_NAME} PRIVATE runner::runner runner::alloc_hooks ${ARG_LIBRARIES})
  set_target_properties(${ARG_NAME} PROPERTIES RUNNER_LINK ${ARG_LINK} RUNNER_STARTUP_ORDER "")
  # Read where the function is called: a caller may set it around the call
  # alone, and the link is decided when the directory ends.
  if(DEFINED RUNNER_PACKAGE_LTO AND NOT RUNNER_PACKAGE_LTO)
    set_property(TARGET ${ARG_NAME} PROPERTY RUNNER_PACKAGE_LTO OFF)
  else()
    set_property(TARGET ${ARG_NAME} PROPERTY RUNNER_PACKAGE_LTO ON)
  endif()
  if(ARG_STARTUP_ORDER)
    get_filename_component(order ${ARG_STARTUP_ORDER} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(TARGET ${ARG_NAME} PROPERTY RUNNER_STARTUP_ORDER ${order})
  endif()
  # How it is linked depends on flags the caller may still add to the target.
  # (EVAL: a deferred call's arguments are otherwise read when it runs.)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _runner_link_test_executable [==[${ARG_NAME}]==])")

  if(ARG_DISCOVER_TESTS)
    if(NOT DEFINED ARG_DISCOVER_BENCHTIME)
      set(ARG_DISCOVER_BENCHTIME 1x)
    endif()
    _runner_discover_tests(${ARG_NAME} ${ARG_DISCOVER_BENCHTIME})
  endif()
endfunction()

# Whether target is built with a sanitizer, from every place that its compile
# and link flags come from (see LINK AUTO above).
function(_runner_uses_sanitizer target out_var)
  set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
  set(configs ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
  foreach(config IN LISTS configs)
    string(TOUPPER ${config} config)
    string(APPEND flags " ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_EXE_LINKER_FLAGS_${config}}")
  endforeach()
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_property(options DIRECTORY PROPERTY ${property})
    string(APPEND flags " ${options}")
    get_property(options TARGET ${target} PROPERTY ${property})
    string(APPEND flags " ${options}")
  endforeach()
  # What the target links: flags given as libraries, and the usage
  # requirements of the targets it names (and of those they name).
  get_property(pending TARGET ${target} PROPERTY LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(TARGET ${item})
      foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
        get_property(options TARGET ${item} PROPERTY ${property})
        string(APPEND flags " ${options}")
      endforeach()
      get_property(libraries TARGET ${item} PROPERTY INTERFACE_LINK_LIBRARIES)
      list(APPEND pending ${libraries})
    else()
      string(APPEND flags " ${item}")
    endif()
  endwhile()
  # -fsanitize=..., not -fno-sanitize=... nor -fsanitize-recover=...
  if(flags MATCHES "(^|[^A-Za-z0-9_-])-fsanitize=")
    set(${out_var} TRUE PARENT_SCOPE)
  else()
    set(${out_var} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Called once the directory that made the test executable has been read.
function(_runner_link_test_executable target)
  get_property(link TARGET ${target} PROPERTY RUNNER_LINK)
  _runner_uses_sanitizer(${target} sanitized)
  set(static FALSE)
  if(link STREQUAL "STATIC")
    set(static TRUE)
  elseif(link STREQUAL "AUTO" AND TARGET runner::static_executable AND NOT sanitized)
    set(static TRUE)
  endif()

  get_property(runner_cmake_dir GLOBAL PROPERTY RUNNER_CMAKE_DIR)
  if(static)
    target_link_libraries(${target} PRIVATE runner::static_executable)
    # Its link script is an input of the link, which a change must redo.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${runner_cmake_dir}/startup_text_order.ld)
    get_property(order TARGET ${target} PROPERTY RUNNER_STARTUP_ORDER)
    if(order)
      target_link_options(${target} PRIVATE "LINKER:-T,${order}")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
    endif()
  endif()

  # A package keeps a routine in a file of its own so that fixtures can swap it,
  # yet a compiler that saw the package whole would inline it into its callers;
  # link-time optimisation of the package's files restores that. The runner's
  # objects are not part of it: operator new must stay out of line. A sanitized
  # build is checked file by file, and its timings mean nothing.
  get_property(package_lto TARGET ${target} PROPERTY RUNNER_PACKAGE_LTO)
  if(sanitized OR NOT package_lto)
    return()
  endif()
  # Asked once per build tree: the answer depends on the compiler and the
  # linker alone (clang without an LTO-capable linker says no).
  if(NOT DEFINED RUNNER_IPO_SUPPORTED)
    include(CheckIPOSupported)
    check_ipo_supported(RESULT supported OUTPUT why LANGUAGES CXX)
    if(NOT supported)
      message(STATUS "runner: no link-time optimisation with this compiler and linker: ${why}")
    endif()
    set(RUNNER_IPO_SUPPORTED ${supported} CACHE INTERNAL "Whether the package's files can be optimised at link time")
  endif()
  if(RUNNER_IPO_SUPPORTED)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()

# Makes ctest read, as it starts, a script that lists the executable and adds
# an entry per routine (runner_discover_tests.cmake, beside this file).
function(_runner_discover_tests target benchtime)
  if(NOT benchtime MATCHES "^[0-9]+(\\.[0-9]+)?(x|ns|us|ms|s|m|h)$")
    message(FATAL_ERROR "runner_add_test_executable(${target}): DISCOVER_BENCHTIME must be a "
                        "count (100x) or a duration (10ms), got '${benchtime}'")
  endif()
  set(emulator "")
  if(CMAKE_CROSSCOMPILING)
    get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
    if(NOT emulator)
      message(STATUS "runner: ${target} is built for another system and no "
                     "CMAKE_CROSSCOMPILING_EMULATOR runs it here: no ctest entries for its routines")
      return()
    endif()
  endif()
  get_property(runner_cmake_dir GLOBAL PROPERTY RUNNER_CMAKE_DIR)
  # One settings file per configuration (multi-configuration generators build
  # each in a folder of its own); the file that ctest includes picks the one
  # for the configuration it runs.
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target}_discover)
  file(GENERATE OUTPUT ${base}-$<CONFIG>.cmake CONTENT "\
set(RUNNER_DISCOVER_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(RUNNER_DISCOVER_EMULATOR [==[${emulator}]==])
set(RUNNER_DISCOVER_PREFIX [==[${target}.]==])
set(RUNNER_DISCOVER_BENCHTIME [==[${benchtime}]==])
set(RUNNER_DISCOVER_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(RUNNER_DISCOVER_LIST [==[${base}_list-$<CONFIG>.cmake]==])
set(RUNNER_DISCOVER_CMAKE [==[${CMAKE_COMMAND}]==])
set(RUNNER_DISCOVER_SETTINGS \"\${CMAKE_CURRENT_LIST_FILE}\")
include([==[${runner_cmake_dir}/runner_discover_tests.cmake]==])
")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(config "\${CTEST_CONFIGURATION_TYPE}")
  else()
    set(config "${CMAKE_BUILD_TYPE}")
  endif()
  file(WRITE ${base}.cmake "\
set(runner_discover_settings [==[${base}-]==])
string(APPEND runner_discover_settings \"${config}.cmake\")
if(EXISTS \"\${runner_discover_settings}\")
  include(\"\${runner_discover_settings}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}.cmake)
endfunction()
