# What a Windows build adds to the project (cross-built with
# cmake/mingw-w64-x86_64.cmake). Included right after project(); other builds
# leave at once.
if(NOT WIN32)
  return()
endif()

# The dependencies are static libraries; utf8proc's header must not ask for a DLL.
add_compile_definitions(UTF8PROC_STATIC)
# Stack traces are named through DbgHelp, which stands in for libdw here
# (runner/cmake/runner_dependencies.cmake). The DbgHelp of Wine 8 reads DWARF
# up to version 4 (the compiler's default is 5).
add_compile_options(-gdwarf-4)
# DbgHelp reads all of an image's debug information at its first lookup, at
# report time: with types and local variables, which no trace shows, that is
# seconds under Wine. Level 1 keeps what a trace needs (functions, lines and
# inlined calls) and is a third the size. After -gdwarf-4, which sets level 2.
add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
