# Registers a googletest binary with ctest as groups of at most eight tests
# of one suite, each group one process. A sanitizer-instrumented test binary
# spends most of a second starting and leak-checking at exit, so a process
# per test cost more than the tests themselves; groups keep a suite's
# failures together and still spread over the cores.
#
#   nurlo_add_suite_tests(<target> [LABELS <label>...] [ALONE <regex>] [SKIP <regex>])
#
# Suites matching ALONE run one test per process: tests that each take long
# would otherwise queue behind each other on one core. Suites matching SKIP
# get no entry.
#
# The list is taken from the built binary after each link, as googletest's
# own discovery does, and read by ctest from an include file.
set(NURLO_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/list_suite_tests.cmake)

function(nurlo_add_suite_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ALONE;SKIP" "LABELS")
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND}
            -D "EXE=$<TARGET_FILE:${target}>"
            -D "OUT=${list_file}"
            -D "WORKDIR=${CMAKE_CURRENT_BINARY_DIR}"
            -D "LABELS=${arg_LABELS}"
            -D "ALONE=${arg_ALONE}"
            -D "SKIP=${arg_SKIP}"
            -P ${NURLO_SUITE_TESTS_SCRIPT}
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${list_file}\")\n"
    "  include(\"${list_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
