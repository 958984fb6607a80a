# How the runner's dependencies are found, for the runner's own build and for a
# package built against an installed runner: RE2, utf8proc, {fmt} and what
# crash reports read debug information with (libdw; DbgHelp on Windows), each
# as an imported target runner_deps::NAME (re2, utf8proc, fmt, dw).
#
#   runner_find_dependencies([ARCHIVES] [GLOBAL] [MISSING_VARIABLE var])
#
# ARCHIVES links the archives that Debian ships (libdw with the libraries it
# reads compressed debug information with) and {fmt} header-only, as a fully
# static executable needs; without it, whatever the toolchain finds first.
# GLOBAL makes the targets (and those of Threads and {fmt}) visible in every
# directory of the build, as the runner's own build needs. With
# MISSING_VARIABLE, a library that is not found is named in var and no target
# is made, instead of a fatal error (the installed package configuration
# reports it as the package not found).
#
# {fmt} and the threads library are found through their CMake packages; RE2
# (Debian's has no CMake package), utf8proc and libdw (pkg-config files only)
# by their headers and libraries, as archives where asked.
function(runner_find_dependencies)
  cmake_parse_arguments(PARSE_ARGV 0 RUNNER_DEPS "ARCHIVES;GLOBAL" "MISSING_VARIABLE" "")
  if(TARGET runner_deps::re2)
    return()
  endif()
  set(required REQUIRED)
  if(RUNNER_DEPS_MISSING_VARIABLE)
    set(required "")
  endif()
  find_package(Threads ${required})
  find_package(fmt ${required})
  find_path(RE2_INCLUDE_DIR re2/re2.h ${required})
  find_path(UTF8PROC_INCLUDE_DIR utf8proc.h ${required})
  set(missing "")
  foreach(found Threads_FOUND fmt_FOUND RE2_INCLUDE_DIR UTF8PROC_INCLUDE_DIR)
    if(NOT ${found})
      list(APPEND missing ${found})
    endif()
  endforeach()
  if(RUNNER_DEPS_ARCHIVES)
    # Cached under names of their own: a tree configured before keeps no shared
    # library in their place.
    find_library(RE2_ARCHIVE NAMES libre2.a ${required})
    find_library(UTF8PROC_ARCHIVE NAMES libutf8proc.a ${required})
    set(re2 RE2_ARCHIVE)
    set(utf8proc UTF8PROC_ARCHIVE)
    set(fmt fmt::fmt-header-only)
  else()
    find_library(RE2_LIBRARY re2 ${required})
    find_library(UTF8PROC_LIBRARY utf8proc ${required})
    set(re2 RE2_LIBRARY)
    set(utf8proc UTF8PROC_LIBRARY)
    set(fmt fmt::fmt)
  endif()
  set(libraries ${re2} ${utf8proc})
  if(WIN32)
    set(dw dbghelp)
  elseif(RUNNER_DEPS_ARCHIVES)
    set(dw "")
    foreach(lib dw elf z lzma bz2)
      find_library(${lib}_ARCHIVE NAMES lib${lib}.a ${required})
      list(APPEND libraries ${lib}_ARCHIVE)
      list(APPEND dw ${${lib}_ARCHIVE})
    endforeach()
  else()
    find_library(DW_LIBRARY dw ${required})
    list(APPEND libraries DW_LIBRARY)
    set(dw ${DW_LIBRARY})
  endif()
  foreach(library IN LISTS libraries)
    if(NOT ${library})
      list(APPEND missing ${library})
    endif()
  endforeach()
  if(RUNNER_DEPS_MISSING_VARIABLE)
    set(${RUNNER_DEPS_MISSING_VARIABLE} "${missing}" PARENT_SCOPE)
    if(missing)
      return()
    endif()
  endif()
  set(re2 ${${re2}})
  set(utf8proc ${${utf8proc}})

  set(global "")
  if(RUNNER_DEPS_GLOBAL)
    set(global GLOBAL)
    foreach(target Threads::Threads fmt::fmt fmt::fmt-header-only)
      if(TARGET ${target})
        get_target_property(is_global ${target} IMPORTED_GLOBAL)
        if(NOT is_global)
          set_target_properties(${target} PROPERTIES IMPORTED_GLOBAL TRUE)
        endif()
      endif()
    endforeach()
  endif()
  add_library(runner_deps::re2 INTERFACE IMPORTED ${global})
  target_include_directories(runner_deps::re2 INTERFACE ${RE2_INCLUDE_DIR})
  target_link_libraries(runner_deps::re2 INTERFACE ${re2} Threads::Threads)
  add_library(runner_deps::utf8proc INTERFACE IMPORTED ${global})
  target_include_directories(runner_deps::utf8proc INTERFACE ${UTF8PROC_INCLUDE_DIR})
  target_link_libraries(runner_deps::utf8proc INTERFACE ${utf8proc})
  if(WIN32)  # the archive's header must not ask for a DLL
    target_compile_definitions(runner_deps::utf8proc INTERFACE UTF8PROC_STATIC)
  endif()
  add_library(runner_deps::fmt INTERFACE IMPORTED ${global})
  target_link_libraries(runner_deps::fmt INTERFACE ${fmt})
  add_library(runner_deps::dw INTERFACE IMPORTED ${global})
  target_link_libraries(runner_deps::dw INTERFACE ${dw})
endfunction()
