# What every CMake project of this repository shares: the language level, the
# warnings that fail a build, and how the runner's dependencies are found.
# Included right after project().
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
add_compile_options(-Wall -Wextra -Werror)

# Finds {fmt}, RE2 and utf8proc, and sets FMT_TARGET, RE2_INCLUDE_DIR,
# RE2_LIBRARY, UTF8PROC_INCLUDE_DIR and UTF8PROC_LIBRARY. With ARCHIVES, RE2
# and utf8proc are the archives Debian ships and {fmt} is used header-only;
# otherwise they are whatever the toolchain finds first.
macro(ch11_find_runner_dependencies)
  cmake_parse_arguments(CH11_DEPS "ARCHIVES" "" "" ${ARGN})
  find_package(fmt REQUIRED)
  find_path(RE2_INCLUDE_DIR re2/re2.h REQUIRED)
  find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
  if(CH11_DEPS_ARCHIVES)
    # Cached under names of their own: a tree configured before keeps no shared
    # library in their place.
    find_library(RE2_ARCHIVE NAMES libre2.a REQUIRED)
    find_library(UTF8PROC_ARCHIVE NAMES libutf8proc.a REQUIRED)
    set(RE2_LIBRARY ${RE2_ARCHIVE})
    set(UTF8PROC_LIBRARY ${UTF8PROC_ARCHIVE})
    set(FMT_TARGET fmt::fmt-header-only)
  else()
    find_library(RE2_LIBRARY re2 REQUIRED)
    find_library(UTF8PROC_LIBRARY utf8proc REQUIRED)
    set(FMT_TARGET fmt::fmt)
  endif()
endmacro()
