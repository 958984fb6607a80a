# Runs FIRST and SECOND (a program and its arguments, separated by |) and checks
# that they print the same names; with ENTRY, a hand-written entry, also that its
# registration lists hold those names in that order.
# WITHOUT, a regular expression, leaves out the names it matches from both.
#   cmake "-DFIRST=prog|arg..." "-DSECOND=prog|arg..." [-DENTRY=file] [-DWITHOUT=regex]
#         -P same_lists.cmake
function(run_listing command out_var)
  string(REPLACE "|" ";" command "${command}")
  execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${command}: status ${status}\n${err}")
  endif()
  if(WITHOUT)
    string(REGEX REPLACE "(^|\n)${WITHOUT}[^\n]*" "" out "${out}")
    string(REGEX REPLACE "^\n" "" out "${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

run_listing("${FIRST}" first)
run_listing("${SECOND}" second)
if(first STREQUAL "")
  message(FATAL_ERROR "${FIRST} listed nothing")
endif()
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the listings differ:\n${FIRST}:\n${first}\n${SECOND}:\n${second}")
endif()

if(ENTRY)
  # Each entry of the lists reads {"Name", namespace::Name}.
  file(READ ${ENTRY} text)
  string(REGEX MATCHALL "{\"[A-Za-z0-9_]+\"," entries "${text}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^{\"([A-Za-z0-9_]+)\",$" "\\1\n" name "${entry}")
    string(APPEND names "${name}")
  endforeach()
  if(NOT names STREQUAL first)
    message(FATAL_ERROR "${ENTRY} lists:\n${names}\n${FIRST} finds:\n${first}")
  endif()
endif()
