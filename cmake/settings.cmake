# What every CMake project of this repository shares: the language level and
# the warnings. Included right after project().
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# A warning fails our builds (the presets, the Makefile and CI turn this on). An
# outside build gets it off: a newer or older compiler, or an optimisation level
# we do not build with, may warn where nothing is wrong.
# The option is named for the library; scripts written for its old name keep
# working, and the old name leaves the cache once it has been read.
if(DEFINED CH11_WERROR)
  message(DEPRECATION "CH11_WERROR is now RUNNER_WERROR; taking its value (${CH11_WERROR})")
  set(RUNNER_WERROR ${CH11_WERROR} CACHE BOOL "Treat compiler warnings as errors" FORCE)
  unset(CH11_WERROR CACHE)
endif()
option(RUNNER_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(RUNNER_WERROR)
  add_compile_options(-Werror)
endif()
