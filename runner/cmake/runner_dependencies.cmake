# How the runner's dependencies are found, for the runner's own build and for a
# package built against an installed runner: RE2, utf8proc, {fmt} and what
# crash reports read debug information with (libdw; DbgHelp on Windows), each
# as an imported target runner_deps::NAME (re2, utf8proc, fmt, dw).
#
#   runner_find_dependencies([ARCHIVES])
#
# ARCHIVES links the archives that Debian ships (libdw with the libraries it
# reads compressed debug information with) and {fmt} header-only, as a fully
# static executable needs; without it, whatever the toolchain finds first.
function(runner_find_dependencies)
  cmake_parse_arguments(PARSE_ARGV 0 RUNNER_DEPS "ARCHIVES" "" "")
  if(TARGET runner_deps::re2)
    return()
  endif()
  find_package(Threads REQUIRED)
  find_package(fmt REQUIRED)
  find_path(RE2_INCLUDE_DIR re2/re2.h REQUIRED)
  find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
  if(RUNNER_DEPS_ARCHIVES)
    # Cached under names of their own: a tree configured before keeps no shared
    # library in their place.
    find_library(RE2_ARCHIVE NAMES libre2.a REQUIRED)
    find_library(UTF8PROC_ARCHIVE NAMES libutf8proc.a REQUIRED)
    set(re2 ${RE2_ARCHIVE})
    set(utf8proc ${UTF8PROC_ARCHIVE})
    set(fmt fmt::fmt-header-only)
  else()
    find_library(RE2_LIBRARY re2 REQUIRED)
    find_library(UTF8PROC_LIBRARY utf8proc REQUIRED)
    set(re2 ${RE2_LIBRARY})
    set(utf8proc ${UTF8PROC_LIBRARY})
    set(fmt fmt::fmt)
  endif()
  if(WIN32)
    set(dw dbghelp)
  elseif(RUNNER_DEPS_ARCHIVES)
    set(dw "")
    foreach(lib dw elf z lzma bz2)
      find_library(${lib}_ARCHIVE NAMES lib${lib}.a REQUIRED)
      list(APPEND dw ${${lib}_ARCHIVE})
    endforeach()
  else()
    find_library(DW_LIBRARY dw REQUIRED)
    set(dw ${DW_LIBRARY})
  endif()

  add_library(runner_deps::re2 INTERFACE IMPORTED)
  target_include_directories(runner_deps::re2 INTERFACE ${RE2_INCLUDE_DIR})
  target_link_libraries(runner_deps::re2 INTERFACE ${re2} Threads::Threads)
  add_library(runner_deps::utf8proc INTERFACE IMPORTED)
  target_include_directories(runner_deps::utf8proc INTERFACE ${UTF8PROC_INCLUDE_DIR})
  target_link_libraries(runner_deps::utf8proc INTERFACE ${utf8proc})
  if(WIN32)  # the archive's header must not ask for a DLL
    target_compile_definitions(runner_deps::utf8proc INTERFACE UTF8PROC_STATIC)
  endif()
  add_library(runner_deps::fmt INTERFACE IMPORTED)
  target_link_libraries(runner_deps::fmt INTERFACE ${fmt})
  add_library(runner_deps::dw INTERFACE IMPORTED)
  target_link_libraries(runner_deps::dw INTERFACE ${dw})
endfunction()
