# What a Windows build adds to the project (cross-built with
# cmake/mingw-w64-x86_64.cmake). Included right after project(); other builds
# leave at once.
if(NOT WIN32)
  return()
endif()

# The dependencies are static libraries; utf8proc's header must not ask for a DLL.
add_compile_definitions(UTF8PROC_STATIC)
# Stack traces are named through DbgHelp, which stands in for libdw here. The
# DbgHelp of Wine 8 reads DWARF up to version 4 (the compiler's default is 5).
set(DW_LIBRARY dbghelp)
add_compile_options(-gdwarf-4)

# The runner sits in front of exit and abort (see runner/platform/*_windows.cc);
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
  ch11_test_executable(fixture_add_returns_zero tests/fixtures/add_returns_zero.cc)
  add_executable(crash_fixture tests/crash/fixture_main.cc tests/crash/routines.cc
                 tests/crash/routines_windows.cc
                 $<TARGET_OBJECTS:runner_alloc>)
  target_link_libraries(crash_fixture PRIVATE runner)
  # Wine's DbgHelp misplaces the lines of code inlined into a function; the
  # suites check the lines of these routines' frames, so nothing is inlined here.
  set_source_files_properties(tests/crash/routines.cc PROPERTIES COMPILE_OPTIONS
                              "-include;${CH11_WINDOWS_CMAKE_DIR}/windows/posix_signal_shim.h;-fno-inline")
  add_executable(faults_fixture tests/faults/faults_main.cc tests/faults/add_faults.cc
                 ch11/add_test.cc $<TARGET_OBJECTS:runner_alloc>)
  target_link_libraries(faults_fixture PRIVATE runner)
  # Starts a program with its standard output closed, full or a broken pipe,
  # which a POSIX parent cannot arrange for a program that Wine starts.
  add_executable(faults_launcher tests/faults/windows_launcher.cc)
  target_link_libraries(faults_launcher PRIVATE shell32)
  set_target_properties(fixture_add_returns_zero crash_fixture faults_fixture faults_launcher
                        PROPERTIES EXCLUDE_FROM_ALL ON)
endfunction()
cmake_language(DEFER CALL ch11_windows_fixtures)
