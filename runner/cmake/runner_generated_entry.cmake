# runner_generate_entry(<out_var> NAME <name> SOURCES <sources...>)
#
# Stands in until the entry generator is built: runner_add_test_executable's
# GENERATE_ENTRY includes this file and calls the function.
function(runner_generate_entry out_var)
  message(FATAL_ERROR "runner_generate_entry: the entry generator is not built yet")
endfunction()
