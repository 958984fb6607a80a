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

# The runner sits in front of exit and abort (see runner/platform/process/exit_guard_windows.cc);
# the references are rerouted at link time, so every executable that links the
# runner gets it. Deferred: the runner target is defined later in the project.
cmake_language(DEFER CALL target_link_options runner INTERFACE
               "LINKER:--wrap=exit" "LINKER:--wrap=abort")

# The end-to-end suites run on Linux and start these programs under Wine
# (cmake/windows-e2e/CMakeLists.txt), so a Windows build defines the fixture
# executables and not the test binaries. Not built by default.
set(CH11_WINDOWS_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
function(ch11_windows_fixtures)
  if(CH11_BUILD_TESTS)
    return()
  endif()
  runner_add_test_executable(NAME fixture_add_returns_zero PACKAGE_PATH vestrim/ch11
    SOURCES _testmain.cc ch11/add_test.cc tests/run/fixture_add_returns_zero/add_returns_zero.cc LIBRARIES ch11_package)
  # Wine's DbgHelp misplaces the lines of code inlined into a function; the
  # suites check the lines of these routines' frames, so nothing is inlined
  # here, nor at link time.
  set(RUNNER_PACKAGE_LTO OFF)
  runner_add_test_executable(NAME fixture_crash PACKAGE_PATH vestrim/crash
    SOURCES tests/crash/fixture_crash/fixture_main.cc tests/crash/fixture_crash/routines.cc
    tests/crash/fixture_crash/routines_windows.cc LIBRARIES runner_internal)
  unset(RUNNER_PACKAGE_LTO)
  set_source_files_properties(tests/crash/fixture_crash/routines.cc PROPERTIES COMPILE_OPTIONS
                              "-include;${CH11_WINDOWS_CMAKE_DIR}/windows/posix_signal_shim.h;-fno-inline")
  runner_add_test_executable(NAME fixture_faults PACKAGE_PATH vestrim/ch11
    SOURCES tests/run/fixture_faults/faults_main.cc tests/run/fixture_faults/add_faults.cc ch11/add_test.cc LIBRARIES ch11_package)
  # Starts a program with its standard output closed, full or a broken pipe,
  # which a POSIX parent cannot arrange for a program that Wine starts.
  add_executable(faults_launcher tests/support/windows_launcher.cc)
  target_link_libraries(faults_launcher PRIVATE shell32)
  set_target_properties(fixture_add_returns_zero fixture_crash fixture_faults faults_launcher
                        PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()
cmake_language(DEFER CALL ch11_windows_fixtures)
