# runner_generate_entry(<out_var> NAME <name> SOURCES <source>...)
#
# Writes the entry of a package's test executable from the package's sources:
# runner::entry_generator finds the routines the SOURCES define (tests,
# benchmarks, fuzz targets, named by the convention) in the order given and
# writes ${CMAKE_CURRENT_BINARY_DIR}/<name>_entry.cc, which declares them,
# lists them and holds the main. Sets <out_var> to that file's path, a source
# for runner_add_test_executable. A relative source is taken from the calling
# directory.
#
# The entry is written again whenever a source or the tool changes, but the
# file is replaced only when its contents differ, so an edit inside a routine's
# body recompiles nothing else.
function(runner_generate_entry out_var)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "NAME" "SOURCES")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "runner_generate_entry: unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_NAME OR NOT ARG_SOURCES)
    message(FATAL_ERROR "runner_generate_entry: NAME and SOURCES are required")
  endif()
  # The name becomes part of a file name in the build directory.
  if(NOT ARG_NAME MATCHES "^[A-Za-z0-9_.+-]+$")
    message(FATAL_ERROR "runner_generate_entry: NAME must be letters, digits and _.+-, "
                        "got '${ARG_NAME}'")
  endif()
  if(NOT TARGET runner::entry_generator)
    message(FATAL_ERROR "runner_generate_entry: the tool runner::entry_generator is not "
                        "available (it is built for, and installed from, Linux hosts)")
  endif()

  set(sources "")
  foreach(source IN LISTS ARG_SOURCES)
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND sources ${source})
  endforeach()
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_entry.cc)
  add_custom_command(
    OUTPUT ${entry}
    COMMAND $<TARGET_FILE:runner::entry_generator> --output ${entry} ${sources}
    DEPENDS ${sources} runner::entry_generator
    COMMENT "Writing the test entry ${ARG_NAME}_entry.cc"
    VERBATIM)
  set(${out_var} ${entry} PARENT_SCOPE)
endfunction()
