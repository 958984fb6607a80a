# A package, its entries, tools/ and examples/ include nothing of the runner but
# its front door, runner/include/runner/. Our own white-box tests, the crash
# fixture's entry and bench/ may reach further; these may not.
#   cmake -DROOT=<source tree> -P includes.cmake
file(GLOB_RECURSE sources ${ROOT}/ch11/*.h ${ROOT}/ch11/*.cc ${ROOT}/tools/*.h ${ROOT}/tools/*.cc
     ${ROOT}/examples/*.h ${ROOT}/examples/*.cc)
list(APPEND sources ${ROOT}/_testmain.cc ${ROOT}/tests/run/fixture_faults/faults_main.cc
     ${ROOT}/tests/files/fixture_hang/hang_fixture.cc)
set(offences "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]runner/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^.*[\"<](runner/[^\">]*)[\">].*$" "\\1" header "${line}")
    if(NOT EXISTS ${ROOT}/runner/include/${header})
      file(RELATIVE_PATH where ${ROOT} ${source})
      string(APPEND offences "\n  ${where}: ${header}")
    endif()
  endforeach()
endforeach()
if(offences)
  message(FATAL_ERROR "private runner headers included past the front door:${offences}")
endif()
