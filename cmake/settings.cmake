# What every CMake project of this repository shares: the language level and
# the warnings. Included right after project().
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
# A warning fails our builds (the presets, the Makefile and CI turn this on). An
# outside build gets it off: a newer or older compiler, or an optimisation level
# we do not build with, may warn where nothing is wrong.
option(CH11_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(CH11_WERROR)
  add_compile_options(-Werror)
endif()
