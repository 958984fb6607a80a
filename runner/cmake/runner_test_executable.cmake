# runner_add_test_executable(NAME name PACKAGE_PATH path SOURCES source...
#                            [LIBRARIES library...] [STARTUP_ORDER linker-script]
#                            [FUZZ_INPUTS folder])
#
# Makes a package's test executable: SOURCES are the entry (a main that hands
# the runner the package's lists) and the package's own files, PACKAGE_PATH the
# path the benchmark header names. Linked with the runner, its replacement of
# the global allocation functions and, where the runner was built for it, as a
# fully static executable; the package's own files are optimised whole at link
# time (set RUNNER_PACKAGE_LTO to OFF to leave that out, as sanitizer builds do).
#
# A static executable's text starts with the runner's code that a short run
# executes, in the order it runs (startup_text_order.ld, beside this file).
# STARTUP_ORDER names a linker script of the same form for the package's own
# code (written by the runner's scripts/order_startup_text.py as its package
# part; a path relative to the calling directory); other builds ignore it.
#
# The package path is written into a source of its own, made here, which
# records it during static initialisation: the path is a fact of the build (the
# same sources are built under more than one path), and stated once, beside the
# executable's name, no entry can disagree with it or leave it out.
#
# FUZZ_INPUTS is the folder of the package's stored fuzz inputs, one folder per
# fuzz target under it (default: testdata/fuzz in the calling directory; a
# relative path is taken from there). It is recorded beside the package path.
# Beside this file, installed or in the source tree, lies the link script of
# the static executables.
# (A global property: the runner's own build includes this file in its folder,
# and a package calls the function from others.)
set_property(GLOBAL PROPERTY RUNNER_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(runner_add_test_executable)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "NAME;PACKAGE_PATH;STARTUP_ORDER;FUZZ_INPUTS" "SOURCES;LIBRARIES")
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

  if(NOT ARG_FUZZ_INPUTS)
    set(ARG_FUZZ_INPUTS testdata/fuzz)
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

  add_executable(${ARG_NAME} ${ARG_SOURCES} ${record})
  # The allocation functions must reach the final link although nothing names
  # them, so they come as objects, not from the archive.
  target_link_libraries(${ARG_NAME} PRIVATE runner::runner runner::alloc_hooks ${ARG_LIBRARIES})
  if(TARGET runner::static_executable)
    target_link_libraries(${ARG_NAME} PRIVATE runner::static_executable)
    # Its link script is an input of the link, which a change must redo.
    get_property(runner_cmake_dir GLOBAL PROPERTY RUNNER_CMAKE_DIR)
    set_property(TARGET ${ARG_NAME} APPEND PROPERTY LINK_DEPENDS
                 ${runner_cmake_dir}/startup_text_order.ld)
    if(ARG_STARTUP_ORDER)
      get_filename_component(order ${ARG_STARTUP_ORDER} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      target_link_options(${ARG_NAME} PRIVATE "LINKER:-T,${order}")
      set_property(TARGET ${ARG_NAME} APPEND PROPERTY LINK_DEPENDS ${order})
    endif()
  endif()
  # A package keeps a routine in a file of its own so that fixtures can swap it,
  # yet a compiler that saw the package whole would inline it into its callers;
  # link-time optimisation of the package's files restores that. The runner's
  # objects are not part of it: operator new must stay out of line.
  if(NOT DEFINED RUNNER_PACKAGE_LTO OR RUNNER_PACKAGE_LTO)
    set_property(TARGET ${ARG_NAME} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()
