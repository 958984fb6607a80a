# How the runner is built, for the runner's own build only (not installed):
#
#   RUNNER_SANITIZE   address (AddressSanitizer and UndefinedBehaviorSanitizer),
#                     thread (ThreadSanitizer) or empty. A sanitized runner
#                     needs its callers sanitized too, so the flags go to the
#                     directory that includes this file and everything below
#                     it (the project's root includes it first). A sanitized
#                     runner links no static executable and is not installed.
#   RUNNER_LINK_MAP   a link map beside each static executable, which
#                     scripts/order_startup_text.py reads.
#
# Variables read by runner_add_test_executable are documented there
# (RUNNER_PACKAGE_LTO).
include_guard(GLOBAL)

set(RUNNER_SANITIZE "" CACHE STRING
    "address (AddressSanitizer and UndefinedBehaviorSanitizer), thread (ThreadSanitizer), or empty")
set_property(CACHE RUNNER_SANITIZE PROPERTY STRINGS "" address thread)
option(RUNNER_LINK_MAP "Write a link map beside each static executable" OFF)

if(RUNNER_SANITIZE STREQUAL "address" OR RUNNER_SANITIZE STREQUAL "ON")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(RUNNER_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(RUNNER_SANITIZE)
  message(FATAL_ERROR "RUNNER_SANITIZE: expected address, thread or nothing, got ${RUNNER_SANITIZE}")
endif()

# Every function in a section of its own, so that the link can lay out the code
# a run starts with together (runner/cmake/startup_text_order.ld, and a
# package's own part).
if(NOT WIN32 AND NOT RUNNER_SANITIZE)
  add_compile_options(-ffunction-sections)
endif()
